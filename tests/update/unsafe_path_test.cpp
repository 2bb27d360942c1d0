// Whole update tasks whose names or installation lead outside the
// installation folder: entry names that climb out or are absolute, and
// symbolic links inside the installation that point outside. Nothing beside
// the installation may be written, read back into it, or removed.
#include <unistd.h>

#include "files/package_extraction.h"
#include "platform/direct_path.h"
#include "walled_installation.h"

namespace {

namespace fs = std::filesystem;

class UnsafePathTest : public WalledInstallationTest {
protected:
    void SetUp() override {
        WalledInstallationTest::SetUp();
        install({{"readme.txt", "Version 1.0"}, {"data/north.map", "north 1.0"}});
    }

    // "<outside>" in `name` stands for the absolute path of the folder beside
    // the installation.
    std::string resolved(std::string name) const {
        const std::string marker = "<outside>";
        const size_t at = name.find(marker);
        if (at != std::string::npos)
            name.replace(at, marker.size(), outsidePath("").substr(0, outsidePath("").size() - 1));
        return name;
    }
};

// --- Names that leave the installation -------------------------------------------

enum class Where {
    Listed,           // the update information lists the name, and the package holds it
    PackageName,      // the package itself is to be stored under the name
    InPlaceOfListed,  // the package holds it where the information lists a plain name
    Alongside,        // the package holds it besides the files the information lists
};

struct Escape {
    const char* name;
    const char* entry;
    Where where;
};
void PrintTo(const Escape& c, std::ostream* os) { *os << c.name; }

class EscapingNameTest : public UnsafePathTest, public testing::WithParamInterface<Escape> {};

TEST_P(EscapingNameTest, WritesNothingOutside) {
    const std::string escape = resolved(GetParam().entry);
    const ZipEntry readme{"readme.txt", "Version 1.1"};
    const ZipEntry hostile{escape, "written outside"};
    switch (GetParam().where) {
        case Where::Listed: publishRaw({readme, hostile}); break;
        case Where::PackageName: publishRaw({readme}, {}, escape); break;
        case Where::InPlaceOfListed:
            publishRaw({readme, hostile},
                       {listed(readme), {"x", 15, static_cast<uint32_t>(crcOf(hostile.data))}});
            break;
        case Where::Alongside: publishRaw({readme, hostile}, {listed(readme)}); break;
    }
    const FolderSnapshot surroundingsBefore = surroundings();
    FolderSnapshot expected = installation();

    runUpdate();

    EXPECT_EQ(surroundings(), surroundingsBefore);
    switch (GetParam().where) {
        case Where::Listed:
        case Where::PackageName: {
            // The information is refused as unreadable; the task asks four
            // times, then gives up.
            EXPECT_EQ(messages(), fourFailedChecks({MSG_ERROR, ""}));
            break;
        }
        case Where::InPlaceOfListed:
            EXPECT_EQ(messages(), kPackageFault);
            EXPECT_EQ(reports(), std::vector<std::string>{"1\t1\tx not found in zipfile"});
            break;
        case Where::Alongside:
            // Only what the information lists is ever looked up in the package.
            expected["readme.txt"] = "Version 1.1";
            expected["Game.dat"] = gameDatAt("1.100000");
            EXPECT_EQ(messages(), kInstalledAndCurrent);
            break;
    }
    EXPECT_EQ(installation(), expected);
}

std::vector<Escape> escapes() {
    const std::vector<std::pair<const char*, const char*>> names = {
        {"Parent", "../x"},
        {"ParentBelowAFolder", "a/../../x"},
        {"Absolute", "<outside>/x"},
        {"DriveRelative", "C:x"},
        {"Drive", "C:/x"},
        {"BackslashParent", "..\\x"},
        {"BackslashParentBelowAFolder", "a\\..\\..\\x"}};
    const std::vector<std::pair<const char*, Where>> places = {
        {"Listed", Where::Listed},
        {"PackageName", Where::PackageName},
        {"InPlaceOfListed", Where::InPlaceOfListed},
        {"Alongside", Where::Alongside}};
    static std::vector<std::string> labels;  // the cases keep pointers to them
    labels.reserve(names.size() * places.size());
    std::vector<Escape> cases;
    for (const auto& [placeName, where] : places) {
        for (const auto& [label, entry] : names) {
            labels.push_back(std::string(placeName) + "_" + label);
            cases.push_back({labels.back().c_str(), entry, where});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapingNameTest, testing::ValuesIn(escapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Package names that are not the update's own ------------------------------------

// The package is stored under its name and deleted at the end of the cycle:
// a name that is not one plain file name, or that something in the
// installation already has, is refused before anything is fetched.
struct PackageNameCase {
    const char* name;
    const char* packageName;
    const char* report;  // what the service hears; null: the information is unreadable
};
void PrintTo(const PackageNameCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotPlain = "Update package name not a plain file name";
const char* const kTaken = "Update package name already used in the installation";

class PackageNameTest : public UnsafePathTest, public testing::WithParamInterface<PackageNameCase> {
protected:
    void SetUp() override {
        UnsafePathTest::SetUp();
        install({{"brindleshore", "the game"}, {"notes.txt", "a player's notes"}});
        fs::create_symlink(outsidePath("sentinel.txt"), "linked.zip");
        fs::create_symlink(outsidePath(""), "outlink");
        fs::create_symlink(outsidePath("nothing-yet"), "dangling.zip");
    }
};

TEST_P(PackageNameTest, IsRefusedBeforeTheDownloadAndTouchesNothing) {
    publishRaw({{"readme.txt", "Version 1.1"}}, {}, GetParam().packageName);
    const FolderSnapshot surroundingsBefore = surroundings();
    const FolderSnapshot before = installation();

    runUpdate();

    EXPECT_EQ(surroundings(), surroundingsBefore);
    EXPECT_EQ(installation(), before);
    EXPECT_EQ(readFile("brindleshore"), "the game");
    for (const std::string& call : calls()) EXPECT_NE(call, "getUpdate");
    if (GetParam().report == nullptr) {
        EXPECT_EQ(messages(), fourFailedChecks({MSG_ERROR, ""}));
        EXPECT_TRUE(reports().empty());
        return;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("1\t1\t") + GetParam().report});
    EXPECT_EQ(messages(), downloadFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageNameTest,
    testing::Values(PackageNameCase{"GameExecutable", "brindleshore", kTaken},
                    PackageNameCase{"PlayersFile", "notes.txt", kTaken},
                    PackageNameCase{"PlayersFileInOtherCase", "Notes.TXT", kTaken},
                    PackageNameCase{"ExistingFolder", "data", kTaken},
                    PackageNameCase{"LinkToAFileOutside", "linked.zip", kTaken},
                    PackageNameCase{"DanglingLink", "dangling.zip", kTaken},
                    PackageNameCase{"TheUpdatesOwnRecord", "updatePackage.record", kTaken},
                    PackageNameCase{"FolderPart", "data/update-1.zip", kNotPlain},
                    PackageNameCase{"BackslashFolderPart", "data\\update-1.zip", kNotPlain},
                    PackageNameCase{"ThroughALinkedFolder", "outlink/sentinel.txt", kNotPlain},
                    PackageNameCase{"CurrentFolder", ".", kNotPlain},
                    PackageNameCase{"Colon", "update:1.zip", kNotPlain},
                    PackageNameCase{"TrailingDot", "notes.txt.", kNotPlain},
                    PackageNameCase{"Parent", "..", nullptr},
                    PackageNameCase{"Drive", "C:update-1.zip", nullptr}));

// --- Symbolic links inside the installation ---------------------------------------

struct Link {
    const char* name;
    const char* path;    // the link in the installation
    const char* target;  // beside the installation
};
void PrintTo(const Link& c, std::ostream* os) { *os << c.name; }

class LinkOutTest : public UnsafePathTest, public testing::WithParamInterface<Link> {};

// Refused before anything is copied: the installation, the link itself and
// what it points to stay as they were.
TEST_P(LinkOutTest, IsRefusedBeforeAnythingIsTouched) {
    fs::remove_all(GetParam().path);
    fs::create_symlink(outsidePath(GetParam().target), GetParam().path);
    publishRaw({{"readme.txt", "Version 1.1"},
                {"data/north.map", "north 1.1"},
                {"data/south.map", "new 1.1"}});
    const FolderSnapshot surroundingsBefore = surroundings();
    const FolderSnapshot before = installation();

    runUpdate();

    EXPECT_EQ(surroundings(), surroundingsBefore);
    EXPECT_EQ(installation(), before);
    EXPECT_EQ(messages(), kBackupRefused);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOutTest,
                         testing::Values(Link{"InstalledFile", "readme.txt", "sentinel.txt"},
                                         Link{"InstalledFolder", "data", "data"}));

// A link under the backup folder's name is not followed: the task's start
// renames the link itself aside, and the update installs.
TEST_F(UnsafePathTest, LeftoverBackupFolderThatIsALinkIsMovedAsideUnfollowed) {
    fs::create_symlink(outsidePath("backup"), "Backup_v1.100000");
    publishRaw({{"readme.txt", "Version 1.1"}, {"data/south.map", "new 1.1"}});
    const FolderSnapshot surroundingsBefore = surroundings();
    FolderSnapshot expected = installation();
    expected["readme.txt"] = "Version 1.1";
    expected["data/south.map"] = "new 1.1";
    expected["Game.dat"] = gameDatAt("1.100000");

    runUpdate();

    EXPECT_EQ(surroundings(), surroundingsBefore);
    EXPECT_EQ(installation(), expected);
    EXPECT_FALSE(fs::exists(fs::symlink_status("Backup_v1.100000")));
    ASSERT_TRUE(fs::is_symlink("kept-Backup_v1.100000"));
    EXPECT_EQ(fs::read_symlink("kept-Backup_v1.100000"), outsidePath("backup"));
    Messages moved = kInstalledAndCurrent;
    moved.insert(moved.begin(), {MSG_STATUS,
                                 "Backup folder moved aside: Backup_v1.100000 to "
                                 "kept-Backup_v1.100000"});
    EXPECT_EQ(messages(), moved);
}

// Should a link appear after the backup looked (or the check be missed), the
// extraction and the rollback still write nothing through it.
TEST_F(UnsafePathTest, ExtractionAndRollbackDoNotWriteThroughALinkMadeAfterTheBackup) {
    publish({{"readme.txt", "Version 1.1"}, {"data/south.map", "new 1.1"}});
    const FolderSnapshot surroundingsBefore = surroundings();
    unzFile archive = nullptr;
    ASSERT_EQ(updater->checkPackage(archive), Update::kPackageOk);
    ASSERT_TRUE(updater->backupFiles());
    fs::rename("data", "data-moved");
    fs::create_symlink(outsidePath("data"), "data");
    fs::remove("readme.txt");
    fs::create_symlink(outsidePath("sentinel.txt"), "readme.txt");

    EXPECT_NE(updater->extractFiles(archive), Update::kAllExtracted);
    unzClose(archive);
    updater->restoreBackup();

    EXPECT_EQ(surroundings(), surroundingsBefore);
}

// --- The platform's link-free file creation ---------------------------------------

struct Creation {
    const char* name;
    const char* path;
    bool created;
};
void PrintTo(const Creation& c, std::ostream* os) { *os << c.name; }

class CreateWithoutLinksTest : public UnsafePathTest, public testing::WithParamInterface<Creation> {
protected:
    void SetUp() override {
        UnsafePathTest::SetUp();
        fs::create_symlink(outsidePath("sentinel.txt"), "file-link");
        fs::create_symlink(outsidePath("data"), "folder-link");
        fs::create_symlink(outsidePath("nothing-yet"), "dangling-link");
        fs::create_symlink("data", "inner-link");
    }
};

TEST_P(CreateWithoutLinksTest, CreatesOnlyWhereNoLinkLeads) {
    const FolderSnapshot surroundingsBefore = surroundings();
    FILE* file = Platform::createFileWithoutLinks(GetParam().path);
    const bool created = file != nullptr;
    if (file != nullptr) {
        std::fputs("new", file);
        std::fclose(file);
    }
    EXPECT_EQ(created, GetParam().created);
    EXPECT_EQ(Platform::pathHasLink(GetParam().path), !GetParam().created);
    EXPECT_EQ(surroundings(), surroundingsBefore);
    if (created) {
        EXPECT_EQ(readFile(GetParam().path), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateWithoutLinksTest,
    testing::Values(Creation{"NewFile", "new.txt", true},
                    Creation{"ExistingFileInAFolder", "data/north.map", true},
                    Creation{"LinkToAFile", "file-link", false},
                    Creation{"FileBelowALinkedFolder", "folder-link/north.map", false},
                    Creation{"NewFileBelowALinkedFolder", "folder-link/new.map", false},
                    Creation{"DanglingLink", "dangling-link", false},
                    Creation{"LinkInsideTheInstallation", "inner-link/north.map", false}));

}  // namespace
