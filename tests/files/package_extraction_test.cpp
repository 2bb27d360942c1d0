/*
 * Tests extractCurrentEntry, which writes the entry a minizip archive is positioned on into the
 * working folder, together with the helpers createDirectoryPath and setEntryFileTime. Archives are
 * built with writeZip from ZipEntry values, then opened with unzOpen64 and positioned with
 * unzLocateFile before extraction. Each case compares the resulting files and the captured
 * standard output. Cases cover folder creation, replacing existing files through a temporary file
 * and a rename, permission bits, names that would leave the folder, and damaged data, after which
 * the existing file must be as it was.
 */
#include "files/package_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "support/file_times.h"
#include "support/permission_bits.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;

// The DOS date and time a ZipEntry carries unless set otherwise; defaultDateSeconds gives the same
// moment in seconds.
const unsigned long kDefaultDate = ZipEntry("", "").dosDateTime;

// Local 2021-06-15 13:45:30 as the system counts seconds.
time_t defaultDateSeconds() { return localTime(2021, 6, 15, 13, 45, 30); }

// Fixture that builds an archive, positions it on one entry and extracts that entry, capturing
// what it prints.
class ExtractionTest : public TempFolderTest {
protected:
    // Writes `entries` into package.zip, positions the archive on `name` and
    // extracts it; the standard output of the call lands in `output`.
    int extract(const std::vector<ZipEntry>& entries, const std::string& name) {
        EXPECT_TRUE(writeZip("package.zip", entries));
        return extractFrom("package.zip", name);
    }

    // Extracts `name` from an existing archive; if the archive cannot be opened it records the
    // failure and returns 1.
    int extractFrom(const std::string& zip, const std::string& name) {
        unzFile archive = unzOpen64(zip.c_str());
        EXPECT_NE(archive, nullptr);
        if (archive == nullptr) return 1;
        EXPECT_EQ(unzLocateFile(archive, name.c_str(), 1), UNZ_OK);
        // Only the extraction call is captured, so anything printed while opening or locating
        // stays out of output.
        testing::internal::CaptureStdout();
        const int result = extractCurrentEntry(archive);
        output = testing::internal::GetCapturedStdout();
        // The archive is still usable: another entry can be read.
        EXPECT_EQ(unzGoToFirstFile(archive), UNZ_OK);
        unzClose(archive);
        return result;
    }

    // Standard output of the last extractFrom call.
    std::string output;
};

TEST_F(ExtractionTest, CreatesMissingFoldersOuterFirstAndStampsTheFile) {
    // Three full buffers plus 17 bytes, so the copy loop runs several times and ends on a partial
    // buffer.
    const std::string data(3 * kExtractionBufferSize + 17, 'x');
    EXPECT_EQ(extract({{"maps/north/a.map", data}}, "maps/north/a.map"), kExtractionOk);
    EXPECT_EQ(readFile("maps/north/a.map"), data);
    EXPECT_EQ(modificationTime("maps/north/a.map"), defaultDateSeconds());
    // A file entry prints " extracting: " with one leading space, then the name.
    EXPECT_EQ(output, " extracting: maps/north/a.map\n");
}

TEST_F(ExtractionTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
    writeFile("game.bin", "old contents that are longer");
    // rwx for the owner only, so the execute bit can be checked after replacement.
    fs::permissions("game.bin", fs::perms::owner_all);
    EXPECT_EQ(extract({{"game.bin", "new"}}, "game.bin"), kExtractionOk);
    EXPECT_EQ(readFile("game.bin"), "new");
    EXPECT_EQ(modificationTime("game.bin"), defaultDateSeconds());
    // The owner execute bit from before survives the replacement.
    EXPECT_TRUE((fs::status("game.bin").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(ExtractionTest, WritesAnEmptyEntryAsAnEmptyFile) {
    EXPECT_EQ(extract({{"empty.txt", ""}}, "empty.txt"), kExtractionOk);
    EXPECT_TRUE(fs::is_regular_file("empty.txt"));
    EXPECT_EQ(fs::file_size("empty.txt"), 0u);
    EXPECT_EQ(modificationTime("empty.txt"), defaultDateSeconds());
}

TEST_F(ExtractionTest, FolderEntryCreatesTheFolderEvenWhenItExists) {
    EXPECT_EQ(extract({{"saves/", ""}}, "saves/"), kExtractionOk);
    EXPECT_TRUE(fs::is_directory("saves"));
    EXPECT_EQ(output, "creating directory: saves/\n");
    // Extracting the folder entry again, now that the folder exists, still succeeds.
    EXPECT_EQ(extractFrom("package.zip", "saves/"), kExtractionOk);
}

TEST_F(ExtractionTest, BackslashesSeparateFolders) {
    // Both backslashes become folder separators, giving data/sub/b.txt.
    EXPECT_EQ(extract({{"data\\sub\\b.txt", "b"}}, "data\\sub\\b.txt"), kExtractionOk);
    EXPECT_EQ(readFile("data/sub/b.txt"), "b");
}

// A file that cannot be created is not installed: the caller must hear it.
TEST_F(ExtractionTest, FileThatCannotBeCreatedIsAWriteErrorAndLeavesThePathAlone) {
    // A non-empty folder occupies the file's path, so the file cannot be created there.
    fs::create_directories("game.bin/inside");  // a folder where the file should go
    EXPECT_EQ(extract({{"game.bin", "new"}}, "game.bin"), kExtractionWriteError);
    // The blocking folder and its content stay in place.
    EXPECT_TRUE(fs::is_directory("game.bin/inside"));
    EXPECT_EQ(output, "error opening game.bin\n");

    // Second case: a regular file where a parent folder is needed.
    writeFile("data", "a file where a folder should be");
    EXPECT_EQ(extract({{"data/x.txt", "x"}}, "data/x.txt"), kExtractionWriteError);
    EXPECT_EQ(readFile("data"), "a file where a folder should be");
}

// The new file replaces the old one by a rename: the old file's other names
// (the backup's link) keep the old data, and the new file takes the old
// one's permission bits, read-only ones included.
TEST_F(ExtractionTest, ReplacedFileKeepsItsOtherNamesAndItsPermissions) {
    writeFile("game.bin", "old");
    // A second hard link to the same data; since the new file arrives by rename, this link keeps
    // the old bytes.
    fs::create_hard_link("game.bin", "backup.bin");
    // Read-only bits for owner and group, which the new file must carry exactly.
    fs::permissions("game.bin", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(extract({{"game.bin", "new"}}, "game.bin"), kExtractionOk);
    EXPECT_EQ(readFile("game.bin"), "new");
    EXPECT_EQ(readFile("backup.bin"), "old");
    EXPECT_EQ(fs::status("game.bin").permissions(), fs::perms::owner_read | fs::perms::group_read);
    // The temporary file used during extraction must be gone after success.
    EXPECT_FALSE(fs::exists(extractionTemporaryOf("game.bin")));
}

// An installed file's permission bits after extraction: the package's read,
// write and execute bits as far as the umask lets them through, or, when the
// package has none, those of the file it replaces.
struct ModeCase {
    const char* name;
    int installed;    // the replaced file's bits; negative: a new file
    long packed;      // the Unix mode the package stores; negative: none
    unsigned system;  // the maker's system: 3 Unix, 0 DOS
    // Set by SetUp for the whole test and put back by TearDown.
    mode_t umask;
    // Expected bits of the installed file, compared after masking with 07777.
    unsigned expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ExtractionModeTest : public ExtractionTest, public testing::WithParamInterface<ModeCase> {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        // Keeps the previous umask so TearDown can restore it for the tests that follow.
        savedUmask_ = ::umask(GetParam().umask);
    }
    void TearDown() override {
        ::umask(savedUmask_);
        ExtractionTest::TearDown();
    }

private:
    mode_t savedUmask_ = 0;
};

TEST_P(ExtractionModeTest, FileTakesThePackagesPermissionBits) {
    const ModeCase& c = GetParam();
    if (c.installed >= 0) {
        writeFile("bin/helper", "old");
        // The old file gets the bits the case says the replaced file has.
        ASSERT_EQ(::chmod("bin/helper", static_cast<mode_t>(c.installed)), 0);
    }
    ZipEntry entry("bin/helper", "#!/bin/sh\n");
    entry.unixMode = c.packed;
    entry.madeBySystem = c.system;

    EXPECT_EQ(extract({entry}, "bin/helper"), kExtractionOk);
    EXPECT_EQ(readFile("bin/helper"), "#!/bin/sh\n");
    struct stat info {};
    ASSERT_EQ(::stat("bin/helper", &info), 0);
    // 07777 includes setuid, setgid and sticky, so dropped special bits are checked as well; on
    // failure the actual mode is printed in octal.
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
    EXPECT_FALSE(fs::exists(extractionTemporaryOf("bin/helper")));
}

// Values for ZipEntry::madeBySystem.
constexpr unsigned kUnix = 3;
constexpr unsigned kDos = 0;
// Regular-file type bits, combined with permission bits in ZipEntry::unixMode.
constexpr long kRegular = S_IFREG;

// The package mode is used only when it comes from a Unix maker and holds permission bits;
// otherwise the replaced file's bits stay. Special bits are stripped in these cases, so 07755
// gives 0755. The umask is applied, so 0777 with umask 027 gives 0750. A new file without a mode
// gets 0644 under umask 022.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionModeTest,
    testing::Values(
        ModeCase{"NewExecutable", -1, kRegular | 0755, kUnix, 022, 0755},
        ModeCase{"ReplacedBecomesExecutable", 0644, kRegular | 0755, kUnix, 022, 0755},
        ModeCase{"ReplacedStaysReadWrite", 0644, kRegular | 0644, kUnix, 022, 0644},
        ModeCase{"PackageWinsOverAnExecutable", 0755, kRegular | 0644, kUnix, 022, 0644},
        ModeCase{"SetuidSetgidStickyDropped", -1, kRegular | 07755, kUnix, 022, 0755},
        ModeCase{"SetuidReplacedDropped", 04755, kRegular | 04755, kUnix, 022, 0755},
        ModeCase{"UmaskRespected", 0600, kRegular | 0777, kUnix, 027, 0750},
        ModeCase{"ReadOnlyInPackage", -1, kRegular | 0444, kUnix, 022, 0444},
        ModeCase{"NotMadeByUnixKeepsTheReplacedBits", 0750, kRegular | 0644, kDos, 022, 0750},
        ModeCase{"NoPermissionBitsKeepsTheReplacedBits", 0750, kRegular, kUnix, 022, 0750},
        ModeCase{"NoModeKeepsTheReplacedBits", 0700, -1, kUnix, 022, 0700},
        ModeCase{"NoModeNewFileGetsTheDefault", -1, -1, kUnix, 022, 0644}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// A name reaching outside the working folder through parent steps with either separator, an
// absolute path or a drive prefix.
struct UnsafeName {
    const char* name;
};
void PrintTo(const UnsafeName& c, std::ostream* os) { *os << c.name; }

class ExtractionUnsafeNameTest : public ExtractionTest,
                                 public testing::WithParamInterface<UnsafeName> {};

TEST_P(ExtractionUnsafeNameTest, WritesNothing) {
    fs::create_directory("install");
    // Extracting inside install means a name with one parent step would land in the test folder,
    // where evil.txt is checked for.
    fs::current_path("install");
    EXPECT_EQ(extract({{GetParam().name, "evil"}}, GetParam().name), kExtractionBadArchive);
    fs::current_path("..");
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator("install"), {}), 1)  // package.zip
        << "something was written";
    EXPECT_FALSE(fs::exists("evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, ExtractionUnsafeNameTest,
                         testing::Values(UnsafeName{"../evil.txt"}, UnsafeName{"a/../../evil.txt"},
                                         UnsafeName{"..\\evil.txt"},
                                         UnsafeName{"a\\..\\..\\evil.txt"},
                                         UnsafeName{"/tmp/evil.txt"}, UnsafeName{"\\evil.txt"},
                                         UnsafeName{"C:evil.txt"}, UnsafeName{"c:/evil.txt"},
                                         UnsafeName{"../"}));

struct DamagedCase {
    const char* name;
    // True writes the entry without compression, false deflates it.
    bool stored;
    bool shortStream;  // the data end before the announced size
    bool damage;       // bytes overwritten behind a valid directory
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class ExtractionDamagedDataTest : public ExtractionTest,
                                  public testing::WithParamInterface<DamagedCase> {};

// Nothing of a failed entry reaches its path: the file there stays whole.
TEST_P(ExtractionDamagedDataTest, FailsWithTheReadersCodeAndLeavesTheFileAsItWas) {
    const DamagedCase& c = GetParam();
    std::string data;
    // Builds tens of kilobytes of varied digit text, long enough to span several reads.
    for (int i = 0; i < 5000; ++i) data += std::to_string(i * 7919 % 10007) + ",";
    ZipEntry entry{"data.bin", data};
    entry.stored = c.stored;
    if (c.shortStream) {
        // The entry announces the full data while holding only its first half, so reading runs out
        // before the announced size.
        entry.announceOther = true;
        entry.announced = data;
        entry.data = data.substr(0, data.size() / 2);
    }
    ASSERT_TRUE(writeZip("package.zip", {entry}));
    if (c.damage) {
        ASSERT_TRUE(damageEntryData("package.zip", "data.bin"));
    }

    writeFile("data.bin", "old");
    const int result = extractFrom("package.zip", "data.bin");
    // Failures are negative codes, and a read failure must not be reported as a write error.
    EXPECT_LT(result, 0);
    EXPECT_NE(result, kExtractionWriteError);
    // For stored data and early ends the checksum catches the fault; damaged deflated data may end
    // with another negative code.
    if (c.stored || c.shortStream) {
        EXPECT_EQ(result, kExtractionCrcError);
    }
    EXPECT_EQ(readFile("data.bin"), "old");
    EXPECT_FALSE(fs::exists(extractionTemporaryOf("data.bin")));
    // Every failure prints some line containing "error ".
    EXPECT_NE(output.find("error "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionDamagedDataTest,
                         testing::Values(DamagedCase{"DeflatedDamaged", false, false, true},
                                         DamagedCase{"StoredDamaged", true, false, true},
                                         DamagedCase{"DeflatedEndsEarly", false, true, false},
                                         DamagedCase{"StoredEndsEarly", true, true, false}));

class CreateDirectoryPathTest : public TempFolderTest {};

TEST_F(CreateDirectoryPathTest, CreatesEveryMissingFolder) {
    // Returns 1 on success, also when the folders already exist or the path ends in a separator.
    EXPECT_EQ(createDirectoryPath("a/b/c"), 1);
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_EQ(createDirectoryPath("a/b/c/"), 1);
    // Backslashes separate folders here too, and a trailing one is accepted.
    EXPECT_EQ(createDirectoryPath("a\\d\\e\\"), 1);
    EXPECT_TRUE(fs::is_directory("a/d/e"));
}

TEST_F(CreateDirectoryPathTest, FailsOnEmptyPathAndBelowAFile) {
    // An empty path returns 0; only the second call's output is captured.
    EXPECT_EQ(createDirectoryPath(""), 0);
    writeFile("file", "x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(createDirectoryPath("file/x/y"), 0);
    // The message names the first folder that could not be made, file/x, and stops there without
    // trying file/x/y.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "couldn't create directory file/x\n");
}

class SetEntryFileTimeTest : public TempFolderTest {};

TEST_F(SetEntryFileTimeTest, TakesTheDosDateAsLocalTimeAndLeavesTheAccessTime) {
    writeFile("f", "x");
    struct stat before {};
    stat("f", &before);
    setEntryFileTime("f", kDefaultDate);
    struct stat after {};
    stat("f", &after);
    EXPECT_EQ(after.st_mtime, defaultDateSeconds());
    // Only the modification time changes; the access time stays as it was, down to the nanosecond.
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

TEST_F(SetEntryFileTimeTest, ImpossibleDateOrMissingFileChangesNothing) {
    writeFile("f", "x");
    const time_t before = modificationTime("f");
    // Clears bits 21 to 24, the month field of the DOS date in the upper half, giving month 0,
    // which no real date has.
    const unsigned long monthZero = kDefaultDate & ~(0x0FUL << 21);
    setEntryFileTime("f", monthZero);
    // An impossible date leaves the file's time untouched.
    EXPECT_EQ(modificationTime("f"), before);
    setEntryFileTime("missing", kDefaultDate);
    // Stamping a missing file does not create it.
    EXPECT_FALSE(fs::exists("missing"));
}

}  // namespace
