/*
 * Exercises readGameConfig and writeGameVersion on a Game.dat written into a temporary working
 * folder. Each case checks both the resulting GameConfig fields and the messages posted to a
 * RecordingListener, compared as a whole list in order. Reading is covered by table cases for tag
 * matching, version parsing, the optional base64 update key and the kinds of file accepted.
 * Writing is covered for replacing only the version text, keeping the file's mode, and leaving the
 * file as it was when the write fails.
 */
#include "files/game_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/permission_bits.h"
#include "support/recording_listener.h"
#include "support/temp_folder.h"

namespace {

// All six required fields with non-empty values. Several cases append to it or pad it, so its
// length matters to writePaddedGameDat.
const std::string kComplete =
    "<gameId>7</gameId><gameIdCode>abc</gameIdCode><gameName>Demo Game</gameName>"
    "<version>1.5</version><serverURL>http://h/s</serverURL><serverAction>act</serverAction>";
// Status text posted when a required field is absent or empty. When the name and version were
// read, it follows the version caption.
const std::string kMissing = "Error in file: Game.dat,<br>Missing data field";

class GameConfigTest : public TempFolderTest {
protected:
    // Collects the messages posted during one test, in order, for comparison with each case's
    // expected list.
    RecordingListener recorder;
};

struct ReadCase {
    // Used as the gtest parameter name, so it must hold only letters, digits and underscores.
    const char* name;
    std::string file;
    bool result;
    // Fields expected even on failure, since fields read before the failing one stay set, as
    // EmptyServerURLCountsAsMissing shows.
    GameConfig expected;
    std::vector<RecordingListener::Entry> messages;
};

// Names a failing case by its name instead of dumping the whole GameConfig.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadGameConfigTest : public GameConfigTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadGameConfigTest, ReadsFieldsAndPostsMessages) {
    const ReadCase& c = GetParam();
    writeFile("Game.dat", c.file);
    GameConfig config;
    EXPECT_EQ(readGameConfig(config), c.result);
    // Fields are compared one by one; updateKey is not among them and is checked by UpdateKeyTest.
    EXPECT_EQ(config.version, c.expected.version);
    EXPECT_EQ(config.gameId, c.expected.gameId);
    EXPECT_EQ(config.gameIdCode, c.expected.gameIdCode);
    EXPECT_EQ(config.gameName, c.expected.gameName);
    EXPECT_EQ(config.serverURL, c.expected.serverURL);
    EXPECT_EQ(config.serverAction, c.expected.serverAction);
    EXPECT_EQ(recorder.messages(), c.messages);
}

// Builds a GameConfig in member order with the seventh member left empty.
GameConfig config(float version, std::string id, std::string code, std::string name,
                  std::string url, std::string action) {
    return GameConfig{version, id, code, name, url, action, ""};
}

// What kComplete must yield; 1.5 is exact in a float, so the equality checks hold.
const GameConfig kDemo = config(1.5f, "7", "abc", "Demo Game", "http://h/s", "act");

// The cases show several reading rules. Tags match case-sensitively and the first occurrence wins.
// Text between tags is kept byte for byte, spaces, line breaks and Latin-1 bytes included. The
// version is read like atof, so "  +1.25e1xyz" gives 12.5 and "abc" gives 0. The caption reads
// "<name> v. <version>", as in "G v. 2.0", and none is expected for version 0. An empty or
// unclosed element, or one after a NUL, counts as missing; the explicit length 136 keeps the bytes
// after that NUL in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGameConfigTest,
    testing::Values(
        ReadCase{"Complete", kComplete, true, kDemo, {{MSG_VERSION_TEXT, "Demo Game v. 1.5"}}},
        ReadCase{"Empty", "", false, GameConfig{}, {{MSG_STATUS, kMissing}}},
        ReadCase{"NoTags", "hello", false, GameConfig{}, {{MSG_STATUS, kMissing}}},
        ReadCase{"ReverseOrderInRootWithDeclaration",
                 "<?xml version=\"1.0\"?>\r\n<game>\r\n<serverAction>act</serverAction>\r\n"
                 "<serverURL>http://h/s</serverURL><version>1.5</version>"
                 "<gameName>Demo Game</gameName><gameIdCode>abc</gameIdCode><gameId>7</gameId>"
                 "</game>",
                 true,
                 kDemo,
                 {{MSG_VERSION_TEXT, "Demo Game v. 1.5"}}},
        ReadCase{"SpacesAndLineBreaksKept",
                 "<gameId> 7 </gameId><gameIdCode>\nabc\n</gameIdCode><gameName>G</gameName>"
                 "<version>2</version><serverURL>u</serverURL><serverAction>a</serverAction>",
                 true,
                 config(2, " 7 ", "\nabc\n", "G", "u", "a"),
                 {{MSG_VERSION_TEXT, "G v. 2.0"}}},
        ReadCase{"CapitalTagDoesNotMatchAndFirstOccurrenceWins",
                 "<GameId>x</GameId><gameId>first</gameId><gameId>second</gameId>"
                 "<gameIdCode>c</gameIdCode><gameName>G</gameName><version>0</version>"
                 "<serverURL>u</serverURL><serverAction>a</serverAction>",
                 true,
                 config(0, "first", "c", "G", "u", "a"),
                 {}},
        ReadCase{"EmptyServerURLCountsAsMissing",
                 "<gameId>7</gameId><gameIdCode>abc</gameIdCode><gameName>Demo Game</gameName>"
                 "<version>1.5</version><serverURL></serverURL><serverAction>act</serverAction>",
                 false,
                 config(1.5f, "7", "abc", "Demo Game", "", "act"),
                 {{MSG_VERSION_TEXT, "Demo Game v. 1.5"}, {MSG_STATUS, kMissing}}},
        ReadCase{"VersionOfLettersReadsAsZero",
                 "<gameId>7</gameId><gameIdCode>abc</gameIdCode><gameName>Demo Game</gameName>"
                 "<version>abc</version><serverURL>http://h/s</serverURL>"
                 "<serverAction>act</serverAction>",
                 true,
                 config(0, "7", "abc", "Demo Game", "http://h/s", "act"),
                 {}},
        ReadCase{
            "VersionReadLikeAtof",
            "<gameId>7</gameId><gameIdCode>c</gameIdCode><gameName>G</gameName>"
            "<version>  +1.25e1xyz</version><serverURL>u</serverURL><serverAction>a</serverAction>",
            true,
            config(12.5f, "7", "c", "G", "u", "a"),
            {{MSG_VERSION_TEXT, "G v. 12.5"}}},
        ReadCase{"TextEndsAtFirstNul",
                 std::string("<gameId>7</gameId><gameIdCode>c</gameIdCode><gameName>G</gameName>"
                             "<version>1</version><serverURL>u</serverURL>\0"
                             "<serverAction>a</serverAction>",
                             136),
                 false,
                 config(1, "7", "c", "G", "u", ""),
                 {{MSG_VERSION_TEXT, "G v. 1.0"}, {MSG_STATUS, kMissing}}},
        ReadCase{"UnclosedElementIsMissing",
                 "<gameId>7<gameIdCode>c</gameIdCode><gameName>G</gameName><version>1</version>"
                 "<serverURL>u</serverURL><serverAction>a</serverAction>",
                 false,
                 config(1, "", "c", "G", "u", "a"),
                 {{MSG_VERSION_TEXT, "G v. 1.0"}, {MSG_STATUS, kMissing}}},
        ReadCase{"LatinOneBytesKept",
                 "<gameId>7</gameId><gameIdCode>c</gameIdCode><gameName>Caf\xE9</gameName>"
                 "<version>1</version><serverURL>u</serverURL><serverAction>a</serverAction>",
                 true,
                 config(1, "7", "c", "Caf\xE9", "u", "a"),
                 {{MSG_VERSION_TEXT, "Caf\xE9 v. 1.0"}}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The optional update key: absent, the installation takes unsigned updates;
// present, it must decode to a 32-byte key, or the file is in error so that
// a damaged key never turns the signature checks off.
struct UpdateKeyCase {
    const char* name;
    std::string element;  // added after the six fields
    // On false the test also expects the missing-field message after the caption.
    bool result;
    std::string key;  // the raw bytes read
};
void PrintTo(const UpdateKeyCase& c, std::ostream* os) { *os << c.name; }

class UpdateKeyTest : public GameConfigTest, public testing::WithParamInterface<UpdateKeyCase> {};

TEST_P(UpdateKeyTest, IsReadOrFailsLikeAMissingField) {
    const UpdateKeyCase& c = GetParam();
    writeFile("Game.dat", kComplete + c.element);
    GameConfig config;
    EXPECT_EQ(readGameConfig(config), c.result);
    EXPECT_EQ(config.updateKey, c.key);
    // serverAction comes from the six fields ahead of the key, so it is set whatever the key
    // holds.
    EXPECT_EQ(config.serverAction, "act");
    // The caption comes first in every key case; a bad key adds only the same missing-field
    // message as an absent field.
    std::vector<RecordingListener::Entry> expected{{MSG_VERSION_TEXT, "Demo Game v. 1.5"}};
    if (!c.result) expected.push_back({MSG_STATUS, kMissing});
    EXPECT_EQ(recorder.messages(), expected);
}

// Returns the bytes 0, 1, ..., count-1; bytes0To(32) is what kKey32 decodes to.
std::string bytes0To(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(i);
    return bytes;
}
const std::string kKey32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0 to 31

// An absent element is accepted and leaves the key empty. A present one must be base64 of exactly
// 32 bytes with nothing around it, so empty text, non-base64 text, spaces, a shorter or longer key
// and an unclosed element all fail and leave the key empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateKeyTest,
    testing::Values(
        UpdateKeyCase{"Absent", "", true, ""},
        UpdateKeyCase{"Valid", "<updateKey>" + kKey32 + "</updateKey>", true, bytes0To(32)},
        UpdateKeyCase{"Empty", "<updateKey></updateKey>", false, ""},
        UpdateKeyCase{"NotBase64", "<updateKey>not a key!</updateKey>", false, ""},
        UpdateKeyCase{"SpacesAround", "<updateKey> " + kKey32 + " </updateKey>", false, ""},
        UpdateKeyCase{"ShortKey",
                      "<updateKey>AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==</updateKey>", false,
                      ""},
        UpdateKeyCase{"LongKey",
                      "<updateKey>AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g</updateKey>", false,
                      ""},
        UpdateKeyCase{"NotClosed", "<updateKey>" + kKey32, false, ""}),
    [](const testing::TestParamInfo<UpdateKeyCase>& info) { return info.param.name; });

// With no Game.dat the call returns false before config is touched, so the earlier fields survive.
// The load-failure message takes the place of the missing-field one.
TEST_F(GameConfigTest, MissingFileLeavesConfigUnchanged) {
    GameConfig config = kDemo;
    EXPECT_FALSE(readGameConfig(config));
    EXPECT_EQ(config.gameName, "Demo Game");
    EXPECT_EQ(
        recorder.messages(),
        (std::vector<RecordingListener::Entry>{{MSG_STATUS, "Unable to load file: Game.dat"}}));
}

// Game.dat is read only when it is a regular file of reasonable size; anything
// else is refused at once, as if it were missing, and never waited on or read
// without end.
struct GameDatKind {
    const char* name;
    // Creates the Game.dat variant in the working folder before the calls.
    void (*make)();
    // Whether both readGameConfig and writeGameVersion are expected to succeed on it.
    bool readable;
};
void PrintTo(const GameDatKind& c, std::ostream* os) { *os << c.name; }

class GameDatKindTest : public GameConfigTest, public testing::WithParamInterface<GameDatKind> {};

TEST_P(GameDatKindTest, OnlyARegularFileOfReasonableSizeIsRead) {
    GetParam().make();
    GameConfig config;
    EXPECT_EQ(readGameConfig(config), GetParam().readable);
    // writeGameVersion applies the same check, so a refused file posts the load-failure message a
    // second time.
    EXPECT_EQ(writeGameVersion(2.0f), GetParam().readable);
    const std::vector<RecordingListener::Entry> refused{
        {MSG_STATUS, "Unable to load file: Game.dat"},
        {MSG_STATUS, "Unable to load file: Game.dat"}};
    if (GetParam().readable) {
        // For readable kinds only the parsed name is checked; the message list then also holds the
        // caption.
        EXPECT_EQ(config.gameName, "Demo Game");
    } else {
        EXPECT_EQ(recorder.messages(), refused);
    }
}

// A Game.dat of `size` bytes whose padding keeps the elements readable.
void writePaddedGameDat(size_t size) {
    // Pads kComplete with trailing spaces to exactly `size` bytes; `size` must be at least
    // kComplete.size().
    std::ofstream("Game.dat") << kComplete + std::string(size - kComplete.size(), ' ');
}

// The size limit is inclusive: 65536 bytes are read and 65537 are refused. A fifo, a folder and a
// link to /dev/zero are refused without blocking or reading without end, while a link to a regular
// file is followed and read.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameDatKindTest,
    testing::Values(
        GameDatKind{"Fifo", [] { ASSERT_EQ(mkfifo("Game.dat", 0644), 0); }, false},
        GameDatKind{"Folder", [] { ASSERT_EQ(mkdir("Game.dat", 0755), 0); }, false},
        GameDatKind{"LinkToDevZero", [] { ASSERT_EQ(symlink("/dev/zero", "Game.dat"), 0); }, false},
        GameDatKind{"LargerThan64KiB", [] { writePaddedGameDat(64 * 1024 + 1); }, false},
        GameDatKind{"Exactly64KiB", [] { writePaddedGameDat(64 * 1024); }, true},
        GameDatKind{"LinkToARegularFile",
                    [] {
                        // real.dat holds the content, which is then read through the Game.dat
                        // link.
                        std::ofstream("real.dat") << kComplete;
                        ASSERT_EQ(symlink("real.dat", "Game.dat"), 0);
                    },
                    true}),
    [](const testing::TestParamInfo<GameDatKind>& info) { return info.param.name; });

TEST_F(GameConfigTest, CaptionOfAVeryLongGameNameIsCutToItsBuffer) {
    // A 400-character name is longer than the caption can hold.
    writeFile("Game.dat", "<gameId>7</gameId><gameIdCode>c</gameIdCode><gameName>" +
                              std::string(400, 'n') +
                              "</gameName><version>1</version><serverURL>u</serverURL>"
                              "<serverAction>a</serverAction>");
    GameConfig config;
    EXPECT_TRUE(readGameConfig(config));
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The caption keeps only the first 255 characters of the name, so the " v. 1.0" suffix is
    // dropped entirely.
    EXPECT_EQ(messages[0].second, std::string(255, 'n'));
}

TEST_F(GameConfigTest, WriteBackReplacesOnlyTheVersionValue) {
    // The XML declaration also contains version=, and it must stay unchanged, so only the
    // <version> element's value may be rewritten.
    const std::string before =
        "<?xml version=\"1.0\"?>\r\n<game>\r\n<version>1.5</version>\r\n<gameId>7</gameId>\r\n";
    writeFile("Game.dat", before);
    // A non-default mode that must survive the rewrite.
    chmod("Game.dat", 0640);
    EXPECT_TRUE(writeGameVersion(2.0f));
    // 2.0f is written in six-decimal form as 2.000000; everything else, CR LF line ends included,
    // stays byte for byte.
    EXPECT_EQ(readFile("Game.dat"),
              "<?xml version=\"1.0\"?>\r\n<game>\r\n<version>2.000000</version>\r\n"
              "<gameId>7</gameId>\r\n");
    struct stat info;
    ASSERT_EQ(stat("Game.dat", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(recorder.messages().empty());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

// A case where writeGameVersion must return false and leave any existing Game.dat unchanged.
struct WriteFailure {
    const char* name;
    std::string file;  // empty: no Game.dat at all
    std::vector<RecordingListener::Entry> messages;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class WriteGameVersionFailureTest : public GameConfigTest,
                                    public testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteGameVersionFailureTest, LeavesFileUntouched) {
    const WriteFailure& c = GetParam();
    // An empty text means no file is written, so an empty Game.dat is not one of these cases.
    if (!c.file.empty()) writeFile("Game.dat", c.file);
    EXPECT_FALSE(writeGameVersion(3.0f));
    if (!c.file.empty()) {
        EXPECT_EQ(readFile("Game.dat"), c.file);
    }
    EXPECT_EQ(recorder.messages(), c.messages);
}

// With no file the load-failure message is posted. A version tag at the very start of the text, or
// no version tag at all, is reported as an error in the version info.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteGameVersionFailureTest,
    testing::Values(WriteFailure{"NoFile", "", {{MSG_STATUS, "Unable to load file: Game.dat"}}},
                    WriteFailure{"TextStartsWithVersionTag",
                                 "<version>1</version><gameId>7</gameId>",
                                 {{MSG_STATUS, "Error in file: Game.dat error in version info"}}},
                    WriteFailure{"NoVersionTag",
                                 "<game><gameId>7</gameId></game>",
                                 {{MSG_STATUS, "Error in file: Game.dat error in version info"}}}),
    [](const testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

// A read-only Game.dat: the write fails without posting any message, and the content stays as it
// was.
TEST_F(GameConfigTest, WriteBackIntoReadOnlyFileFailsSilently) {
    const std::string text = "<game><version>1</version></game>";
    writeFile("Game.dat", text);
    chmod("Game.dat", 0444);
    EXPECT_FALSE(writeGameVersion(2.0f));
    EXPECT_EQ(readFile("Game.dat"), text);
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(GameConfigTest, WriteBackIntoUnwritableFolderLeavesFileAsItWas) {
    const std::string text = "<game><version>1</version></game>";
    writeFile("sub/Game.dat", text);
    // Works inside sub so that only this folder's permissions are tightened.
    std::filesystem::current_path("sub");
    // Without write permission on the folder, no new file can be made beside Game.dat, though
    // Game.dat itself stays writable.
    chmod(".", 0555);
    {
        PermissionBitsApply asOwner;
        // The expectation below holds only if the permission bits bind the current user, so this
        // must be true.
        EXPECT_TRUE(asOwner.applies());
        EXPECT_FALSE(writeGameVersion(2.0f));
    }
    // Restored before the checks so the folder is writable again.
    chmod(".", 0755);
    // The failed write left Game.dat's text whole, even though the file itself was writable.
    EXPECT_EQ(readFile("Game.dat"), text);
    std::filesystem::current_path("..");
}

}  // namespace
