// The publisher tool, run as a program on real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "files/base64.h"
#include "support/file_times.h"
#include "support/folder_snapshot.h"
#include "support/temp_folder.h"
#include "update/signature.h"

namespace {

namespace fs = std::filesystem;

// Fields of one entry's central-directory record as minizip reports them, so tests can check
// sizes, CRCs, timestamps and Unix modes without extracting anything.
struct ZipListing {
    unsigned long size;
    unsigned long crc;
    unsigned long dosDateTime;
    unsigned long madeBy;      // "version made by": system in the high byte
    unsigned long attributes;  // external attributes: Unix mode in the high 16 bits
};

// Returns an empty map if the archive cannot be opened. Size checks then fail and .at() throws, so
// a missing package fails the test instead of crashing it.
std::map<std::string, ZipListing> listZip(const std::string& path) {
    std::map<std::string, ZipListing> entries;
    unzFile archive = unzOpen64(path.c_str());
    if (archive == nullptr) return entries;
    // Walks the entries in archive order, keyed by name. Names longer than 255 characters are cut
    // to fit the buffer, and a repeated name keeps only its last entry.
    for (int r = unzGoToFirstFile(archive); r == UNZ_OK; r = unzGoToNextFile(archive)) {
        unz_file_info info{};
        char name[256];
        unzGetCurrentFileInfo(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        entries[name] = ZipListing{info.uncompressed_size, info.crc, info.dosDate, info.version,
                                   info.external_fa};
    }
    unzClose(archive);
    return entries;
}

// zlib's CRC-32, starting from 0, which is the same value the zip and the update information
// record for a file.
unsigned long crcOfText(const std::string& text) {
    return crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
}

// Local 2022-03-04 05:06:08, and the same as a zip's DOS date and time.
time_t fixedTime() { return localTime(2022, 3, 4, 5, 6, 8); }

// DOS packing: the date goes in the high 16 bits as (year-1980)<<9 | month<<5 | day, so 42<<9 |
// 3<<5 | 4. The time goes in the low 16 bits as hour<<11 | minute<<5 | seconds/2, so the 8 seconds
// of fixedTime() become 4.
const unsigned long kFixedDos = (((2022 - 1980) << 9 | 3 << 5 | 4) << 16) | (5 << 11 | 6 << 5 | 4);

class MakeUpdateTest : public TempFolderTest {
protected:
    // Runs the built program through the shell, so arguments are split and quoted by the shell;
    // the single quotes in later tests rely on this. Both output streams go to output.txt, which
    // tests read for messages. The result is the exit code, or -1 when the program did not exit
    // normally, such as when it was killed by a signal.
    static int makeUpdate(const std::string& arguments) {
        const std::string command =
            std::string(MAKE_UPDATE_PROGRAM) + " " + arguments + " >output.txt 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The key that keygen printed as the <updateKey> element, decoded; empty
    // when there is none.
    static std::string printedKey() {
        // Reads the output of the last makeUpdate call, so it must follow a keygen run.
        const std::string output = readFile("output.txt");
        const size_t open = output.find("<updateKey>");
        // The closing tag must be followed by a newline, so the element has to end a line of
        // output.
        const size_t close = output.find("</updateKey>\n");
        std::string key;
        // The offset 11 is the length of "<updateKey>". A missing tag or bad base64 both give an
        // empty key, which later size and verify checks reject.
        if (open == std::string::npos || close == std::string::npos ||
            !decodeBase64(output.substr(open + 11, close - open - 11), key))
            return std::string();
        return key;
    }

    static void writeDated(const std::string& path, const std::string& contents) {
        writeFile(path, contents);
        const time_t when = fixedTime();
        // Access and modification times are both set to fixedTime(), so every packaged entry
        // should carry kFixedDos whatever the clock says during the test.
        utimbuf times{when, when};
        utime(path.c_str(), &times);
    }
};

// Covers the change scan. readme.txt is identical, game.bin and Game.dat differ, north.map is new
// in a nested folder, and only-old.txt exists only in old.
TEST_F(MakeUpdateTest, PackagesWhatChangedWithFoldersDatesAndCrcs) {
    writeDated("old/readme.txt", "same");
    writeDated("new/readme.txt", "same");
    writeDated("old/game.bin", "old game");
    writeDated("new/game.bin", "new game, longer");
    writeDated("new/data/maps/north.map", "a new map");
    writeDated("old/Game.dat", "<version>1.0</version>");
    writeDated("new/Game.dat", "<version>1.1</version>");
    writeDated("old/only-old.txt", "left alone");

    ASSERT_EQ(makeUpdate("--new new --old old --id 12 --from 1.0 --to 1.1 --out out"), 0)
        << readFile("output.txt");

    const auto entries = listZip("out/update-12.zip");
    // Only game.bin and data/maps/north.map are packaged. So neither the unchanged readme nor the
    // changed Game.dat becomes an entry, and neither does the file that exists only in old.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("game.bin").crc, crcOfText("new game, longer"));
    EXPECT_EQ(entries.at("game.bin").dosDateTime, kFixedDos);
    EXPECT_EQ(entries.at("data/maps/north.map").size, 9u);
    EXPECT_EQ(entries.at("data/maps/north.map").dosDateTime, kFixedDos);

    const std::string package = readFile("out/update-12.zip");
    const std::string expected =
        "<updateInfo>\n<idUpdate>12</idUpdate>\n<version>1.1</version>\n"
        "<file><name>update-12.zip</name><size>" +
        std::to_string(package.size()) + "</size><crc>" + std::to_string(crcOfText(package)) +
        "</crc></file>\n" + "<file><name>data/maps/north.map</name><size>9</size><crc>" +
        std::to_string(crcOfText("a new map")) + "</crc></file>\n" +
        "<file><name>game.bin</name><size>16</size><crc>" +
        std::to_string(crcOfText("new game, longer")) + "</crc></file>\n</updateInfo>\n";
    EXPECT_EQ(readFile("out/update-info.txt"), expected);
    // The old version's file that the new one lacks stays with the players.
    const std::string output = readFile("output.txt");
    EXPECT_NE(output.find("stay on players' machines:\n  only-old.txt\n"), std::string::npos)
        << output;
}

// With --files, no old folder is compared: only the listed paths are packaged, so c.txt is left
// out. sub/b.txt is included even though old holds the same bytes.
TEST_F(MakeUpdateTest, TakesAListOfFilesAndAPackageName) {
    writeDated("new/a.txt", "a");
    writeDated("new/sub/b.txt", "b");
    writeDated("old/sub/b.txt", "b");
    writeDated("new/c.txt", "c");
    ASSERT_EQ(
        makeUpdate(
            "--new new --files sub/b.txt a.txt --id 3 --from 1 --to 2 --package-name p.zip --out "
            "out"),
        0)
        << readFile("output.txt");
    const auto entries = listZip("out/p.zip");
    // Two entries, a.txt and sub/b.txt, in the zip named by --package-name. The update information
    // names the package by that name too.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("sub/b.txt"), 1u);
    EXPECT_NE(readFile("out/update-info.txt").find("<name>p.zip</name>"), std::string::npos);
}

TEST_F(MakeUpdateTest, PublishesIntoTheServiceFolderUnderTheVersionTheLauncherSends) {
    writeDated("v1/a.txt", "a");
    writeDated("v2/a.txt", "b");
    writeDated("v3/a.txt", "c");
    ASSERT_EQ(makeUpdate("--old v1 --new v2 --id 4 --to 1.5 --service svc --from 1.0"), 0);
    ASSERT_EQ(makeUpdate("--old v2 --new v3 --id 5 --to 2 --service svc --from 1.5"), 0);
    EXPECT_EQ(listZip("svc/packages/4.zip").size(), 1u);
    EXPECT_EQ(listZip("svc/packages/5.zip").size(), 1u);
    // --from 1.0 lands in updates/1.txt, so the file name is the version as a number, not as
    // typed. The next update is then found under 1.5.
    EXPECT_NE(readFile("svc/updates/1.txt").find("<version>1.5</version>"), std::string::npos);
    // The service stores the package as 5.zip, but the information still names it update-5.zip,
    // with the size of the stored file.
    EXPECT_NE(readFile("svc/updates/1.5.txt")
                  .find("<name>update-5.zip</name><size>" +
                        std::to_string(readFile("svc/packages/5.zip").size())),
              std::string::npos);
}

// The launcher reads another entry only while more than 50 characters follow
// the previous "</crc>", and must stop after the last one.
TEST_F(MakeUpdateTest, SpacesShortEntriesSoEveryOneIsRead) {
    std::string names;
    for (char c = 'a'; c <= 'f'; ++c) {
        writeDated(std::string("new/") + c, "");
        names += std::string(" ") + c;
    }
    ASSERT_EQ(makeUpdate("--new new --files" + names + " --id 1 --from 1.0 --to 1.1 --out out"), 0);
    const std::string text = readFile("out/update-info.txt");
    std::vector<size_t> crcEnds;
    for (size_t p = text.find("</crc>"); p != std::string::npos; p = text.find("</crc>", p + 1))
        crcEnds.push_back(p);
    ASSERT_EQ(crcEnds.size(), 7u);
    // From the start of every "</crc>" but the last, more than 50 characters must remain, so the
    // launcher goes on reading.
    for (size_t i = 0; i + 1 < crcEnds.size(); ++i) EXPECT_LT(crcEnds[i], text.size() - 50) << i;
    // After the last one, at most 50 characters may remain, so the launcher stops there.
    EXPECT_GE(crcEnds.back(), text.size() - 50);
}

// keygen: the private key for its owner's eyes only, never overwritten; the
// public key printed as Game.dat takes it.
TEST_F(MakeUpdateTest, KeygenWritesAPrivateKeyOnlyItsOwnerCanRead) {
    // The key file must be readable and writable by its owner only (mode 0600). The printed public
    // key decodes to 32 bytes.
    ASSERT_EQ(makeUpdate("keygen studio.key"), 0) << readFile("output.txt");
    struct stat info {};
    ASSERT_EQ(stat("studio.key", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(printedKey().size(), 32u);

    const std::string privateKey = readFile("studio.key");
    // A second keygen onto an existing file exits with 1, and the file keeps its bytes, so a
    // private key is never lost to a rerun.
    EXPECT_EQ(makeUpdate("keygen studio.key"), 1);
    EXPECT_EQ(readFile("studio.key"), privateKey);
}

// --sign: the version the update applies to, the package's SHA-256, the game and a
// signature by the key over the whole text but its own element, all ahead of
// the update id.
TEST_F(MakeUpdateTest, SignsTheUpdateInformationWithItsFromVersionAndPackageDigest) {
    // The public key from keygen's output is what the test later verifies against.
    ASSERT_EQ(makeUpdate("keygen studio.key"), 0);
    const std::string key = printedKey();
    writeDated("new/a.txt", "a");
    ASSERT_EQ(
        makeUpdate("--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --sign studio.key "
                   "--game-id brindleshore"),
        0)
        << readFile("output.txt");

    std::string info = readFile("out/update-info.txt");
    const std::string package = readFile("out/update-1.zip");
    // The digest must be the lowercase-or-whatever hex form Update::sha256Hex gives for the exact
    // package bytes on disk.
    const std::string digest =
        "<sha256>" + Update::sha256Hex(package.data(), package.size()) + "</sha256>";
    // Each signed field has to appear before <idUpdate>. find returning npos for a missing field
    // makes the comparison fail.
    EXPECT_LT(info.find(digest), info.find("<idUpdate>"));
    EXPECT_LT(info.find("<fromVersion>1.0</fromVersion>"), info.find("<idUpdate>"));
    EXPECT_LT(info.find("<gameId>brindleshore</gameId>\n"), info.find("<idUpdate>"));
    const size_t open = info.find("<signature>");
    const size_t close = info.find("</signature>");
    ASSERT_LT(close, info.find("<idUpdate>"));
    std::string signature;
    ASSERT_TRUE(decodeBase64(info.substr(open + 11, close - open - 11), signature));
    // The whole element is removed: "<signature>" is 11 characters and "</signature>" is 12. The
    // remaining bytes are exactly the text the signature must cover, including the fields ahead of
    // it.
    info.erase(open, close + 12 - open);
    EXPECT_TRUE(Update::verifyEd25519(key, info, signature));
}

// --package-url: the package's address on a web server and its SHA-256 ahead
// of the update id, where readers that do not know them skip them; the
// package is still published for the service.
struct PackageUrlCase {
    // Label the case is printed under in test names and failures.
    const char* name;
    // Value given to --package-url as typed.
    const char* base;
    const char* packageName;  // empty: the default
    // Address the information must carry after the tool normalizes the base and appends the
    // package name.
    const char* url;
};
// googletest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const PackageUrlCase& c, std::ostream* os) { *os << c.name; }

class MakeUpdatePackageUrlTest : public MakeUpdateTest,
                                 public testing::WithParamInterface<PackageUrlCase> {};

TEST_P(MakeUpdatePackageUrlTest, NamesThePackageAndItsDigestBeforeTheUpdateId) {
    const PackageUrlCase& c = GetParam();
    writeDated("old/a.txt", "a");
    writeDated("new/a.txt", "b");
    std::string arguments =
        "--old old --new new --id 7 --from 1.0 --to 1.1 --service svc "
        "--package-url " +
        std::string(c.base);
    // The name is single-quoted for the shell, because a case name contains a blank.
    if (*c.packageName) arguments += " --package-name '" + std::string(c.packageName) + "'";
    ASSERT_EQ(makeUpdate(arguments), 0) << readFile("output.txt");

    const std::string package = readFile("svc/packages/7.zip");
    ASSERT_EQ(listZip("svc/packages/7.zip").size(), 1u);
    const std::string info = readFile("svc/updates/1.txt");
    // The exact opening is pinned: the address and the digest of the stored package come right
    // before <idUpdate>, on lines of their own.
    const std::string leading =
        "<updateInfo>\n\n<packageUrl>" + std::string(c.url) + "</packageUrl>\n<sha256>" +
        Update::sha256Hex(package.data(), package.size()) + "</sha256>\n<idUpdate>7</idUpdate>\n";
    EXPECT_EQ(info.substr(0, leading.size()), leading);
    // The rest is what the service offers without a URL.
    EXPECT_NE(info.find("</version>\n<file><name>"), std::string::npos) << info;
    // The tool's output tells where to upload the stored package, using the same normalized
    // address.
    EXPECT_NE(readFile("output.txt").find("svc/packages/7.zip: put it at " + std::string(c.url)),
              std::string::npos)
        << readFile("output.txt");
}

// The cases show the normalization. A base without a slash gets one before the name, and a
// trailing slash is not doubled. An upper-case scheme is lowered and repeated slashes collapse.
// The name is percent-encoded (blank to %20, plus to %2B), while an already encoded base stays as
// given.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUpdatePackageUrlTest,
    testing::Values(PackageUrlCase{"Https", "https://cdn.example.com/mygame", "",
                                   "https://cdn.example.com/mygame/update-7.zip"},
                    PackageUrlCase{"TrailingSlash", "http://127.0.0.1:8081/packages/", "",
                                   "http://127.0.0.1:8081/packages/update-7.zip"},
                    PackageUrlCase{"HostOnlyUpperCaseScheme", "HTTPS://cdn.example.com//", "",
                                   "https://cdn.example.com/update-7.zip"},
                    PackageUrlCase{"NameEncoded", "https://cdn.example.com/a%20b",
                                   "My Game+1.1.zip",
                                   "https://cdn.example.com/a%20b/My%20Game%2B1.1.zip"}));

// Signed, the URL is inside the signed text, next to the one SHA-256.
TEST_F(MakeUpdateTest, SignsThePackageUrlWithTheRest) {
    // Same setup as the signing test, with a package URL added, so the URL must fall inside the
    // signed bytes.
    ASSERT_EQ(makeUpdate("keygen studio.key"), 0);
    const std::string key = printedKey();
    writeDated("new/a.txt", "a");
    ASSERT_EQ(
        makeUpdate("--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --sign studio.key "
                   "--game-id brindleshore --package-url https://cdn.example.com/g/"),
        0)
        << readFile("output.txt");

    std::string info = readFile("out/update-info.txt");
    const std::string package = readFile("out/update-1.zip");
    const size_t open = info.find("<signature>");
    const size_t close = info.find("</signature>");
    ASSERT_NE(open, std::string::npos);
    std::string signature;
    ASSERT_TRUE(decodeBase64(info.substr(open + 11, close - open - 11), signature));
    // The signature is stripped as before, so a valid signature over the remaining text proves the
    // URL and digest were signed.
    info.erase(open, close + 12 - open);
    EXPECT_TRUE(Update::verifyEd25519(key, info, signature));

    // In the signed form, <fromVersion> precedes <packageUrl> and <sha256>, and <gameId> follows
    // them before <idUpdate>.
    const std::string leading =
        "<updateInfo>\n\n<fromVersion>1.0</fromVersion>\n"
        "<packageUrl>https://cdn.example.com/g/update-1.zip</packageUrl>\n<sha256>" +
        Update::sha256Hex(package.data(), package.size()) +
        "</sha256>\n<gameId>brindleshore</gameId>\n<idUpdate>1</idUpdate>\n";
    EXPECT_EQ(info.substr(0, leading.size()), leading);
    // A second "<sha256>" search starting past the first must fail, so the digest appears once
    // even though both signing and the URL call for it.
    EXPECT_EQ(info.find("<sha256>", info.find("<sha256>") + 1), std::string::npos);
}

// Every file keeps its Unix mode, in the attributes that unzip tools and
// launchers read when the maker is Unix.
TEST_F(MakeUpdateTest, StoresEachFilesUnixMode) {
    writeDated("new/bin/helper", "#!/bin/sh\n");
    writeDated("new/data.txt", "data");
    writeDated("new/private.txt", "own");
    // Three distinct permission sets are used, so the test can catch a tool that stores one fixed
    // mode.
    ASSERT_EQ(chmod("new/bin/helper", 0755), 0);
    ASSERT_EQ(chmod("new/data.txt", 0644), 0);
    ASSERT_EQ(chmod("new/private.txt", 0600), 0);
    ASSERT_EQ(makeUpdate("--new new --files bin/helper data.txt private.txt --id 1 --from 1.0 "
                         "--to 1.1 --out out"),
              0)
        << readFile("output.txt");

    const auto entries = listZip("out/update-1.zip");
    ASSERT_EQ(entries.size(), 3u);
    // The expected values are the regular-file type bits 0100000 plus the permission bits, as Unix
    // stat reports them.
    const std::map<std::string, unsigned long> modes{
        {"bin/helper", 0100755}, {"data.txt", 0100644}, {"private.txt", 0100600}};
    for (const auto& [name, mode] : modes) {
        // A high byte of 3 in "version made by" marks the Unix host system. Tools read the high 16
        // bits of the external attributes as a mode only when this is set.
        EXPECT_EQ(entries.at(name).madeBy >> 8, 3u) << name;
        EXPECT_EQ(entries.at(name).attributes >> 16, mode) << name;
    }
}

// A file made executable in the new version is a change, though its bytes
// are the same.
TEST_F(MakeUpdateTest, PermissionBitsAloneAreAChange) {
    writeDated("old/run.sh", "#!/bin/sh\n");
    writeDated("new/run.sh", "#!/bin/sh\n");
    writeDated("old/same.txt", "same");
    writeDated("new/same.txt", "same");
    // The bytes and timestamps are identical, so only the mode differs between old and new.
    ASSERT_EQ(chmod("old/run.sh", 0644), 0);
    ASSERT_EQ(chmod("new/run.sh", 0755), 0);
    ASSERT_EQ(makeUpdate("--new new --old old --id 1 --from 1.0 --to 1.1 --out out"), 0)
        << readFile("output.txt");
    const auto entries = listZip("out/update-1.zip");
    // same.txt is left out, and run.sh is included only for its new mode, which it keeps in the
    // package.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("run.sh").attributes >> 16, 0100755u);
}

// What make-update refuses, with the reason it gives; nothing is written.
enum class Setup {
    // Only the common folders are created.
    None,
    LinkInNew,          // new/link.txt -> a.txt
    LinkedFolderInNew,  // new/linked -> sub
    PublishedUpdate,    // svc holds update id 1 for version 1.0
};

// One refusal: the exact arguments, the expected exit code, and text that must appear in the
// output.
struct RefusedCase {
    const char* name;
    const char* arguments;
    // 64 marks a usage error, which also must be a single line ending in the --help hint. 1 marks
    // a refusal found while working.
    int status;
    const char* reason;  // a part of the one line on standard error
    Setup setup = Setup::None;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class MakeUpdateRefusedTest : public MakeUpdateTest,
                              public testing::WithParamInterface<RefusedCase> {};

TEST_P(MakeUpdateRefusedTest, SaysWhyAndWritesNothing) {
    const RefusedCase& c = GetParam();
    writeDated("old/a.txt", "a");
    writeDated("new/a.txt", "a");
    writeDated("new/sub/b.txt", "b");
    writeDated("old/sub/b.txt", "b");
    writeDated("new/Game.dat", "x");
    writeDated("outside.txt", "x");
    switch (c.setup) {
        case Setup::None: break;
        // The target is relative to the link's folder, so new/link.txt points at new/a.txt.
        case Setup::LinkInNew: ASSERT_EQ(symlink("a.txt", "new/link.txt"), 0); break;
        case Setup::LinkedFolderInNew: ASSERT_EQ(symlink("sub", "new/linked"), 0); break;
        case Setup::PublishedUpdate:
            // A published update 1 for version 1.0, against which IdOfAnotherUpdate reuses the id
            // with another --from.
            writeDated("svc/updates/1.txt", "<updateInfo>\n<idUpdate>1</idUpdate>\n");
            writeDated("svc/packages/1.zip", "the package of update 1");
            break;
    }
    // Taken before the run, so any change the refused run makes in svc shows up.
    const auto service = snapshotFolder("svc");

    EXPECT_EQ(makeUpdate(c.arguments), c.status);

    const std::string output = readFile("output.txt");
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    // Usage errors must be one line of output, so nothing is printed before the reason.
    if (c.status == 64) {
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_NE(output.find(" (try --help)\n"), std::string::npos) << output;
    }
    // No out folder may be created, even one left empty, and svc must be byte-for-byte as before.
    EXPECT_FALSE(fs::exists("out"));
    EXPECT_EQ(snapshotFolder("svc"), service);
}

// Some cases work out to a number. ToSameAsFrom refuses 1 against 1.0 because they are equal as
// numbers. TrailingZerosCarry reads 1.900 as 1.9, so it suggests 1.9 and the next step, 2.0. A
// package name is checked against installed names regardless of case: A.TXT matches a.txt and
// game.dat matches Game.dat. Key errors carry the system's error text after the file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUpdateRefusedTest,
    testing::Values(
        RefusedCase{"NothingChanged", "--new new --old old --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "nothing changed"},
        RefusedCase{"OnlyGameDat",
                    "--new new --files Game.dat --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "nothing changed"},
        RefusedCase{"FileOutside",
                    "--new new --files ../outside.txt --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "not a path inside the installation"},
        RefusedCase{"MissingFile", "--new new --files b.txt --id 1 --from 1.0 --to 1.1 --out out",
                    1, "b.txt is not a file in new"},
        RefusedCase{"LinkScanned", "--new new --old old --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "new/link.txt is a symbolic link, which an update package cannot carry",
                    Setup::LinkInNew},
        RefusedCase{"LinkListed", "--new new --files link.txt --id 1 --from 1.0 --to 1.1 --out out",
                    1, "new/link.txt is a symbolic link", Setup::LinkInNew},
        RefusedCase{"LinkedFolderListed",
                    "--new new --files linked/b.txt --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "new/linked is a symbolic link", Setup::LinkedFolderInNew},
        RefusedCase{"LinkedFolderScanned",
                    "--new new --old old --id 1 --from 1.0 --to 1.1 --out out", 1,
                    "new/linked is a symbolic link", Setup::LinkedFolderInNew},
        RefusedCase{"VersionNotANumber",
                    "--new new --files a.txt --id 1 --from 1.0 --to x --out out", 64,
                    "x is not a version"},
        RefusedCase{"VersionAboveZero",
                    "--new new --files a.txt --id 1 --from 0 --to 0.0 --out out", 64,
                    "the version must be above 0"},
        // Launchers read versions as floats: 1.10 is 1.1, behind 1.9.
        RefusedCase{"TrailingZeroTo",
                    "--new new --files a.txt --id 1 --from 1.9 --to 1.10 --out out", 64,
                    "make-update: 1.10 reads as 1.1; versions are decimal numbers: use 1.1 or 1.2 "
                    "(try --help)\n"},
        RefusedCase{"TrailingZeroFrom",
                    "--new new --files a.txt --id 1 --from 2.50 --to 2.6 --out out", 64,
                    "2.50 reads as 2.5; versions are decimal numbers: use 2.5 or 2.6"},
        RefusedCase{"TrailingZerosCarry",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.900 --out out", 64,
                    "1.900 reads as 1.9; versions are decimal numbers: use 1.9 or 2.0"},
        RefusedCase{"ToNotAfterFrom",
                    "--new new --files a.txt --id 1 --from 1.2 --to 1.1 --out out", 64,
                    "--to 1.1 must be greater than --from 1.2"},
        RefusedCase{"ToSameAsFrom", "--new new --files a.txt --id 1 --from 1 --to 1.0 --out out",
                    64, "--to 1.0 must be greater than --from 1"},
        RefusedCase{"WithoutFrom", "--new new --files a.txt --id 1 --to 1.1 --out out", 64,
                    "--from is required"},
        // The option's old meaning must not publish nothing quietly.
        RefusedCase{"VersionOptionOfOld",
                    "--new new --files a.txt --id 1 --from 1.0 --version 1.1 --out out", 64,
                    "--version stands alone; the version an update installs is --to"},
        RefusedCase{"IdNotANumber", "--new new --files a.txt --id 1x --from 1.0 --to 1.1 --out out",
                    64, "the update id must be a whole number"},
        RefusedCase{"PackageInAFolder",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --package-name d/p.zip "
                    "--out out",
                    64, "the package name must be a plain file name"},
        RefusedCase{
            "PackageNameDotDot",
            "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --package-name .. --out out", 64,
            "the package name must be a plain file name"},
        RefusedCase{"PackageNameDrive",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --package-name C:p.zip "
                    "--out out",
                    64, "the package name must be a plain file name"},
        RefusedCase{"PackageNameOfAnInstalledFile",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --package-name A.TXT "
                    "--out out",
                    1, "names a file or folder of the installation"},
        RefusedCase{"PackageNameGameDat",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --package-name game.dat "
                    "--out out",
                    1, "names a file or folder of the installation"},
        RefusedCase{"OldAndFiles",
                    "--new new --old old --files a.txt --id 1 --from 1.0 --to 1.1 --out out", 64,
                    "give either --old or --files"},
        RefusedCase{"OutAndService",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out --service svc",
                    64, "give either --out or --service"},
        RefusedCase{"UnknownOption",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out --fast", 64,
                    "unknown option --fast"},
        // The service hands out packages by id alone.
        RefusedCase{"IdOfAnotherUpdate",
                    "--new new --files a.txt --id 1 --from 1.1 --to 1.2 --service svc", 1,
                    "update id 1 is already published for another update (updates/1.txt)",
                    Setup::PublishedUpdate},
        RefusedCase{"SigningKeyMissing",
                    "--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --sign "
                    "no.key --game-id 7",
                    1, "cannot read the key file no.key: No such file or directory"},
        RefusedCase{"SigningKeyNotAKey",
                    "--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --sign "
                    "outside.txt --game-id 7",
                    1, "outside.txt holds no private key"},
        // Signed, the update must name the game it is made for.
        RefusedCase{"SignedWithoutGameId",
                    "--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --sign no.key",
                    64, "--sign needs --game-id"},
        RefusedCase{"GameIdWithoutSigning",
                    "--new new --files a.txt --id 1 --to 1.1 --from 1.0 --out out --game-id 7", 64,
                    "--game-id goes with --sign"},
        // Launchers fetch packages over HTTP only, and the address goes
        // into the update information as it stands.
        RefusedCase{"PackageUrlFtp",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out "
                    "--package-url ftp://cdn.example.com/g",
                    64, "--package-url must start with http:// or https://"},
        RefusedCase{"PackageUrlWithoutScheme",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out "
                    "--package-url cdn.example.com/g",
                    64, "--package-url must start with http:// or https://"},
        RefusedCase{"PackageUrlWithoutHost",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out "
                    "--package-url https:///g",
                    64, "--package-url names no host"},
        RefusedCase{"PackageUrlWithQuery",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out "
                    "--package-url 'https://cdn.example.com/g?x=1'",
                    64, "the address of a folder, without a query or fragment"},
        RefusedCase{"PackageUrlWithMarkup",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --out out "
                    "--package-url 'https://cdn.example.com/</packageUrl>'",
                    64, "--package-url must be printable ASCII without blanks"},
        RefusedCase{"PackageUrlWithBlank",
                    "--new new --files a.txt --id 1 --from 1.0 --to 1.1 --service svc "
                    "--package-url 'https://cdn.example.com/my game'",
                    64, "--package-url must be printable ASCII without blanks"},
        RefusedCase{"KeygenWithoutFile", "keygen", 64, "keygen takes one argument"},
        RefusedCase{"KeygenIntoMissingFolder", "keygen keys/studio.key", 1,
                    "cannot create keys/studio.key: No such file or directory"}));

// Publishing the same update again (a fix of its files) replaces it.
TEST_F(MakeUpdateTest, RepublishingAnUpdateUnderItsIdReplacesIt) {
    // Both runs use the same id, the same --from and the same --to, which is what makes the second
    // run a replacement and not the refused IdOfAnotherUpdate.
    writeDated("v1/a.txt", "a");
    writeDated("v2/a.txt", "b");
    ASSERT_EQ(makeUpdate("--old v1 --new v2 --id 4 --from 1.0 --to 1.1 --service svc"), 0);
    writeDated("v2/a.txt", "fixed");
    ASSERT_EQ(makeUpdate("--old v1 --new v2 --id 4 --from 1.0 --to 1.1 --service svc"), 0)
        << readFile("output.txt");
    // The stored package now holds the fixed bytes.
    EXPECT_EQ(listZip("svc/packages/4.zip").at("a.txt").crc, crcOfText("fixed"));
    // The service folder holds just packages/, updates/, 4.zip and 1.txt, so the replacement
    // leaves no extra or backup file behind.
    EXPECT_EQ(snapshotFolder("svc").size(), 4u);  // two folders, two files
}

}  // namespace
