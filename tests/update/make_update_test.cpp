// The publisher tool, run as a program on real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "files/base64.h"
#include "support/file_times.h"
#include "support/temp_folder.h"
#include "update/signature.h"

namespace {

namespace fs = std::filesystem;

struct ZipListing {
    unsigned long size;
    unsigned long crc;
    unsigned long dosDateTime;
};

std::map<std::string, ZipListing> listZip(const std::string& path) {
    std::map<std::string, ZipListing> entries;
    unzFile archive = unzOpen64(path.c_str());
    if (archive == nullptr) return entries;
    for (int r = unzGoToFirstFile(archive); r == UNZ_OK; r = unzGoToNextFile(archive)) {
        unz_file_info info{};
        char name[256];
        unzGetCurrentFileInfo(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        entries[name] = ZipListing{info.uncompressed_size, info.crc, info.dosDate};
    }
    unzClose(archive);
    return entries;
}

unsigned long crcOfText(const std::string& text) {
    return crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
}

// Local 2022-03-04 05:06:08, and the same as a zip's DOS date and time.
time_t fixedTime() { return localTime(2022, 3, 4, 5, 6, 8); }

const unsigned long kFixedDos = (((2022 - 1980) << 9 | 3 << 5 | 4) << 16) | (5 << 11 | 6 << 5 | 4);

class MakeUpdateTest : public TempFolderTest {
protected:
    static int makeUpdate(const std::string& arguments) {
        const std::string command =
            std::string(MAKE_UPDATE_PROGRAM) + " " + arguments + " >output.txt 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The key that keygen printed as the <updateKey> element, decoded; empty
    // when there is none.
    static std::string printedKey() {
        const std::string output = readFile("output.txt");
        const size_t open = output.find("<updateKey>");
        const size_t close = output.find("</updateKey>\n");
        std::string key;
        if (open == std::string::npos || close == std::string::npos ||
            !decodeBase64(output.substr(open + 11, close - open - 11), key))
            return std::string();
        return key;
    }

    static void writeDated(const std::string& path, const std::string& contents) {
        writeFile(path, contents);
        const time_t when = fixedTime();
        utimbuf times{when, when};
        utime(path.c_str(), &times);
    }
};

TEST_F(MakeUpdateTest, PackagesWhatChangedWithFoldersDatesAndCrcs) {
    writeDated("old/readme.txt", "same");
    writeDated("new/readme.txt", "same");
    writeDated("old/game.bin", "old game");
    writeDated("new/game.bin", "new game, longer");
    writeDated("new/data/maps/north.map", "a new map");
    writeDated("old/Game.dat", "<version>1.0</version>");
    writeDated("new/Game.dat", "<version>1.1</version>");
    writeDated("old/only-old.txt", "left alone");

    ASSERT_EQ(makeUpdate("--new new --old old --id 12 --version 1.1 --out out"), 0)
        << readFile("output.txt");

    const auto entries = listZip("out/update-12.zip");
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
}

TEST_F(MakeUpdateTest, TakesAListOfFilesAndAPackageName) {
    writeDated("new/a.txt", "a");
    writeDated("new/sub/b.txt", "b");
    writeDated("new/c.txt", "c");
    ASSERT_EQ(
        makeUpdate(
            "--new new --files sub/b.txt a.txt --id 3 --version 2 --package-name p.zip --out out"),
        0)
        << readFile("output.txt");
    const auto entries = listZip("out/p.zip");
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("sub/b.txt"), 1u);
    EXPECT_NE(readFile("out/update-info.txt").find("<name>p.zip</name>"), std::string::npos);
}

TEST_F(MakeUpdateTest, PublishesIntoTheServiceFolderUnderTheVersionTheLauncherSends) {
    writeDated("v1/a.txt", "a");
    writeDated("v2/a.txt", "b");
    writeDated("v3/a.txt", "c");
    ASSERT_EQ(makeUpdate("--old v1 --new v2 --id 4 --version 1.5 --service svc --from 1.0"), 0);
    ASSERT_EQ(makeUpdate("--old v2 --new v3 --id 5 --version 2 --service svc --from 1.5"), 0);
    EXPECT_EQ(listZip("svc/packages/4.zip").size(), 1u);
    EXPECT_EQ(listZip("svc/packages/5.zip").size(), 1u);
    EXPECT_NE(readFile("svc/updates/1.txt").find("<version>1.5</version>"), std::string::npos);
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
    ASSERT_EQ(makeUpdate("--new new --files" + names + " --id 1 --version 1.1 --out out"), 0);
    const std::string text = readFile("out/update-info.txt");
    std::vector<size_t> crcEnds;
    for (size_t p = text.find("</crc>"); p != std::string::npos; p = text.find("</crc>", p + 1))
        crcEnds.push_back(p);
    ASSERT_EQ(crcEnds.size(), 7u);
    for (size_t i = 0; i + 1 < crcEnds.size(); ++i) EXPECT_LT(crcEnds[i], text.size() - 50) << i;
    EXPECT_GE(crcEnds.back(), text.size() - 50);
}

// keygen: the private key for its owner's eyes only, never overwritten; the
// public key printed as Game.dat takes it.
TEST_F(MakeUpdateTest, KeygenWritesAPrivateKeyOnlyItsOwnerCanRead) {
    ASSERT_EQ(makeUpdate("keygen studio.key"), 0) << readFile("output.txt");
    struct stat info {};
    ASSERT_EQ(stat("studio.key", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(printedKey().size(), 32u);

    const std::string privateKey = readFile("studio.key");
    EXPECT_EQ(makeUpdate("keygen studio.key"), 1);
    EXPECT_EQ(readFile("studio.key"), privateKey);
}

// --sign: the version the update applies to, the package's SHA-256 and a
// signature by the key over the whole text but its own element, all ahead of
// the update id.
TEST_F(MakeUpdateTest, SignsTheUpdateInformationWithItsFromVersionAndPackageDigest) {
    ASSERT_EQ(makeUpdate("keygen studio.key"), 0);
    const std::string key = printedKey();
    writeDated("new/a.txt", "a");
    ASSERT_EQ(
        makeUpdate(
            "--new new --files a.txt --id 1 --version 1.1 --from 1.0 --out out --sign studio.key"),
        0)
        << readFile("output.txt");

    std::string info = readFile("out/update-info.txt");
    const std::string package = readFile("out/update-1.zip");
    const std::string digest =
        "<sha256>" + Update::sha256Hex(package.data(), package.size()) + "</sha256>";
    EXPECT_LT(info.find(digest), info.find("<idUpdate>"));
    EXPECT_LT(info.find("<fromVersion>1.0</fromVersion>"), info.find("<idUpdate>"));
    const size_t open = info.find("<signature>");
    const size_t close = info.find("</signature>");
    ASSERT_LT(close, info.find("<idUpdate>"));
    std::string signature;
    ASSERT_TRUE(decodeBase64(info.substr(open + 11, close - open - 11), signature));
    info.erase(open, close + 12 - open);
    EXPECT_TRUE(Update::verifyEd25519(key, info, signature));
}

struct RefusedCase {
    const char* name;
    const char* arguments;
    int status;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class MakeUpdateRefusedTest : public MakeUpdateTest,
                              public testing::WithParamInterface<RefusedCase> {};

TEST_P(MakeUpdateRefusedTest, WritesNothing) {
    writeDated("old/a.txt", "a");
    writeDated("new/a.txt", "a");
    writeDated("new/Game.dat", "x");
    writeDated("outside.txt", "x");
    EXPECT_EQ(makeUpdate(GetParam().arguments), GetParam().status) << readFile("output.txt");
    EXPECT_FALSE(fs::exists("out/update-info.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUpdateRefusedTest,
    testing::Values(
        RefusedCase{"NothingChanged", "--new new --old old --id 1 --version 1.1 --out out", 1},
        RefusedCase{"OnlyGameDat", "--new new --files Game.dat --id 1 --version 1.1 --out out", 1},
        RefusedCase{"FileOutside",
                    "--new new --files ../outside.txt --id 1 --version 1.1 --out out", 1},
        RefusedCase{"MissingFile", "--new new --files b.txt --id 1 --version 1.1 --out out", 1},
        RefusedCase{"VersionNotANumber", "--new new --files a.txt --id 1 --version x --out out", 2},
        RefusedCase{"IdNotANumber", "--new new --files a.txt --id 1x --version 1.1 --out out", 2},
        RefusedCase{"PackageInAFolder",
                    "--new new --files a.txt --id 1 --version 1.1 --package-name d/p.zip --out out",
                    2},
        RefusedCase{"OldAndFiles",
                    "--new new --old old --files a.txt --id 1 --version 1.1 --out out", 2},
        RefusedCase{"ServiceWithoutFrom",
                    "--new new --files a.txt --id 1 --version 1.1 --service out", 2},
        RefusedCase{"OutAndService",
                    "--new new --files a.txt --id 1 --version 1.1 --out out --service out --from 1",
                    2},
        RefusedCase{
            "SigningKeyMissing",
            "--new new --files a.txt --id 1 --version 1.1 --from 1.0 --out out --sign no.key", 1},
        RefusedCase{
            "SigningKeyNotAKey",
            "--new new --files a.txt --id 1 --version 1.1 --from 1.0 --out out --sign outside.txt",
            1},
        // Signed, the update must name the version it applies to.
        RefusedCase{"SignedWithoutFrom",
                    "--new new --files a.txt --id 1 --version 1.1 --out out --sign no.key", 2},
        RefusedCase{"SignedFromNotANumber",
                    "--new new --files a.txt --id 1 --version 1.1 --from x --out out --sign no.key",
                    2}));

}  // namespace
