// Whole update runs: the update task against the real local update service,
// with updates published by the real make-update into its folder, applied to
// a temporary installation.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "app/tasks.h"
#include "cycle_messages.h"
#include "update/package_record.h"
#include "update_cycle_fixture.h"

namespace {

namespace fs = std::filesystem;

// Update 1 changes readme.txt and adds two files in new folders, while game.bin is left alone. One
// run must install them, record the version, remove the backup and the stored package, and end on
// a check that finds nothing more.
TEST_F(UpdateCycleTest, CleanUpdateInstallsRecordsCleansUpAndAsksAgain) {
    publishUpdate(1, "1.0", "1.1",
                  {{"readme.txt", "Version 1.1"},
                   {"data/maps/south.map", "south 1.1"},
                   {"data/new/x.txt", "x"}});

    // The task runs to its end before returning, so the checks below see the finished state.
    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
    EXPECT_EQ(readFile("data/maps/south.map"), "south 1.1");
    EXPECT_EQ(readFile("data/new/x.txt"), "x");
    EXPECT_EQ(readFile("game.bin"), "game 1.0");
    // writeSource stamped every published file with publishedTime(), so matching times show the
    // installed file took the publisher's date rather than the moment of extraction.
    EXPECT_EQ(modificationTime("readme.txt"), publishedTime());
    EXPECT_EQ(modificationTime("data/maps/south.map"), publishedTime());
    // Game.dat gets the version with six decimals: the published "1.1" is written as "1.100000",
    // as printf's %f would render it.
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000", url()));
    // The backup folder is named after that same rendered version, so its absence means the backup
    // was removed after the clean install.
    EXPECT_FALSE(fs::exists("Backup_v1.100000"));
    // update-1.zip is the name the service's information gives package 1; the download stores it
    // there and it must be gone afterwards.
    EXPECT_FALSE(fs::exists("update-1.zip"));
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                kInstalled,
                                {{MSG_VERSION_TEXT, "Demo Game v. 1.1"}, {MSG_NO_UPDATE, ""}}}));
    // No line was sent to the service's error log.
    EXPECT_TRUE(reports().empty());
}

// A folder under the backup's name that the launcher did not make would make
// every backup to that version fail: it is kept under another name, and the
// update goes on.
TEST_F(UpdateCycleTest, ForeignBackupFolderIsMovedAsideAndTheUpdateInstalls) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // A player's file sits under the backup's future name before the task starts.
    writeFile("Backup_v1.100000/notes.txt", "a player's notes");

    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000", url()));
    EXPECT_FALSE(fs::exists("Backup_v1.100000"));
    // The folder keeps its contents and gets a "kept-" prefix.
    EXPECT_EQ(readFile("kept-Backup_v1.100000/notes.txt"), "a player's notes");
    // The move-aside status comes before kChecking, so the folder is cleared before the update
    // check begins.
    EXPECT_EQ(messages(),
              join({{{MSG_STATUS,
                      "Backup folder moved aside: Backup_v1.100000 to kept-Backup_v1.100000"}},
                    kChecking,
                    cycle("1.0", "1.1"),
                    kInstalled,
                    {{MSG_VERSION_TEXT, "Demo Game v. 1.1"}, {MSG_NO_UPDATE, ""}}}));
}

// The publisher keeps each file's mode in the package; the installation
// gives it back, as far as the player's umask lets it.
TEST_F(UpdateCycleTest, InstalledFilesTakeThePublishedPermissionBits) {
    // The installed modes are set to the opposite of what is published, so only the update can
    // produce the expected bits.
    ASSERT_EQ(chmod("game.bin", 0644), 0);
    ASSERT_EQ(chmod("readme.txt", 0755), 0);
    // A fixed umask of 022 keeps the results independent of the runner's umask; the old value is
    // restored straight after the task.
    const mode_t savedUmask = umask(022);
    // game.bin is published as 04775, and readme.txt goes from 0755 down to 0644, so the published
    // mode replaces the old one rather than adding bits to it.
    publishUpdate(1, "1.0", "1.1",
                  {{"bin/helper", "#!/bin/sh\n"}, {"game.bin", "game 1.1"}, {"readme.txt", "1.1"}},
                  {{"bin/helper", 0755}, {"game.bin", 04775}, {"readme.txt", 0644}});

    updateTask(nullptr);
    umask(savedUmask);

    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type. A failed stat gives 0, which fails every comparison below.
    const auto modeOf = [](const char* path) {
        struct stat info {};
        return stat(path, &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(readFile("bin/helper"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf("bin/helper"), 0755u);
    // 04775 arrives as 0755: the 04000 bit is not kept, and the umask clears group write (0775 &
    // ~022 = 0755).
    EXPECT_EQ(modeOf("game.bin"), 0755u);
    EXPECT_EQ(modeOf("readme.txt"), 0644u);
}

// Update 2 starts where update 1 ends. One run must apply both in order, so south.map, which only
// 1.1 changed, survives the second step.
TEST_F(UpdateCycleTest, ChainedUpdatesAreAppliedInOneRun) {
    publishUpdate(1, "1.0", "1.1",
                  {{"readme.txt", "Version 1.1"}, {"data/maps/south.map", "south 1.1"}});
    publishUpdate(2, "1.1", "1.2", {{"readme.txt", "Version 1.2"}, {"game.bin", "game 1.2"}});

    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), "Version 1.2");
    EXPECT_EQ(readFile("game.bin"), "game 1.2");
    EXPECT_EQ(readFile("data/maps/south.map"), "south 1.1");
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.200000", url()));
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                kInstalled,
                                cycle("1.1", "1.2"),
                                kInstalled,
                                {{MSG_VERSION_TEXT, "Demo Game v. 1.2"}, {MSG_NO_UPDATE, ""}}}));
    // installation() passes an empty name to tree(), so nothing is left out of the snapshot, and
    // every path is searched for a leftover backup folder from either step.
    const auto after = installation();
    for (const auto& [name, contents] : after)
        EXPECT_EQ(name.find("Backup_v"), std::string::npos) << name;
}

// An extraction that fails midway leaves exactly the old installation, says
// so, and ends the task with the buttons back instead of trying again.
struct MidwayCase {
    // Used only by PrintTo to name the case in test output.
    const char* name;
    bool damage;       // the second file's data are damaged in the package
    bool blockFolder;  // a file stands where the new folder must go
};
// Lets googletest print the parameter by its name instead of its raw bytes.
void PrintTo(const MidwayCase& c, std::ostream* os) { *os << c.name; }

class MidwayFailureTest : public UpdateCycleTest, public testing::WithParamInterface<MidwayCase> {};

TEST_P(MidwayFailureTest, RestoresTheOldFilesAndEndsTheTask) {
    std::string bigGame;
    // This builds 3000 numbers joined by ';', e.g. i = 2 gives 15838 % 10007 = 5831, so game.bin
    // becomes a long entry that does not repeat.
    for (int i = 0; i < 3000; ++i) bigGame += std::to_string(i * 7919 % 10007) + ";";
    // The changes touch an existing file, an existing large file, a new folder and a late folder,
    // so the failure lands after some files are already being replaced.
    publishUpdate(1, "1.0", "1.1",
                  {{"data/maps/north.map", "north 1.1"},
                   {"game.bin", bigGame},
                   {"saves/new.sav", "new"},
                   {"zzz/later.txt", "never reached"}});
    if (GetParam().damage) {
        // The damage is followed by describePackageAgain, which rewrites the size and CRC in the
        // information to fit the damaged package. The download check then passes, and the fault
        // only shows during extraction.
        ASSERT_TRUE(damageEntryData(servicePath("packages/1.zip"), "game.bin"));
        describePackageAgain(1, "1.0");
    }
    // A plain file named "saves" stops the folder saves/ from being created. It is written before
    // the snapshot, so it must still be there afterwards.
    if (GetParam().blockFolder) writeFile("saves", "a file where the folder should be");
    const auto before = installation();

    updateTask(nullptr);

    // Every file and folder, the blocking file included, must be exactly as before: the rollback
    // leaves nothing half-written.
    EXPECT_EQ(installation(), before);
    // There is no kInstalled and no further check: the task ends with the buttons back.
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                {{MSG_STATUS, "Update failed, previous version restored"},
                                 {MSG_ENABLE_BUTTONS, ""}}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MidwayFailureTest,
                         testing::Values(MidwayCase{"CorruptEntry", true, false},
                                         MidwayCase{"TargetCannotBeCreated", false, true}));

struct DownloadMismatch {
    const char* name;
    // True changes the size in the information, false its CRC-32. report is the text the service
    // must receive.
    bool size;  // else the CRC-32
    const char* report;
};
void PrintTo(const DownloadMismatch& c, std::ostream* os) { *os << c.name; }

class DownloadMismatchTest : public UpdateCycleTest,
                             public testing::WithParamInterface<DownloadMismatch> {};

TEST_P(DownloadMismatchTest, WritesNothingAndReportsToTheService) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    const std::string package = readFile(servicePath("packages/1.zip"));
    if (GetParam().size) {
        // Size plus one leaves the CRC right, and crc ^ 1 flips only the lowest bit with the size
        // right, so exactly one check can fail.
        setPackageEntry("1.0", package.size() + 1, crcOf(package));
    } else {
        setPackageEntry("1.0", package.size(), crcOf(package) ^ 1);
    }
    const auto before = installation();
    // What is on disk when the cycle reports the failed download, before it
    // cleans up.
    class PackageWatch : public Listener {
    public:
        void onMessage(Message message) override {
            // This records whether the package exists at the moment the failure is announced. The
            // field starts true, so a run that never posts "Error downloading" also fails the
            // check below.
            if (message.text() == "Error downloading") packageOnDisk = fs::exists("update-1.zip");
        }
        bool packageOnDisk = true;
    } watch;
    // The listener is registered only for this run and removed before watch goes out of scope.
    Notifier::instance()->addListener(&watch);
    updateTask(nullptr);
    Notifier::instance()->removeListener(&watch);

    EXPECT_FALSE(watch.packageOnDisk);
    EXPECT_EQ(installation(), before);
    // Exactly one tab-separated report reaches the service, ending in the mismatch text.
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("1\t1\t") + GetParam().report});
    EXPECT_EQ(messages(), downloadFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadMismatchTest,
    testing::Values(DownloadMismatch{"Size", true, "Update size different from update info"},
                    DownloadMismatch{"Crc", false, "Update crc different from update info"}));

TEST_F(UpdateCycleTest, FileMissingFromThePackageIsReportedAndNothingChanges) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // The inserted entry lands before </updateInfo> and lists a file the zip lacks. The package
    // itself still matches its size and CRC.
    listExtraFile("1.0", "<file><name>data/absent.txt</name><size>3</size><crc>7</crc></file>\n");
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    // The missing name is reported, MSG_ERROR carries empty text, and the install never starts.
    EXPECT_EQ(reports(), std::vector<std::string>{"1\t1\tdata/absent.txt not found in zipfile"});
    EXPECT_EQ(messages(),
              join({kChecking, cycle("1.0", "1.1"), {{MSG_ERROR, ""}, {MSG_ENABLE_BUTTONS, ""}}}));
}

TEST_F(UpdateCycleTest, NewLauncherHandsOverOnlyAfterACleanInstallation) {
    publishUpdate(1, "1.0", "1.1",
                  {{"readme.txt", "Version 1.1"}, {"launcherData/quillfastern.exe", "launcher"}});
    // Update 2 is published but must not be applied: after the launcher's own file changes, the
    // task hands over instead of asking again.
    publishUpdate(2, "1.1", "1.2", {{"readme.txt", "Version 1.2"}});

    updateTask(nullptr);

    EXPECT_EQ(readFile("launcherData/quillfastern.exe"), "launcher");
    // Game.dat records 1.1, the last version actually installed.
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000", url()));
    // The launcher is about to quit: no further cycle starts.
    EXPECT_EQ(
        messages(),
        join(
            {kChecking, cycle("1.0", "1.1"), kInstalled, {{MSG_SELF_UPDATE, ""}, {MSG_EXIT, ""}}}));
}

TEST_F(UpdateCycleTest, NewLauncherInAFailedInstallationDoesNotHandOver) {
    // readme.txt is 5000 bytes and is damaged after publishing. The information is redescribed, so
    // the download passes and extraction fails after the launcher file may already be unpacked.
    publishUpdate(
        1, "1.0", "1.1",
        {{"launcherData/quillfastern.exe", "launcher"}, {"readme.txt", std::string(5000, 'r')}});
    ASSERT_TRUE(damageEntryData(servicePath("packages/1.zip"), "readme.txt"));
    describePackageAgain(1, "1.0");

    updateTask(nullptr);

    // The rollback removes the new launcherData folder, and no MSG_SELF_UPDATE follows.
    EXPECT_FALSE(fs::exists("launcherData"));
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                {{MSG_STATUS, "Update failed, previous version restored"},
                                 {MSG_ENABLE_BUTTONS, ""}}}));
}

TEST_F(UpdateCycleTest, UpdateIdZipIsRefusedAndTheCycleEnds) {
    // The update is published under id 0, and the task must refuse it as a failed download without
    // touching the installation.
    publishUpdate(0, "1.0", "1.1", {{"launcherData/quillfastern.exe", "launcher"}});
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    EXPECT_EQ(messages(), downloadFailed());
}

// The package is stored under the name the service gives it and deleted
// afterwards: a name that is Game.dat or a file of the update is refused.
struct CollidingName {
    const char* name;
    const char* packageName;
};
void PrintTo(const CollidingName& c, std::ostream* os) { *os << c.name; }

class CollidingPackageNameTest : public UpdateCycleTest,
                                 public testing::WithParamInterface<CollidingName> {};

TEST_P(CollidingPackageNameTest, IsRefusedAndDestroysNothing) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // infoPath("1.0") reads updates/1.txt: strtof gives 1 and %G prints it as "1".
    std::string info = readFile(infoPath("1.0"));
    // 12 is the length of "update-1.zip". The replacements differ in case from Game.dat and
    // readme.txt, so the refusal must not depend on case.
    info.replace(info.find("update-1.zip"), 12, GetParam().packageName);
    std::ofstream(infoPath("1.0"), std::ios::binary) << info;
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    // Only the second-last message is pinned: the status that ends the download.
    EXPECT_EQ(messages().at(messages().size() - 2),
              (RecordingListener::Entry{MSG_STATUS, "Error downloading"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CollidingPackageNameTest,
                         testing::Values(CollidingName{"GameDat", "game.DAT"},
                                         CollidingName{"FileOfTheUpdate", "Readme.txt"}));

// A publishing slip offers an update to the version it installs, or to a
// later one: asking again cannot change the answer, so the task ends after
// one check, and nothing is fetched.
struct NotNewer {
    const char* name;
    const char* offered;
};
void PrintTo(const NotNewer& c, std::ostream* os) { *os << c.name; }

class NotNewerVersionTest : public UpdateCycleTest, public testing::WithParamInterface<NotNewer> {};

TEST_P(NotNewerVersionTest, IsRefusedAfterOneCheckWithNothingFetched) {
    const std::string refusal = "Update version not newer than installed";
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    std::string info = readFile(infoPath("1.0"));
    // 22 is the length of "<version>1.1</version>" (9 + 3 + 10).
    info.replace(info.find("<version>1.1</version>"), 22,
                 std::string("<version>") + GetParam().offered + "</version>");
    std::ofstream(infoPath("1.0"), std::ios::binary) << info;
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    EXPECT_EQ(reports(), std::vector<std::string>{"1\t1\t" + refusal});
    // The only service calls are the check and the error report, so no package was requested.
    EXPECT_EQ(calls(), (std::vector<std::string>{"isUpdateAvailable", "setLogError"}));
    EXPECT_EQ(messages(), join({kChecking,
                                {{MSG_VERSION_TEXT, "Demo Game v. 1.0"},
                                 {MSG_ERROR, refusal},
                                 {MSG_ENABLE_BUTTONS, ""}}}));

    // The start-up check only says why, taking no button away.
    recorder.clear();
    updateCheckTask(nullptr);
    EXPECT_EQ(messages(),
              (Messages{{MSG_VERSION_TEXT, "Demo Game v. 1.0"}, {MSG_OFFER_REFUSED, refusal}}));
    EXPECT_EQ(installation(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotNewerVersionTest,
                         testing::Values(NotNewer{"SameVersion", "1.0"},
                                         NotNewer{"LowerVersion", "0.9"},
                                         NotNewer{"SameVersionWrittenOtherwise", "1.00"}));

// A package that a killed cycle left stored is the launcher's own: the next
// task removes it first, and the same update then installs under that name.
// A player's file of that name is never taken for it.
struct StoredBefore {
    const char* name;
    bool recorded;  // the killed cycle's record names it
};
void PrintTo(const StoredBefore& c, std::ostream* os) { *os << c.name; }

class FileOfThePackageNameTest : public UpdateCycleTest,
                                 public testing::WithParamInterface<StoredBefore> {};

TEST_P(FileOfThePackageNameTest, IsRemovedOnlyWhenTheUpdateStoredIt) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    writeFile("update-1.zip", "stored by a killed cycle, or the player's own");
    if (GetParam().recorded) {
        // Marks the file as the update's own stored package, the same way the fixture's publish
        // does.
        ASSERT_TRUE(Update::recordStoredPackage("update-1.zip"));
    }

    updateTask(nullptr);

    if (GetParam().recorded) {
        // The recorded leftover is removed, and the same update installs under that name without
        // any report.
        EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
        EXPECT_FALSE(fs::exists("update-1.zip"));
        EXPECT_TRUE(reports().empty());
    } else {
        // An unrecorded file of that name blocks the update and is left byte for byte as it was.
        EXPECT_EQ(readFile("readme.txt"), "Version 1.0");
        EXPECT_EQ(readFile("update-1.zip"), "stored by a killed cycle, or the player's own");
        EXPECT_EQ(reports(), std::vector<std::string>{
                                 "1\t1\tUpdate package name already used in the installation"});
    }
    // The package record is gone in both cases.
    EXPECT_FALSE(fs::exists(Update::kPackageRecord));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileOfThePackageNameTest,
                         testing::Values(StoredBefore{"LeftByAKilledCycle", true},
                                         StoredBefore{"PlayersFile", false}));

TEST_F(UpdateCycleTest, VersionThatCannotBeRecordedRollsBackAndEndsTheTask) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    // Read-only permissions make writing the new version into Game.dat fail after the files are
    // installed.
    fs::permissions("Game.dat", fs::perms::owner_read | fs::perms::group_read);

    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), "Version 1.0");
    // Game.dat still holds "1.0", not "1.000000", so it was never rewritten.
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.0", url()));
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                {{MSG_STATUS, "Error recording new version"},
                                 {MSG_STATUS, "Update failed, previous version restored"},
                                 {MSG_ENABLE_BUTTONS, ""}}}));
}

TEST_F(UpdateCycleTest, NoUpdateEndsTheTaskAtOnce) {
    updateTask(nullptr);
    EXPECT_EQ(messages(),
              join({kChecking, {{MSG_VERSION_TEXT, "Demo Game v. 1.0"}, {MSG_NO_UPDATE, ""}}}));
}

TEST_F(UpdateCycleTest, MissingGameDatEndsWithNoUpdate) {
    fs::remove("Game.dat");
    // Without Game.dat there is no version or service address; the task posts the load failure and
    // then MSG_NO_UPDATE, not an error.
    updateTask(nullptr);
    EXPECT_EQ(
        messages(),
        join({kChecking, {{MSG_STATUS, "Unable to load file: Game.dat"}, {MSG_NO_UPDATE, ""}}}));
}

struct Unreachable {
    const char* name;
    bool tlsFails;  // else the service's address leads nowhere
};
void PrintTo(const Unreachable& c, std::ostream* os) { *os << c.name; }

class UnreachableTest : public UpdateCycleTest, public testing::WithParamInterface<Unreachable> {};

TEST_P(UnreachableTest, FourFailedChecksEndTheTask) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    if (GetParam().tlsFails) {
        // The switch stays on for the rest of this test; TearDown turns it off.
        WebService::Session::setTlsPreparationFailsForTesting(true);
    } else {
        // Port 1 on the loopback address is where this test expects nothing to answer.
        writeFile("Game.dat", gameDat("1.0", "http://127.0.0.1:1/nothing"));
    }
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    // Both ways of failing give the same sequence of connect failures, and nothing is installed.
    EXPECT_EQ(messages(), fourFailedChecks({MSG_CONNECT_FAILED, ""}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreachableTest,
                         testing::Values(Unreachable{"TlsNotReady", true},
                                         Unreachable{"ServiceDown", false}));

// A second update request while a task runs starts nothing (two tasks would
// race on the same files); the buttons it hid come back at the end.
TEST_F(UpdateCycleTest, SecondRequestWhileATaskRunsStartsNoSecondTask) {
    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    class RequestAgain : public Listener {
    public:
        void onMessage(Message message) override {
            // This runs inside the first task's notification, so the second request arrives while
            // the first task is mid-download.
            if (message.code() == MSG_DOWNLOAD_STARTED) updateTask(nullptr);  // returns at once
        }
    } requestAgain;
    Notifier::instance()->addListener(&requestAgain);
    updateTask(nullptr);
    Notifier::instance()->removeListener(&requestAgain);

    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000", url()));
    // The trailing MSG_ENABLE_BUTTONS is the one extra message compared with a clean run; it comes
    // from the refused second request.
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                kInstalled,
                                {{MSG_VERSION_TEXT, "Demo Game v. 1.1"},
                                 {MSG_NO_UPDATE, ""},
                                 {MSG_ENABLE_BUTTONS, ""}}}));

    // Once it has ended, a new request runs normally.
    recorder.clear();
    // The guard is released at the end, so this request checks again and finds 1.1 current.
    updateTask(nullptr);
    EXPECT_EQ(messages(),
              join({kChecking, {{MSG_VERSION_TEXT, "Demo Game v. 1.1"}, {MSG_NO_UPDATE, ""}}}));
}

TEST_F(UpdateCycleTest, QuietCheckOnlyAnnouncesAnUpdate) {
    updateCheckTask(nullptr);
    // With nothing published, the quiet check posts only the version text.
    EXPECT_EQ(messages(), (Messages{{MSG_VERSION_TEXT, "Demo Game v. 1.0"}}));

    publishUpdate(1, "1.0", "1.1", {{"readme.txt", "Version 1.1"}});
    recorder.clear();
    updateCheckTask(nullptr);
    EXPECT_EQ(messages(),
              (Messages{{MSG_VERSION_TEXT, "Demo Game v. 1.0"}, {MSG_UPDATE_AVAILABLE, ""}}));
    // The quiet check announces the update without installing it.
    EXPECT_EQ(readFile("readme.txt"), "Version 1.0");
}

TEST_F(UpdateCycleTest, QuietCheckSaysWhyItRefusesAnUnreadableOffer) {
    fs::create_directories(servicePath("updates"));
    // The information file exists but holds no fields; the check must refuse it and change
    // nothing.
    std::ofstream(infoPath("1.0"), std::ios::binary) << "no update information at all";
    const auto before = installation();
    updateCheckTask(nullptr);
    EXPECT_EQ(messages(), (Messages{{MSG_VERSION_TEXT, "Demo Game v. 1.0"},
                                    {MSG_OFFER_REFUSED, "Update information unreadable"}}));
    EXPECT_EQ(installation(), before);
}

TEST_F(UpdateCycleTest, EmptyPackageIsStoredAsAnEmptyFile) {
    fs::create_directories(servicePath("updates"));
    // The information is written by hand: package 5, named empty.zip, with size 0 and CRC 0, which
    // is the CRC-32 of empty input.
    std::ofstream(infoPath("1.0"), std::ios::binary)
        << "<idUpdate>5</idUpdate><version>1.1</version><name>empty.zip</name><size>0</"
           "size><crc>0</crc>"
           "<file><name>readme.txt</name><size>1</size><crc>0</crc></file>";
    fs::create_directories(servicePath("packages"));
    // Opening the stream without writing leaves a zero-byte package on the service.
    std::ofstream(servicePath("packages/5.zip"), std::ios::binary);
    // A fresh Updater is driven step by step instead of through updateTask, so each result can be
    // checked on its own.
    updater = std::make_unique<Update::Updater>();
    ASSERT_EQ(updater->checkForUpdate(), Update::kUpdateAvailable);
    EXPECT_EQ(updater->downloadUpdate(), Update::kDownloadStored);
    // A zero-length download still creates its file, so later steps find the package where the
    // information names it.
    EXPECT_TRUE(fs::exists("empty.zip"));
    EXPECT_EQ(fs::file_size("empty.zip"), 0u);
}

}  // namespace
