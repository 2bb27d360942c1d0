// Backup, installation and rollback on real files in a temporary installation.
#include <sys/stat.h>

#include <atomic>
#include <ctime>

#include "platform/write_seam.h"
#include "support/file_times.h"
#include "support/permission_bits.h"
#include "update/parallel_extraction.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using Update::ManifestEntry;

// Status text posted once a failed installation has been rolled back; the extraction-failure cases
// expect it as the only message, and the version-recording case expects it after its own error.
const std::string kRolledBack = "Update failed, previous version restored";

// The local time a freshly extracted file's modification time must equal; the clean installation
// checks it on data/new/south.map, so extraction has to set file times rather than keep the time
// of writing.
time_t entryDateSeconds() { return localTime(2021, 6, 15, 13, 45, 30); }

// Builds 4000 pieces of seed followed by i * 7919 % 10007, which gives a long text that does not
// simply repeat; for i = 2 the piece is seed + "5831", since 15838 - 10007 = 5831.
std::string bigText(const std::string& seed) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += seed + std::to_string(i * 7919 % 10007);
    return text;
}

class InstallationTest : public UpdateFixture {
protected:
    // Every test in this suite starts from these three old files on top of the fixture's
    // installation, so snapshots taken with tree() include them and any rollback must bring them
    // back byte for byte.
    void SetUp() override {
        UpdateFixture::SetUp();
        writeFile("readme.txt", "old readme");
        writeFile("data/maps/north.map", "old north map");
        writeFile("game.bin", "old game");
    }

    // Lists the manifest names in order, so a test can see where backupFiles inserted its folder
    // entries relative to the published files.
    std::vector<std::string> manifestNames() const {
        std::vector<std::string> names;
        for (const auto& entry : updater->manifest) names.push_back(entry->name);
        return names;
    }
};

TEST_F(InstallationTest, CleanInstallationReplacesAddsRecordsAndRemovesTheBackup) {
    publish({{"readme.txt", "new readme"},
             {"data/maps/north.map", "new north map"},
             {"data/new/south.map", "a new map"}});

    EXPECT_EQ(updater->installUpdate(), Update::kInstalled);

    EXPECT_EQ(readFile("readme.txt"), "new readme");
    EXPECT_EQ(readFile("data/maps/north.map"), "new north map");
    EXPECT_EQ(readFile("data/new/south.map"), "a new map");
    EXPECT_EQ(readFile("game.bin"), "old game");
    struct stat info {};
    stat("data/new/south.map", &info);
    // Extraction stamps the entry's date on the file, so its modification time is that date and
    // not the moment it was written.
    EXPECT_EQ(info.st_mtime, entryDateSeconds());
    // The new version is recorded in Game.dat with six decimals, the same form the backup folder's
    // name uses.
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000"));
    // A clean installation leaves no backup behind: Backup_v1.100000 is named after the published
    // version and removed once the version is recorded.
    EXPECT_FALSE(fs::exists("Backup_v1.100000"));
    EXPECT_FALSE(fs::exists(kPackage)) << "deleted before the marker, so a crash cannot leave it";
    EXPECT_TRUE(messages().empty());
}

// The backup records the folders it creates in creation order, before the
// entry whose copy needed them, and removes them innermost first.
TEST_F(InstallationTest, BackupRecordsItsFoldersAndRemovesThemInReverse) {
    writeFile("data/maps/a.map", "old a");
    publish({{"data/maps/a.map", "new a"}, {"fresh.txt", "fresh"}}, "1.25");

    // The published version 1.25 gives the folder name Backup_v1.250000/, and the manifest gets
    // the backup folder and its two subfolders ahead of the published entries, outermost first.
    ASSERT_TRUE(updater->backupFiles());
    EXPECT_EQ(updater->backupFolder, "Backup_v1.250000/");
    EXPECT_EQ(manifestNames(), (std::vector<std::string>{
                                   "Backup_v1.250000/", "Backup_v1.250000/data/",
                                   "Backup_v1.250000/data/maps/", "data/maps/a.map", "fresh.txt"}));
    // Index 3 is data/maps/a.map, the first published entry after the three folder entries.
    const ManifestEntry& backedUp = *std::next(updater->manifest.begin(), 3)->get();
    EXPECT_TRUE(backedUp.hasBackup);
    EXPECT_EQ(backedUp.size, 5u);
    EXPECT_EQ(backedUp.crc, 0u) << "a link is the old file itself: nothing to compare";
    // The backup copy is a hard link, so it and the installed file are the same file on disk; that
    // is why no CRC is taken.
    EXPECT_TRUE(fs::equivalent("Backup_v1.250000/data/maps/a.map", "data/maps/a.map"));
    // fresh.txt had no old file, so it has nothing to restore and the rollback has to delete it
    // instead.
    EXPECT_FALSE(updater->manifest.back()->hasBackup);
    EXPECT_EQ(readFile("Backup_v1.250000/data/maps/a.map"), "old a");

    // Removing the backup unlinks the backup's name and deletes the three recorded folders
    // innermost first; the installed file survives because only one of its two names goes.
    EXPECT_TRUE(updater->removeBackup(false));
    EXPECT_FALSE(fs::exists("Backup_v1.250000"));
    EXPECT_EQ(readFile("data/maps/a.map"), "old a");
}

// A backup folder that is already there may hold the only copies of the old
// files (an attempt that could not be put right): it is never written over.
TEST_F(InstallationTest, LeftoverBackupFolderIsNeverWrittenOver) {
    // A folder under the exact name this update's backup would take.
    writeFile("Backup_v1.100000/readme.txt", "the only old copy");
    const auto before = tree();
    publish({{"readme.txt", "new readme"}});

    // The installation stops before extracting anything, so neither the leftover folder nor the
    // installed files change, and a status message says the backup could not be made.
    EXPECT_EQ(updater->installUpdate(), Update::kInstallNotStarted);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{
                              {MSG_STATUS, "Could not backup files before update"}}));
}

// Extraction stops at the failing entry; the rollback brings every old file
// back, removes the new ones (extracted or not) and every folder they needed.
struct FailureCase {
    const char* name;
    std::function<void()> prepare;  // makes the second entry fail
    std::vector<ZipEntry> entries;
};
// Google Test prints a parameter through PrintTo, so failures show the case name instead of a byte
// dump of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExtractionFailureTest : public InstallationTest,
                              public testing::WithParamInterface<FailureCase> {};

// Each case breaks one entry after good ones have already been extracted; the tree taken before
// publishing must be matched exactly afterwards.
TEST_P(ExtractionFailureTest, RollsBackToExactlyTheOldInstallation) {
    GetParam().prepare();
    const auto before = tree();
    publish(GetParam().entries);
    // Only CorruptEntry damages the package, after publishing, so its game.bin is already corrupt
    // inside the package the installation opens.
    if (std::string(GetParam().name) == "CorruptEntry") {
        ASSERT_TRUE(damageEntryData(kPackage, "game.bin"));
    }

    EXPECT_EQ(updater->installUpdate(), Update::kInstallRolledBack);

    EXPECT_EQ(tree(), before);
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{{MSG_STATUS, kRolledBack}}));
}

// readme.txt and data/extra/new.txt install first, game.bin fails, and data/later/never.txt is
// never reached, so the rollback has to handle both an extracted new file and a listed one that
// never appeared.
const std::vector<ZipEntry> kFirstGoodThenGame = {{"readme.txt", "new readme"},
                                                  {"data/extra/new.txt", "new"},
                                                  {"game.bin", bigText("game")},
                                                  {"data/later/never.txt", "never extracted"}};

// FolderIsAFile puts a plain file named saves where saves/slot1 needs a folder; StreamEndsEarly
// makes game.bin's data stop short of the length its entry announces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionFailureTest,
    testing::Values(FailureCase{"CorruptEntry", [] {}, kFirstGoodThenGame},
                    FailureCase{"FolderIsAFile",
                                [] { std::ofstream("saves") << "a file where a folder should be"; },
                                {{"readme.txt", "new readme"},
                                 {"data/extra/new.txt", "new"},
                                 {"saves/slot1", "x"},
                                 {"later.txt", "never"}}},
                    FailureCase{"StreamEndsEarly", [] {},
                                [] {
                                    std::vector<ZipEntry> entries = kFirstGoodThenGame;
                                    entries[2].announceOther = true;
                                    entries[2].announced = entries[2].data;
                                    entries[2].data = entries[2].data.substr(0, 100);
                                    return entries;
                                }()}));

// A read-only file in a writable folder is replaced by a rename like any
// other, and the new file keeps the old one's bits.
TEST_F(InstallationTest, ReadOnlyInstalledFileIsReplacedAndStaysReadOnly) {
    // Owner-read only: the old file cannot be written, but its folder stays writable, so a rename
    // can still replace it.
    fs::permissions("game.bin", fs::perms::owner_read, fs::perm_options::replace);
    publish({{"readme.txt", "new readme"}, {"game.bin", "new game"}});
    PermissionBitsApply asOwner;
    // The test stops where the guard reports that permission bits do not hold, since a read-only
    // file would otherwise prove nothing.
    ASSERT_TRUE(asOwner.applies());
    EXPECT_EQ(updater->installUpdate(), Update::kInstalled);
    EXPECT_EQ(readFile("game.bin"), "new game");
    // The replacement's bits equal the old file's exactly, owner_read and nothing else.
    EXPECT_EQ(fs::status("game.bin").permissions(), fs::perms::owner_read);
}

// The extraction replaced readme.txt and was cut off in game.bin's
// temporary file.
TEST_F(InstallationTest, RollbackRenamesReplacedFilesBackAndLeavesUntouchedOnes) {
    // The mid-extraction state is built by hand: readme.txt already replaced by a new file, and
    // game.bin reached only as a partial temporary file beside it.
    publish({{"readme.txt", "new readme"}, {"game.bin", "new game"}});
    ASSERT_TRUE(updater->backupFiles());
    fs::remove("readme.txt");
    writeFile("readme.txt", "new readme");
    writeFile("game.bin.extracting", "new ga");
    // The clock count serves only for an equality check: a rollback that rewrote game.bin would
    // change it.
    const time_t untouched = fs::last_write_time("game.bin").time_since_epoch().count();

    // The replaced file is renamed back, the untouched one keeps its time, and the temporary file,
    // the backup folder and the package all go.
    EXPECT_TRUE(updater->restoreBackup());
    EXPECT_EQ(readFile("readme.txt"), "old readme");
    EXPECT_EQ(fs::last_write_time("game.bin").time_since_epoch().count(), untouched);
    EXPECT_FALSE(fs::exists("game.bin.extracting"));
    EXPECT_FALSE(fs::exists("Backup_v1.100000"));
    EXPECT_FALSE(fs::exists(kPackage));
}

TEST_F(InstallationTest, RollbackThatCannotRestoreSaysSoAndKeepsTheBackup) {
    publish({{"readme.txt", "new readme"}});
    ASSERT_TRUE(updater->backupFiles());
    fs::remove("readme.txt");
    // A folder now holds the name the old readme.txt must go back to, so the rename back fails.
    fs::create_directory("readme.txt");  // nothing can be written there now

    EXPECT_FALSE(updater->restoreBackup());
    EXPECT_EQ(messages(),
              (std::vector<RecordingListener::Entry>{{MSG_STATUS, "Error in RollBack"}}));
    // After a failed restore the backup copy is the only old readme.txt, so it stays.
    EXPECT_EQ(readFile("Backup_v1.100000/readme.txt"), "old readme");
}

TEST_F(InstallationTest, BackupThatFailsInstallsNothing) {
    fs::remove("game.bin");
    // A folder under the name of a listed file makes its backup copy fail partway through the
    // backup.
    fs::create_directory("game.bin");  // cannot be copied as a file
    const auto before = tree();
    publish({{"readme.txt", "new readme"}, {"game.bin", "new game"}});

    EXPECT_EQ(updater->installUpdate(), Update::kInstallNotStarted);
    // The per-file error comes first and the overall backup error second; the copies already made
    // are undone with their folder.
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{
                              {MSG_STATUS, "Error could not backup file"},
                              {MSG_STATUS, "Could not backup files before update"}}));
    // The copies made so far are gone again with their folder.
    EXPECT_EQ(tree(), before);
}

// A backup copy that is cut short (here by a full disk) would restore a
// truncated file; it must fail the backup instead.
TEST_F(InstallationTest, BackupCopyCutShortFailsTheBackup) {
    // A cut-short copy must count as a failed backup, since restoring it would put a truncated
    // file in place.
    const auto before = tree();
    publish({{"readme.txt", "new readme"}});
    // The first write is the backup folder's marker, the second the copy.
    static std::atomic<int> writes;
    writes = 0;
    // The hook fails only the second write, which is the copy of readme.txt.
    Platform::setWriteHookForTesting([] { return ++writes != 2; });

    EXPECT_EQ(updater->installUpdate(), Update::kInstallNotStarted);
    // Cleared before the checks, so no later write goes through the hook.
    Platform::setWriteHookForTesting(nullptr);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(messages().front(),
              (RecordingListener::Entry{MSG_STATUS, "Error could not backup file"}));
}

// Game.dat keeps naming the old version, so the old files go back with it.
TEST_F(InstallationTest, VersionThatCannotBeRecordedRollsBack) {
    // Game.dat loses owner write, so the new version cannot be written after extraction has
    // already succeeded.
    fs::permissions("Game.dat", fs::perms::owner_read | fs::perms::group_read);
    const auto before = tree();
    publish({{"readme.txt", "new readme"}, {"extra/new.txt", "new file"}});

    // Both the replaced file and the added extra/new.txt must go again, so the installed files
    // never get ahead of the version Game.dat names.
    EXPECT_EQ(updater->installUpdate(), Update::kInstallRolledBack);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(messages(),
              (std::vector<RecordingListener::Entry>{{MSG_STATUS, "Error recording new version"},
                                                     {MSG_STATUS, kRolledBack}}));
}

TEST_F(InstallationTest, BackupThatCannotBeRemovedIsReportedAfterRecording) {
    publish({{"data/maps/north.map", "new north map"}});
    ASSERT_TRUE(updater->backupFiles());
    // A file the backup did not make keeps data/maps inside the backup folder from being deleted.
    writeFile("Backup_v1.100000/data/maps/stray.txt", "keeps the folder");
    // removeBackup then fails, and the stray file is not removed to make the folder empty.
    EXPECT_FALSE(updater->removeBackup(false));
    EXPECT_EQ(readFile("Backup_v1.100000/data/maps/stray.txt"), "keeps the folder");
}

struct PackageFault {
    const char* name;
    // packed is what the zip holds, listing is what the update info says it holds, and result is
    // the code installUpdate must return.
    std::vector<ZipEntry> packed;
    std::vector<PublishedFile> listing;
    int result;
};
void PrintTo(const PackageFault& c, std::ostream* os) { *os << c.name; }

class PackageFaultTest : public InstallationTest,
                         public testing::WithParamInterface<PackageFault> {};

// Every fault is caught before anything is backed up, and it is reported as one MSG_ERROR with
// empty text.
TEST_P(PackageFaultTest, ChangesNothingAndPostsAnError) {
    const auto before = tree();
    publish(GetParam().packed, "1.1", GetParam().listing);
    EXPECT_EQ(updater->installUpdate(), GetParam().result);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{{MSG_ERROR, ""}}));
}

const ZipEntry kNewReadme{"readme.txt", "new readme"};
const ZipEntry kNewGame{"game.bin", "new game"};

// BackslashInPackage gives the same code as MissingFile, so a name with backslashes is not matched
// to the listed name with slashes; MissingThenWrongSize lists the missing file first yet gets
// WrongCrc's code, not MissingFile's.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageFaultTest,
    testing::Values(
        PackageFault{
            "MissingFile", {kNewReadme}, {listed(kNewReadme), {"data/absent.txt", 3, 0}}, 55},
        PackageFault{"BackslashInPackage",
                     {{"data\\maps\\north.map", "new"}},
                     {{"data/maps/north.map", 3, static_cast<uint32_t>(crcOf("new"))}},
                     55},
        PackageFault{
            "WrongCrc", {kNewReadme, kNewGame}, {listed(kNewReadme), {"game.bin", 8, 12345}}, 57},
        PackageFault{
            "MissingThenWrongSize",
            {kNewReadme, kNewGame},
            {{"absent.txt", 1, 0}, {"game.bin", 9, static_cast<uint32_t>(crcOf("new game"))}},
            57}));

TEST_F(InstallationTest, PackageThatIsNoZipInstallsNothingAndPostsNothing) {
    publish({{"readme.txt", "new readme"}});
    // Writing over the published package leaves something that is not a zip archive where the
    // package should be.
    writeFile(kPackage, "not a zip archive");
    const auto before = tree("");
    // No file is touched and no message is posted; only the return code tells the caller.
    EXPECT_EQ(updater->installUpdate(), Update::kPackageUnavailable);
    EXPECT_EQ(tree(""), before);
    EXPECT_TRUE(messages().empty());
}

// A package made where letter case does not matter still updates the file the
// manifest names, and the rollback finds it under the same name.
TEST_F(InstallationTest, PackageNameInOtherCaseInstallsUnderTheManifestName) {
    // The installed file, the zip entry and the listing differ only in letter case; on a
    // case-sensitive file system these are different paths.
    writeFile("Data/Readme.TXT", "old");
    ASSERT_TRUE(writeZip(kPackage, {{"data/readme.txt", "new"}}));
    const std::string package = readFile(kPackage);
    // The update info is written by hand so that the listing can use Data/Readme.TXT while the zip
    // holds data/readme.txt; the package line carries the zip's real size and CRC.
    ASSERT_EQ(updater->readUpdateInfo(
                  updateInfoText(7, "1.1",
                                 {kPackage, static_cast<uint32_t>(package.size()),
                                  static_cast<uint32_t>(crcOf(package))},
                                 {{"Data/Readme.TXT", 3, static_cast<uint32_t>(crcOf("new"))}})),
              Update::kUpdateInfoRead);
    EXPECT_EQ(updater->installUpdate(), Update::kInstalled);
    EXPECT_EQ(readFile("Data/Readme.TXT"), "new");
    // No second file is created under the package's own spelling.
    EXPECT_FALSE(fs::exists("data/readme.txt"));
}

TEST_F(InstallationTest, NoInstallationBeginsWhileTheLauncherIsEnding) {
    publish({{"readme.txt", "new readme"}});
    const auto before = tree();
    bool ran = false;
    // The call also leaves the guard closed, so the installation that follows does not start.
    EXPECT_TRUE(Update::InstallationGuard::whenIdle([&] { ran = true; }));
    EXPECT_FALSE(ran);  // nothing to wait for: the caller goes ahead itself
    EXPECT_EQ(updater->installUpdate(), Update::kInstallNotStarted);
    EXPECT_EQ(tree(), before);
}

// A game start or exit asked for while files are being replaced waits until
// the installation is over; here it is asked from the rollback's own notice.
TEST_F(InstallationTest, ExitAskedDuringAnInstallationWaitsForItsEnd) {
    // On each status message, asks for a callback once installation is idle; the callback records
    // whether an installation was still running and snapshots the tree.
    class ExitOnStatus : public Listener {
    public:
        void onMessage(Message message) override {
            if (message.code() != MSG_STATUS) return;
            ranAtOnce = Update::InstallationGuard::whenIdle([this] {
                installingWhenRun = Update::InstallationGuard::inProgress();
                snapshot = UpdateFixture::tree();
            });
        }
        // Both flags start true, so a listener that is never called, or a callback that never
        // runs, fails the checks below.
        bool ranAtOnce = true;
        bool installingWhenRun = true;
        std::map<std::string, std::string> snapshot;
    } exitOnStatus;
    Notifier::instance()->addListener(&exitOnStatus);

    const auto before = tree();
    publish(kFirstGoodThenGame);
    // The damaged game.bin makes the installation roll back, and the rollback's status message
    // triggers the listener.
    ASSERT_TRUE(damageEntryData(kPackage, "game.bin"));
    EXPECT_EQ(updater->installUpdate(), Update::kInstallRolledBack);
    Notifier::instance()->removeListener(&exitOnStatus);

    // The callback was deferred; it ran only after the rollback had finished, and it saw exactly
    // the old installation.
    EXPECT_FALSE(exitOnStatus.ranAtOnce);
    EXPECT_FALSE(exitOnStatus.installingWhenRun);
    EXPECT_EQ(exitOnStatus.snapshot, before);
}

TEST_F(InstallationTest, LauncherReplacementIsFoundIgnoringCaseButNotWithBackslashes) {
    // The published name differs in case from the launcher's path, yet it is still found as a
    // launcher update.
    publish({{"readme.txt", "x"}, {"LAUNCHERDATA/QuillFastern.EXE", "new launcher"}});
    EXPECT_TRUE(updater->hasLauncherUpdate());

    // A separate updater is filled by hand with a backslash name and a folder entry; neither
    // counts as the launcher's file.
    auto other = std::make_unique<Update::Updater>();
    other->manifest.push_back(
        std::make_unique<ManifestEntry>("launcherData\\quillfastern.exe", 1, 0, true, true));
    other->manifest.push_back(std::make_unique<ManifestEntry>("launcherData/", 0, 0, false, false));
    EXPECT_FALSE(other->hasLauncherUpdate());
}

// --- Extraction on several threads -------------------------------------------

struct Threads {
    const char* name;
    bool damaged;  // an entry in the middle fails its CRC-32
};
void PrintTo(const Threads& c, std::ostream* os) { *os << c.name; }

class ParallelExtractionTest : public InstallationTest,
                               public testing::WithParamInterface<Threads> {
protected:
    // Sets the worker count back to 0 so that later tests do not inherit the last one set.
    void TearDown() override {
        Update::setExtractionWorkersForTesting(0);
        InstallationTest::TearDown();
    }

    // Everything one run produces: the return code, the resulting tree, the captured standard
    // output and the posted messages.
    struct Result {
        int installed;
        FolderSnapshot tree;
        std::string output;
        std::vector<RecordingListener::Entry> posted;
    };

    // Installs the same update in a fresh copy of the installation with
    // `workers` threads.
    Result installWith(size_t workers, const std::string& folder) {
        // Each run gets its own copy of the installation, so the serial and the parallel run start
        // from the same files.
        fs::create_directory(folder);
        for (const char* name : {"Game.dat", "readme.txt", "game.bin"})
            fs::copy_file(name, folder + "/" + name);
        fs::create_directories(folder + "/data/maps");
        fs::copy_file("data/maps/north.map", folder + "/data/maps/north.map");
        const fs::path home = fs::current_path();
        fs::current_path(folder);
        std::vector<ZipEntry> entries;
        // Entry i goes to data/set(i % 5); for example, file17 lands in data/set2, the entry
        // damaged when the case asks for it.
        for (int i = 0; i < 40; ++i)
            entries.push_back({"data/set" + std::to_string(i % 5) + "/file" + std::to_string(i),
                               bigText("entry " + std::to_string(i))});
        entries.push_back({"readme.txt", "new readme"});
        updater = std::make_unique<Update::Updater>();
        publish(entries);
        if (GetParam().damaged) {
            EXPECT_TRUE(damageEntryData(kPackage, "data/set2/file17"));
        }
        // Messages from setting up are dropped, so posted holds only what this installation posts.
        recorder.clear();
        Update::setExtractionWorkersForTesting(workers);
        testing::internal::CaptureStdout();
        Result result;
        result.installed = updater->installUpdate();
        result.output = testing::internal::GetCapturedStdout();
        result.tree = tree();
        result.posted = messages();
        fs::current_path(home);
        return result;
    }
};

TEST_P(ParallelExtractionTest, GivesTheSameTreeAndLinesAsOneThread) {
    const Result serial = installWith(1, "serial");
    const Result parallel = installWith(4, "parallel");

    EXPECT_EQ(parallel.installed, serial.installed);
    EXPECT_EQ(serial.installed,
              GetParam().damaged ? Update::kInstallRolledBack : Update::kInstalled);
    // Tree, printed lines and messages must match the single-thread run exactly, so workers must
    // not reorder output or leave different files.
    EXPECT_EQ(parallel.tree, serial.tree);
    EXPECT_EQ(parallel.output, serial.output);
    EXPECT_EQ(parallel.posted, serial.posted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelExtractionTest,
                         testing::Values(Threads{"AllGood", false}, Threads{"OneDamaged", true}));

}  // namespace
