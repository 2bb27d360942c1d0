// Reading the service's update information, checking a package against it,
// and what reaches the service's error log meanwhile.
#include "files/game_config.h"
#include "service_fixture.h"

namespace {

using Update::Updater;

struct Entry {
    std::string name;
    uint32_t size;
    uint32_t crc;
    // One listed file as name, size and crc, compared on all three fields; the tests compare whole
    // lists of these, and operator<< lets gtest print an element that differs.
    bool operator==(const Entry& o) const {
        return name == o.name && size == o.size && crc == o.crc;
    }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.name << "," << e.size << "," << e.crc << "}";
}

// One text for readUpdateInfo and every effect expected from it: the return value, the id and
// version read, the package entry, the file entries in manifest order, and the error reports.
struct InfoCase {
    const char* name;
    std::string text;
    // 0 when the whole text is read; the cases expect -1 for an id that is empty or starts with a
    // space, and -2 when a tag is missing or out of order or a name is refused.
    int result;
    // -1 where no id was read; ids beyond 32 bits are expected clamped, 99999999999 to INT32_MAX
    // and its negative to INT32_MIN.
    int32_t idUpdate;
    // 0 where the version was never read or is not a number, as with new.
    float newVersion;
    Entry package;
    std::vector<Entry> files;
    std::vector<std::string> reports;  // texts reported, in order
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// Id 7 and version 1.1, the start of most texts; VersionBeforeId shows that the id has to come
// first.
const std::string kHead = "<idUpdate>7</idUpdate><version>1.1</version>";
const std::string kPackageEntry = "<name>p.zip</name><size>10</size><crc>20</crc>";
const Entry kPackage{"p.zip", 10, 20};
// Long enough that the reader, needing more than 44 characters after the
// previous entry, goes on to it.
std::string file(const std::string& name, const std::string& size, const std::string& crc) {
    // Each call starts on a new line and wraps the entry in file tags; size and crc go in as raw
    // text, so signs and spaces can be tried.
    return "\n<file><name>" + name + "</name><size>" + size + "</size><crc>" + crc +
           "</crc></file>";
}
const std::string kFileA = file("data/maps/a.map", "12", "3421780262");
// What kFileA and kBareFileA read as. In TrailerOf44 kBareFileA is still the last entry read,
// while 45 trailing blanks send the reader on to look for another name, giving -2 and Error in
// name tag.
const Entry kEntryA{"data/maps/a.map", 12, 3421780262u};
// The same entry ending right at its closing crc tag.
const std::string kBareFileA = "\n<name>data/maps/a.map</name><size>12</size><crc>3421780262</crc>";

class ReadUpdateInfoTest : public ServiceFixture, public testing::WithParamInterface<InfoCase> {};

TEST_P(ReadUpdateInfoTest, ReadsWhatTheTextSaysAndReportsItsFaults) {
    const InfoCase& c = GetParam();
    ASSERT_TRUE(readGameConfig(updater->config));  // version 1.0, the service's address

    // The whole text is read in one call; the fields checked next keep whatever was set before
    // reading stopped, as in FileWithoutSize, where kEntryA stays listed after the second file is
    // refused.
    EXPECT_EQ(updater->readUpdateInfo(c.text), c.result);

    EXPECT_EQ(updater->idUpdate, c.idUpdate);
    EXPECT_EQ(updater->newVersion, c.newVersion);
    // Packs the three package fields into an Entry so that one comparison covers them; a refused
    // or unfinished package entry is expected as kNoPackage.
    EXPECT_EQ((Entry{updater->packageName, updater->packageSize, updater->packageCrc}), c.package);
    std::vector<Entry> files;
    for (const auto& entry : updater->manifest) {
        // Every entry read from the text is expected to be a file with its backup flag set.
        EXPECT_TRUE(entry->isFile && entry->hasBackup);
        files.push_back({entry->name, entry->size, entry->crc});
    }
    // A refused name (a parent folder with either slash, an absolute path, a drive prefix or an
    // empty name) leaves no entry here and gives -2 without any report.
    EXPECT_EQ(files, c.files);
    // Reports carry the id the text named and the installed version.
    std::vector<std::string> expected;
    for (const std::string& text : c.reports)
        expected.push_back(std::to_string(c.idUpdate) + "\t1\t" + text);
    EXPECT_EQ(reports(), expected);
}

// Expected where the package entry was refused or never reached. In the cases below, a leading
// space gives a size of 0 but a crc of 12, a trailing space or a hexadecimal crc gives 0, and -1
// or 99999999999 each give 4294967295.
const Entry kNoPackage{"", 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadUpdateInfoTest,
    testing::Values(
        InfoCase{"PackageOnly", kHead + kPackageEntry, 0, 7, 1.1f, kPackage, {}, {}},
        InfoCase{"PackageAndFilesInARoot",
                 "<?xml version=\"1.0\"?>\n<info>\n" + kHead + "\n" + kPackageEntry + kFileA +
                     file("Readme.TXT", "+5", "0") + "\n</info>\n",
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {kEntryA, {"Readme.TXT", 5, 0}},
                 {}},
        InfoCase{
            "NoIdElement", "<version>1.1</version>" + kPackageEntry, -2, -1, 0, kNoPackage, {}, {}},
        InfoCase{"SpaceBeforeId",
                 "<idUpdate> 7</idUpdate><version>1.1</version>" + kPackageEntry,
                 -1,
                 -1,
                 0,
                 kNoPackage,
                 {},
                 {}},
        InfoCase{"EmptyId",
                 "<idUpdate></idUpdate><version>1.1</version>" + kPackageEntry,
                 -1,
                 -1,
                 0,
                 kNoPackage,
                 {},
                 {}},
        InfoCase{"IdBeyondTheRange",
                 "<idUpdate>99999999999</idUpdate><version>2</version>" + kPackageEntry,
                 0,
                 INT32_MAX,
                 2.0f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"NegativeIdBeyondTheRange",
                 "<idUpdate>-99999999999</idUpdate><version>2</version>" + kPackageEntry,
                 0,
                 INT32_MIN,
                 2.0f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"VersionBeforeId",
                 "<version>1.1</version><idUpdate>7</idUpdate>" + kPackageEntry,
                 -2,
                 7,
                 0,
                 kNoPackage,
                 {},
                 {"Error in version tag"}},
        InfoCase{"VersionNotANumber",
                 "<idUpdate>7</idUpdate><version>new</version>" + kPackageEntry,
                 0,
                 7,
                 0,
                 kPackage,
                 {},
                 {}},
        InfoCase{"PackageWithoutCrc",
                 kHead + "<name>p.zip</name><size>10</size>",
                 -2,
                 7,
                 1.1f,
                 kNoPackage,
                 {},
                 {"Error in crc tag"}},
        InfoCase{"FileWithoutSize",
                 kHead + kPackageEntry + kFileA +
                     "\n<file><name>data/maps/b.map</name><crc>1</crc></file>",
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {kEntryA},
                 {"Error in size tag"}},
        InfoCase{"HexadecimalCrcIsZero",
                 kHead + kPackageEntry + file("data/maps/a.map", "12", "0xCBF43926"),
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {{"data/maps/a.map", 12, 0}},
                 {}},
        InfoCase{"SpaceBeforeSizeAndCrc",
                 kHead + kPackageEntry + file("data/maps/a.map", " 12", " 12"),
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {{"data/maps/a.map", 0, 12}},
                 {}},
        InfoCase{"SpaceAfterCrc",
                 kHead + kPackageEntry + file("data/maps/a.map", "12", "12 "),
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {{"data/maps/a.map", 12, 0}},
                 {}},
        InfoCase{"NegativeAndHugeSizes",
                 kHead + kPackageEntry + file("data/maps/a.map", "-1", "99999999999"),
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {{"data/maps/a.map", 4294967295u, 4294967295u}},
                 {}},
        InfoCase{"TrailerOf44",
                 kHead + kPackageEntry + kBareFileA + std::string(44, ' '),
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {kEntryA},
                 {}},
        InfoCase{"TrailerOf45",
                 kHead + kPackageEntry + kBareFileA + std::string(45, ' '),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {kEntryA},
                 {"Error in name tag"}},
        InfoCase{"ShortLastEntryIsNotRead",
                 kHead + kPackageEntry + "<name>a</name><size>1</size><crc>2</crc>",
                 0,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"ParentFolderInAName",
                 kHead + kPackageEntry + file("../evil.txt", "1", "2"),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"ParentFolderWithBackslashes",
                 kHead + kPackageEntry + file("data\\..\\..\\evil.txt", "1", "2"),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"AbsoluteName",
                 kHead + kPackageEntry + file("/etc/evil.txt", "1", "2"),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"DrivePrefix",
                 kHead + kPackageEntry + file("C:evil.txt", "1", "2"),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}},
        InfoCase{"UnsafePackageName",
                 kHead + "<name>../p.zip</name><size>10</size><crc>20</crc>",
                 -2,
                 7,
                 1.1f,
                 kNoPackage,
                 {},
                 {}},
        InfoCase{"EmptyName",
                 kHead + kPackageEntry + file("", "1", "2"),
                 -2,
                 7,
                 1.1f,
                 kPackage,
                 {},
                 {}}));

// The package check reports every missing file, then stops at the first one
// that differs.
struct CheckCase {
    const char* name;
    std::vector<Entry> listed;
    // 0 when every entry matches, 55 when files are missing and none differs, 57 once one differs
    // in size or crc.
    int result;
    std::vector<std::string> reports;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckPackageTest : public ServiceFixture, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckPackageTest, ComparesTheZipDirectoryAndReports) {
    ASSERT_TRUE(readGameConfig(updater->config));
    // Two entries whose contents fix their sizes, 3 and 2, and their crcs, kCrcA and kCrcB.
    ASSERT_TRUE(writeZip("p.zip", {{"data/a.txt", "aaa"}, {"b.txt", "bb"}}));
    // Set directly rather than read from a text, so every report starts with 7 and the archive
    // opened is p.zip.
    updater->idUpdate = 7;
    updater->packageName = "p.zip";
    for (const Entry& e : GetParam().listed)
        updater->manifest.push_back(
            std::make_unique<Update::ManifestEntry>(e.name, e.size, e.crc, true, true));

    // checkPackage stores the opened archive here and leaves it open for the caller to close, even
    // when it returns 55 or 57.
    unzFile archive = nullptr;
    EXPECT_EQ(updater->checkPackage(archive), GetParam().result);
    EXPECT_NE(archive, nullptr);
    // Guarded so that a failed expectation above does not pass null to unzClose.
    if (archive != nullptr) unzClose(archive);
    std::vector<std::string> expected;
    for (const std::string& text : GetParam().reports) expected.push_back("7\t1\t" + text);
    EXPECT_EQ(reports(), expected);
}

// Taken from the same contents that are written into the zip, narrowed to the 32 bits an Entry
// holds.
const uint32_t kCrcA = static_cast<uint32_t>(crcOf("aaa"));
const uint32_t kCrcB = static_cast<uint32_t>(crcOf("bb"));

// OtherCase shows that names match whatever their letter case; TwoMissing reports a backslash name
// as written; OverlongName is reported in full at 300 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPackageTest,
    testing::Values(CheckCase{"AllThere", {{"data/a.txt", 3, kCrcA}, {"b.txt", 2, kCrcB}}, 0, {}},
                    CheckCase{"OtherCase", {{"DATA/A.TXT", 3, kCrcA}}, 0, {}},
                    CheckCase{
                        "TwoMissing",
                        {{"x.txt", 1, 0}, {"data/a.txt", 3, kCrcA}, {"data\\b.txt", 2, kCrcB}},
                        55,
                        {"x.txt not found in zipfile", "data\\b.txt not found in zipfile"}},
                    CheckCase{"MissingThenWrongCrc",
                              {{"x.txt", 1, 0}, {"b.txt", 2, kCrcB + 1}, {"y.txt", 1, 0}},
                              57,
                              {"x.txt not found in zipfile", "b.txt has wrong crc value or size"}},
                    CheckCase{"WrongSize",
                              {{"data/a.txt", 4, kCrcA}},
                              57,
                              {"data/a.txt has wrong crc value or size"}},
                    CheckCase{"OverlongName",
                              {{std::string(300, 'a'), 1, 0}},
                              55,
                              {std::string(300, 'a') + " not found in zipfile"}}));

// Each failure to reach the package, whether no package name yet, no such file or a file that is
// not a zip, gives kPackageUnavailable, leaves archive null and reports nothing, unlike the 55 and
// 57 results.
TEST_F(ServiceFixture, PackageThatCannotBeCheckedIsNotOpened) {
    unzFile archive = nullptr;
    EXPECT_EQ(updater->checkPackage(archive), Update::kPackageUnavailable);  // nothing read yet
    updater->packageName = "p.zip";
    updater->manifest.push_back(std::make_unique<Update::ManifestEntry>("a", 1, 0, true, true));
    EXPECT_EQ(updater->checkPackage(archive), Update::kPackageUnavailable);  // no such file
    writeFile("p.zip", "not a zip");
    EXPECT_EQ(updater->checkPackage(archive), Update::kPackageUnavailable);
    EXPECT_EQ(archive, nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ServiceFixture, ErrorReportsGoOutEvenWithoutTls) {
    // The failure is forced only around construction, then switched off so that later sessions
    // prepare TLS as usual.
    WebService::Session::setTlsPreparationFailsForTesting(true);
    auto updaterWithoutTls = std::make_unique<Updater>();
    WebService::Session::setTlsPreparationFailsForTesting(false);
    ASSERT_FALSE(updaterWithoutTls->sslReady);
    ASSERT_TRUE(readGameConfig(updaterWithoutTls->config));
    updaterWithoutTls->idUpdate = 3;
    // The markup and the byte outside ASCII are expected in the report unchanged, after id 3 and
    // installed version 1.
    updaterWithoutTls->reportError("Error <br> in \xE9 text");
    EXPECT_EQ(reports(), std::vector<std::string>{"3\t1\tError <br> in \xE9 text"});
}

}  // namespace
