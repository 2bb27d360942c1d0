// The console updater, run in-process and as the real program, against the
// real local update service on 127.0.0.1 with updates that make-update
// published into its folder, in a temporary installation folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console_fixture.h"
#include "faulty_service.h"
#include "platform/folder_lock.h"
#include "webservice/time_limits.h"

namespace {

using namespace ConsoleTest;

TEST_F(ConsoleUpdaterTest, CleanUpdatesEndCurrentWithALineForEveryMessage) {
    // The arguments are the update's id, the version it starts from, the version it reaches, and
    // the files that change relative to the earlier version.
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}, {"data/new/x.txt", "x"}});
    publishUpdate(2, "1.1", "1.2", {{"game.bin", "game 1.2"}});

    // run with no arguments is the full update mode, carried out in-process.
    const Outcome result = run({});

    // Two updates mean two downloads, and each download reports exactly one progress line at 100%.
    EXPECT_EQ(result.code, ConsoleUpdate::kExitCurrent);
    // Not a terminal: progress comes as lines of their own, each download
    // ending at 100%.
    EXPECT_EQ(std::count(result.progress.begin(), result.progress.end(),
                         "Progress: Downloading 1 of 1 KB (100%)"),
              2);
    // join concatenates the fixture's line groups: the check, each update cycle with its install
    // line, and then the closing current-version lines.
    EXPECT_EQ(result.out, join({kChecking,
                                cycle("1.0", "1.1"),
                                kInstalled,
                                cycle("1.1", "1.2"),
                                kInstalled,
                                current("1.2"),
                                {"Done: 2 updates installed, the installation is current"}}));
    EXPECT_TRUE(result.err.empty());
    EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
    EXPECT_EQ(readFile("data/new/x.txt"), "x");
    EXPECT_EQ(readFile("game.bin"), "game 1.2");
    // Game.dat ends up holding the version reached, written in the six-decimal form, together with
    // the same service address.
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.200000", url()));
}

TEST_F(ConsoleUpdaterTest, NothingToUpdateIsCurrent) {
    // A snapshot of the installation, so the test can show afterwards that a run which found
    // nothing changed nothing either.
    const Files before = installation();
    const Outcome result = run({});
    EXPECT_EQ(result.code, ConsoleUpdate::kExitCurrent);
    EXPECT_EQ(result.out, join({kChecking,
                                current("1.0"),
                                {"Done: no update was needed, the installation is current"}}));
    EXPECT_EQ(installation(), before);
}

TEST_F(ConsoleUpdaterTest, ServiceDownFailsAfterFourChecks) {
    writeFile("Game.dat", gameDat("1.0", "http://127.0.0.1:1/nothing"));
    const Outcome result = run({});
    EXPECT_EQ(result.code, ConsoleUpdate::kExitServiceUnavailable);
    EXPECT_EQ(result.out, join({kChecking,
                                kServiceDown,
                                kServiceDown,
                                kServiceDown,
                                kServiceDown,
                                {"Ready for a new request"}}));
    EXPECT_EQ(result.err,
              Lines{"Failed: the update service could not be reached or gave no usable answer"});
}

struct BrokenGameDat {
    const char* name;
    void (*make)();  // replaces Game.dat
    const char* status;
};
void PrintTo(const BrokenGameDat& c, std::ostream* os) { *os << c.name; }

class BrokenGameDatTest : public ConsoleUpdaterTest,
                          public testing::WithParamInterface<BrokenGameDat> {};

TEST_P(BrokenGameDatTest, FailsWithoutAskingOrChanging) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // Game.dat is removed first so that make can put a FIFO, a folder or a link in its place; the
    // Missing case simply leaves it absent.
    fs::remove("Game.dat");
    GetParam().make();
    const Files before = installation();

    const Outcome result = run({});
    // The check-only mode has to fail on the same Game.dat with the same exit code.
    const Outcome check = run({"--check"});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitGameDatUnreadable);
    EXPECT_NE(std::find(result.out.begin(), result.out.end(), GetParam().status), result.out.end());
    EXPECT_EQ(result.err, Lines{"Failed: Game.dat is missing or broken, so nothing was updated"});
    EXPECT_EQ(check.code, ConsoleUpdate::kExitGameDatUnreadable);
    EXPECT_EQ(installation(), before);
    // The service's error log is never created, so the broken Game.dat was not reported to the
    // service.
    EXPECT_FALSE(fs::exists(servicePath("errors.log")));
}

const char* const kUnableToLoad = "Status: Unable to load file: Game.dat";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenGameDatTest,
    testing::Values(
        BrokenGameDat{"Missing", [] {}, kUnableToLoad},
        BrokenGameDat{"FieldMissing",
                      [] {
                          // Well-formed XML that still lacks one of the fields the updater
                          // requires, which produces a different status line than a file that
                          // cannot be loaded at all.
                          std::ofstream("Game.dat")
                              << ("<game><gameId>7</gameId><gameIdCode>abc</gameIdCode>"
                                  "<gameName>Demo Game</gameName><version>1.0</version>"
                                  "<serverAction>act</serverAction></game>");
                      },
                      "Status: Error in file: Game.dat, Missing data field"},
        // Neither waited on nor read without end.
        BrokenGameDat{"Fifo", [] { ASSERT_EQ(mkfifo("Game.dat", 0644), 0); }, kUnableToLoad},
        BrokenGameDat{"Folder", [] { fs::create_directory("Game.dat"); }, kUnableToLoad},
        BrokenGameDat{"LinkToDevZero", [] { fs::create_symlink("/dev/zero", "Game.dat"); },
                      kUnableToLoad}),
    [](const testing::TestParamInfo<BrokenGameDat>& info) { return info.param.name; });

TEST_F(ConsoleUpdaterTest, FailedInstallationRestoresAndFails) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}, {"saves/new.sav", "new"}});
    // A plain file named saves stands where saves/new.sav needs a folder. Extraction therefore
    // fails midway, and the files already replaced must be rolled back.
    writeFile("saves", "a file where the update needs a folder");
    const Files before = installation();

    const Outcome result = run({});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitInstallationFailed);
    EXPECT_EQ(
        result.out,
        join({kChecking,
              cycle("1.0", "1.1"),
              {"Status: Update failed, previous version restored", "Ready for a new request"}}));
    EXPECT_EQ(result.err, Lines{"Failed: the update could not be installed"});
    EXPECT_EQ(installation(), before);
}

TEST_F(ConsoleUpdaterTest, PackageUnlikeItsAnnouncementFailsTheDownload) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // The announced CRC for update 1 no longer matches the package, so the download fails before
    // Game.dat or any installed file is touched.
    announceWrongPackageCrc("1.txt");
    const Files before = installation();

    const Outcome result = run({});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitDownloadFailed);
    EXPECT_EQ(result.out, join({kChecking,
                                {"Installed version: Demo Game v. 1.0",
                                 "Download started: Updating from version 1.0 to 1.1",
                                 "Status: Error downloading", "Ready for a new request"}}));
    EXPECT_EQ(result.err, Lines{"Failed: the update could not be downloaded"});
    EXPECT_EQ(installation(), before);
}

// A service that stalls or trickles is given up on like one that is down:
// the time limits (shortened here) turn it into the usual failures and exit
// codes, and the installation stays as it was.
struct StalledService {
    const char* name;
    // The name of the service call that the fault applies to; as the cases show, a fault on the
    // check and a fault on the download lead to different exit codes.
    const char* operation;
    ServiceFault fault;
    int code;
    const char* failure;
};
void PrintTo(const StalledService& c, std::ostream* os) { *os << c.name; }

class StalledServiceTest : public ConsoleUpdaterTest,
                           public testing::WithParamInterface<StalledService> {
protected:
    void SetUp() override {
        ConsoleUpdaterTest::SetUp();
        // The shortened limits are set after the base setup and reset before the base teardown, so
        // no later test inherits them.
        WebService::setTimeLimitsForTesting({std::chrono::milliseconds(1000),
                                             std::chrono::milliseconds(2000),
                                             std::chrono::milliseconds(1000), 1024});
    }
    void TearDown() override {
        WebService::resetTimeLimitsForTesting();
        ConsoleUpdaterTest::TearDown();
    }
};

TEST_P(StalledServiceTest, EndsWithTheUsualExitCode) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // Patient far beyond the updater's limits: only the updater ends a call.
    FaultyService stalled(servicePort(), GetParam().operation, GetParam().fault, 60'000);
    // If the faulty service failed to bind, the test stops here rather than blaming the updater
    // for a missing server.
    ASSERT_TRUE(stalled.listening());
    // Game.dat now points the updater at the faulty service instead of the real one.
    writeFile("Game.dat", gameDat("1.0", stalled.url()));
    const Files before = installation();

    const Outcome result = run({});

    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_EQ(result.err, Lines{GetParam().failure});
    EXPECT_EQ(installation(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledServiceTest,
    testing::Values(
        StalledService{"SilentCheck", "isUpdateAvailable", ServiceFault::Silence,
                       ConsoleUpdate::kExitServiceUnavailable,
                       "Failed: the update service could not be reached or gave no usable answer"},
        StalledService{"TricklingCheck", "isUpdateAvailable", ServiceFault::Trickle,
                       ConsoleUpdate::kExitServiceUnavailable,
                       "Failed: the update service could not be reached or gave no usable answer"},
        StalledService{"SilentDownload", "getUpdate", ServiceFault::Silence,
                       ConsoleUpdate::kExitDownloadFailed,
                       "Failed: the update could not be downloaded"},
        StalledService{"TricklingDownload", "getUpdate", ServiceFault::Trickle,
                       ConsoleUpdate::kExitDownloadFailed,
                       "Failed: the update could not be downloaded"}),
    [](const testing::TestParamInfo<StalledService>& info) { return info.param.name; });

// The update lists files that no test machine has room for: refused before
// anything is fetched or written.
TEST_F(ConsoleUpdaterTest, TooLittleDiskSpaceWritesNothingAndExitsSeven) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    const std::string path = servicePath("updates/1.txt");
    std::string info = readFile(path);
    std::string huge;
    // 1000 entries of 4,000,000,000 bytes each ask for 4 TB in total, which the disk check refuses
    // before any download.
    for (int i = 0; i < 1000; ++i)
        huge += "<file><name>huge/" + std::to_string(i) +
                ".bin</name><size>4000000000</size><crc>0</crc></file>\n";
    // The entries go in just before the closing tag, so they are part of the update information.
    info.insert(info.find("</updateInfo>"), huge);
    writeFile(path, info);
    const Files before = installation();

    const Outcome result = run({});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitNoDiskSpace);
    // The refusal is the second-to-last line, followed by the closing line. The size check keeps
    // the index from running below zero.
    ASSERT_GE(result.out.size(), 2u);
    const std::string& refusal = result.out[result.out.size() - 2];
    // rfind starting at position 0 only matches at the start, so this is a prefix test; the rest
    // of the line depends on the machine's free space.
    EXPECT_EQ(refusal.rfind("Error: Not enough disk space: ", 0), 0u) << refusal;
    EXPECT_EQ(result.err, Lines{"Failed: not enough free disk space for the update"});
    EXPECT_EQ(installation(), before);
}

// The launcher would quit for its replacement; the console says so, leaves
// the replacement where the self-update script looks for it, and goes on.
TEST_F(ConsoleUpdaterTest, NewLauncherIsAnnouncedNeverHandedOver) {
    writeFile("launcherData/launcherUpdate.sh", "#!/bin/sh\ntouch script-ran\n");
    // The script is made executable, so the absence of script-ran shows that the updater chose not
    // to run it, not that it was unable to.
    fs::permissions("launcherData/launcherUpdate.sh", fs::perms::owner_all);
    publishUpdate(1, "1.0", "1.1", {{"launcherData/quillfastern.exe", "new launcher"}});
    publishUpdate(2, "1.1", "1.2", {{"readme.txt", "Version 1.2"}});

    const Outcome result = run({});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitCurrent);
    const std::string announcement =
        "New launcher: the update carried a new launcher, left as launcherData/quillfastern.exe "
        "for the "
        "launcher's self-update script (launcherData/launcherUpdate.sh), which the console updater "
        "does not run";
    EXPECT_EQ(result.out,
              join({kChecking,
                    cycle("1.0", "1.1"),
                    kInstalled,
                    {announcement},
                    cycle("1.1", "1.2"),
                    kInstalled,
                    current("1.2"),
                    {"Done: 2 updates installed, the installation is current; a new launcher waits "
                     "in launcherData/quillfastern.exe"}}));
    EXPECT_EQ(readFile("launcherData/quillfastern.exe"), "new launcher");
    EXPECT_EQ(readFile("readme.txt"), "Version 1.2");
    EXPECT_FALSE(fs::exists("script-ran"));
}

struct CheckCase {
    const char* name;
    bool published;
    bool serviceDown;
    int code;
    const char* line;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckOnlyTest : public ConsoleUpdaterTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOnlyTest, AnswersInTheExitCodeAndChangesNothing) {
    if (GetParam().published) publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    if (GetParam().serviceDown) writeFile("Game.dat", gameDat("1.0", "http://127.0.0.1:1/nothing"));
    const Files before = installation();

    const Outcome result = run({"--check"});

    EXPECT_EQ(result.code, GetParam().code);
    // Check results for "current" and "update available" close standard output, and failures close
    // standard error. The assertion keeps back() from being called on an empty list.
    ASSERT_FALSE((result.code == ConsoleUpdate::kExitCurrent ||
                          result.code == ConsoleUpdate::kExitUpdateAvailable
                      ? result.out
                      : result.err)
                     .empty());
    const Lines& closing = result.code == ConsoleUpdate::kExitCurrent ||
                                   result.code == ConsoleUpdate::kExitUpdateAvailable
                               ? result.out
                               : result.err;
    // Only the start of the line is compared, because the update-available line goes on to give
    // the package's details.
    EXPECT_EQ(closing.back().substr(0, std::string(GetParam().line).size()), GetParam().line);
    EXPECT_EQ(installation(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckOnlyTest,
    testing::Values(CheckCase{"NoUpdate", false, false, ConsoleUpdate::kExitCurrent,
                              "No update available"},
                    CheckCase{"UpdateAvailable", true, false, ConsoleUpdate::kExitUpdateAvailable,
                              "Update available: version 1.1 (package update-1.zip, "},
                    CheckCase{"ServiceDown", true, true, ConsoleUpdate::kExitServiceUnavailable,
                              "Failed: the update service could not be reached"}));

TEST_F(ConsoleUpdaterTest, ProgramUpdatesWithItsRealPausesAndWritesTheTimingLog) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});

    // runProgram starts the real executable with this argument string, so the engine's and the
    // notifier's real pauses apply.
    const Outcome result = runProgram("--timing-log timing.txt");

    EXPECT_EQ(result.code, ConsoleUpdate::kExitCurrent);
    // The extraction's own line shows among the message lines.
    EXPECT_NE(std::find(result.out.begin(), result.out.end(), " extracting: readme.txt"),
              result.out.end());
    EXPECT_EQ(result.out.back(), "Done: 1 update installed, the installation is current");
    EXPECT_EQ(readFile("readme.txt"), "Version 1.1");

    std::map<std::string, double> timing;
    for (const std::string& line : splitLines(readFile("timing.txt"))) {
        const size_t blank = line.find(' ');
        // Each timing line is a key, one blank, then a number; the number is read from just after
        // the first blank.
        timing[line.substr(0, blank)] = std::atof(line.c_str() + blank + 1);
    }
    for (const char* key :
         {"run_seconds", "check", "download", "verification", "backup", "extraction", "rollback",
          "cleanup", "engine_pauses", "messages", "message_pauses"})
        EXPECT_EQ(timing.count(key), 1u) << key;
    // The nine messages of one clean cycle and the check after it, and the
    // progress lines (how many depends on time), each followed by the hub's
    // 100 ms.
    const double messages = 9 + result.progress.size();
    EXPECT_EQ(timing["messages"], messages);
    EXPECT_NEAR(timing["message_pauses"], messages * 0.1, 1e-9);
    // The 1 s after "Checking for update" is among the engine's pauses.
    EXPECT_GE(timing["engine_pauses"], 1.0);
}

TEST_F(ConsoleUpdaterTest, ProgramHelpNamesEveryExitCode) {
    const Outcome result = runProgram("--help");
    EXPECT_EQ(result.code, 0);
    std::string text;
    for (const std::string& line : result.out) text += line + "\n";
    // A newline followed by two blanks and the code marks each exit code at the start of its own
    // help line, so a digit elsewhere in the text does not count.
    for (const char* part : {"--check", "--timing-log", "Exit codes:", "\n  0 ", "\n  1 ", "\n  2 ",
                             "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  7 ", "\n  64 ",
                             "self-update script", "never starts the game"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(ConsoleUpdaterTest, ProgramRefusesAnUnknownArgument) {
    const Files before = installation();
    const Outcome result = runProgram("--force");
    EXPECT_EQ(result.code, ConsoleUpdate::kExitUsage);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err, Lines{"brindleshoreUpdate: unknown argument --force (try --help)"});
    EXPECT_EQ(installation(), before);
}

// A launcher or a second updater holds the installation (here a lock taken
// apart from the updater): this one changes nothing and says why.
TEST_F(ConsoleUpdaterTest, AnotherUpdateOfTheInstallationMakesItStayAway) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    const Files before = installation();
    Platform::FolderLock other;
    // The lock is held by the test itself on the installation folder for the whole run; if it
    // could not be taken, the test would prove nothing.
    ASSERT_TRUE(other.tryLock("."));

    const Outcome result = run({});

    EXPECT_EQ(result.code, ConsoleUpdate::kExitBusy);
    EXPECT_EQ(result.out, (Lines{"Status: Another update of this installation is running",
                                 "Ready for a new request"}));
    EXPECT_EQ(result.err, Lines{"Failed: another update of this installation is running"});
    EXPECT_EQ(installation(), before);
}

}  // namespace
