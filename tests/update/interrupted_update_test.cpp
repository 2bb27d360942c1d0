// What an update cut off by a crash leaves behind, put right by the next
// update task: the marker's format, an installation recorded but not cleaned
// up, backup folders that are not ours, a restore that fails, and the
// installation's lock. (The console updater killed at every write of a real
// installation is in tests/console/crash_recovery_test.cpp.)
#include "update/interrupted_update.h"

#include <fstream>

#include "app/tasks.h"
#include "files/game_config.h"
#include "platform/folder_lock.h"
#include "update/full_update.h"
#include "update/install_marker.h"
#include "update/package_record.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using Update::InstallMarker;
using Update::MarkerPhase;
using Update::Recovery;

const std::string kBackup = "Backup_v1.100000";
const std::string kRestored = "Previous update was interrupted, installation restored";
const RecordingListener::Entry kLeftAlone{MSG_STATUS, "Backup folder left alone: " + kBackup};

// The cases below prepare the folder outside the fixture's own members.
void put(const std::string& path, const std::string& contents) {
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Builds a complete format-2 marker in the install phase, replacing version 1, with the backup and
// its folder line filled in; the caller's lines go before end, so markerText("") ends in "folder
// Backup_v1.100000/\nend\n".
std::string markerText(const std::string& lines) {
    return "install-marker 2\nphase install\nreplaces 1\nbackup " + kBackup +
           "/\npackage update-7.zip\nfolder " + kBackup + "/\n" + lines + "end\n";
}

// Names with a space, a backslash, a line break, a carriage return and a byte above 0x7F must come
// back unchanged, as must the largest 32-bit CRC, 4294967295.
TEST(InstallMarkerTest, NamesOfAnyBytesSurviveTheRoundTrip) {
    Update::UpdateManifest manifest;
    manifest.push_back(std::make_unique<Update::ManifestEntry>(kBackup + "/", 0, 0, false, false));
    // Each literal is copied into a std::string, so the embedded line-break bytes are kept as part
    // of the name.
    for (const std::string name :
         {"plain.txt", "with space/and\\back slash", "line\nbreak\rreturn", "caf\xE9"})
        manifest.push_back(
            std::make_unique<Update::ManifestEntry>(name, 12, 4294967295u, true, true));
    const std::string backup = kBackup + "/";
    const std::string package = "update-7.zip";
    const std::vector<std::string> created = {"new", "new/deep"};
    // The marker is written in the Recorded phase with replaced version 1.1 and two created
    // folders; all of it must parse back field by field.
    const std::string text = Update::formatInstallMarker(
        MarkerPhase::Recorded, {1.1f, backup, package, manifest, created});

    InstallMarker read;
    ASSERT_TRUE(Update::parseInstallMarker(text, read));
    EXPECT_EQ(read.phase, MarkerPhase::Recorded);
    EXPECT_EQ(read.replacedVersion, 1.1f);
    EXPECT_EQ(read.backupFolder, kBackup + "/");
    EXPECT_EQ(read.packageName, "update-7.zip");
    EXPECT_EQ(read.createdFolders, (std::vector<std::string>{"new", "new/deep"}));
    ASSERT_EQ(read.manifest.size(), manifest.size());
    // Both manifests must also keep the same order, since the loop pairs their entries by
    // position.
    for (auto a = manifest.begin(), b = read.manifest.begin(); a != manifest.end(); ++a, ++b) {
        EXPECT_EQ((*b)->name, (*a)->name);
        EXPECT_EQ((*b)->size, (*a)->size);
        EXPECT_EQ((*b)->crc, (*a)->crc);
        EXPECT_EQ((*b)->hasBackup, (*a)->hasBackup);
        EXPECT_EQ((*b)->isFile, (*a)->isFile);
    }
}

struct MarkerCase {
    const char* name;
    std::string text;
    // whole says the text parses, and inside says a parsed marker also passes markerStaysInside.
    bool whole;   // parses
    bool inside;  // and stays inside the installation
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerTextTest : public testing::TestWithParam<MarkerCase> {};

// Recovery may act only on a marker that both parses and stays inside the installation; inside is
// checked only for markers that parse.
TEST_P(MarkerTextTest, OnlyAWholeMarkerInsideTheInstallationIsFollowed) {
    InstallMarker marker;
    const bool whole = Update::parseInstallMarker(GetParam().text, marker);
    EXPECT_EQ(whole, GetParam().whole);
    if (whole) {
        EXPECT_EQ(Update::markerStaysInside(marker), GetParam().inside);
    }
}

// NumberTooLarge uses 4294967296, one past the largest 32-bit value; the cases from FileOutside on
// parse but must be rejected because a path leaves the installation or the backup folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerTextTest,
    testing::Values(
        MarkerCase{"Whole", markerText("file 1 3 7 a/b.txt\ncreated new\n"), true, true},
        MarkerCase{"BackupPhase",
                   "install-marker 2\nphase backup\nreplaces 1\nbackup " + kBackup +
                       "/\npackage p.zip\nend\n",
                   true, true},
        MarkerCase{"WithoutReplacedVersion",
                   "install-marker 2\nphase backup\nbackup " + kBackup + "/\nend\n", false, false},
        MarkerCase{"CutShort", markerText("file 1 3 7 a.txt\n").substr(0, 60), false, false},
        MarkerCase{"OtherHeader",
                   "install-marker 1\nphase backup\nreplaces 1\nbackup " + kBackup + "/\nend\n",
                   false, false},
        MarkerCase{"UnknownLine", markerText("delete everything\n"), false, false},
        MarkerCase{"NumberTooLarge", markerText("file 1 4294967296 7 a.txt\n"), false, false},
        MarkerCase{"SignedNumber", markerText("file 1 -3 7 a.txt\n"), false, false},
        MarkerCase{"LineAfterEnd", markerText("") + "file 1 3 7 a.txt\n", false, false},
        MarkerCase{"BadEscape", markerText("file 1 3 7 a\\t.txt\n"), false, false},
        MarkerCase{"FileOutside", markerText("file 0 3 7 ../outside.txt\n"), true, false},
        MarkerCase{"AbsoluteFile", markerText("file 0 3 7 /etc/passwd\n"), true, false},
        MarkerCase{"DriveFile", markerText("file 0 3 7 C:x\n"), true, false},
        MarkerCase{"CreatedOutside", markerText("created ..\\\\..\\\\x\n"), true, false},
        MarkerCase{"FolderOutsideTheBackup", markerText("folder data/\n"), true, false},
        MarkerCase{"NotABackupFolder",
                   "install-marker 2\nphase backup\nreplaces 1\nbackup data/\nend\n", true, false}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

class InterruptedUpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        writeFile("readme.txt", "old readme");
        writeFile("data/maps/north.map", "old north map");
        // mkdtemp creates a unique folder outside the installation; victim.txt there lets the
        // tests show that recovery never touches outside files.
        char pattern[] = "/tmp/launcher-outside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        outside_ = pattern;
        writeFile(outside_ + "/victim.txt", "not the launcher's");
    }

    void TearDown() override {
        std::error_code ignored;
        // The error_code keeps a failed removal from throwing during teardown.
        fs::remove_all(outside_, ignored);
        UpdateFixture::TearDown();
    }

    // Backs up, extracts and records the update to `version` in Game.dat,
    // and, when `markerSaysRecorded`, in the marker, then drops the updater
    // as a process that ends would, before the backup's clean-up.
    void installWithoutCleanUp(bool markerSaysRecorded, const char* version = "1.1") {
        publish({{"readme.txt", "new readme"}, {"extra/new.txt", "new file"}}, version);
        unzFile archive = nullptr;
        ASSERT_EQ(updater->checkPackage(archive), Update::kPackageOk);
        ASSERT_TRUE(updater->backupFiles());
        EXPECT_EQ(updater->extractFiles(archive), Update::kAllExtracted);
        // Closed here because the updater no longer owns the archive it was given by checkPackage.
        unzClose(archive);
        ASSERT_TRUE(writeGameVersion(updater->newVersion));
        if (markerSaysRecorded) {
            // The marker written here replaces the backup's own and states the Recorded phase,
            // which recovery takes as proof that the update was finished.
            const std::string text = Update::formatInstallMarker(
                MarkerPhase::Recorded,
                {1.0f, updater->backupFolder, updater->packageName, updater->manifest, {}});
            writeFile(updater->backupFolder + "installing.marker", text);
        }
        updater.reset();
    }

    std::string outside_;
};

TEST_F(InterruptedUpdateTest, RecordedInstallationKeepsItsFilesAndLosesItsBackup) {
    installWithoutCleanUp(true);
    FolderSnapshot expected = tree();
    // Everything under the backup folder is dropped from the expected tree; erase returns the next
    // element, so the loop advances only when it keeps an entry.
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind(kBackup, 0) == 0 ? expected.erase(it) : std::next(it);
    recorder.clear();

    // The new files stay and only the backup goes, without the restored notice.
    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::Completed);
    EXPECT_EQ(tree(""), expected);
    EXPECT_EQ(readFile("readme.txt"), "new readme");
    for (const auto& message : messages()) EXPECT_NE(message.second, kRestored);
}

// Game.dat took the new version, but the process ended before the marker
// said so: the old files come back, and with them the old version.
TEST_F(InterruptedUpdateTest, VersionWrittenButNotMarkedIsRolledBackWithItsVersion) {
    // Taken before installing, so it also holds Game.dat at version 1.0.
    const FolderSnapshot before = tree("");
    installWithoutCleanUp(false);
    recorder.clear();

    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::Restored);
    EXPECT_EQ(tree(""), before);
    // Restoring also takes Game.dat back to 1.0, although the updater had already written 1.1 into
    // it.
    float version = 0;
    ASSERT_TRUE(readGameVersion(version));
    EXPECT_EQ(version, 1.0f);
}

// An update that keeps the version number: the backup folder's name equals
// the one Game.dat's version gives, which says nothing about whether the
// update was recorded.
TEST_F(InterruptedUpdateTest, UnrecordedUpdateToTheSameVersionIsRestored) {
    const FolderSnapshot before = tree("");
    // Publishing version 1.0 keeps the version number, so the old version in Game.dat is no sign
    // that the update was left unrecorded.
    installWithoutCleanUp(false, "1.0");

    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::Restored);
    EXPECT_EQ(tree(""), before);
    EXPECT_EQ(readFile("readme.txt"), "old readme");
}

// The updater is dropped right after extraction, leaving the backup phase's marker and the new
// two-level folder extra/deep.
TEST_F(InterruptedUpdateTest, UnrecordedInstallationIsRestored) {
    const FolderSnapshot before = tree("");
    publish({{"readme.txt", "new readme"}, {"extra/deep/new.txt", "new file"}});
    unzFile archive = nullptr;
    ASSERT_EQ(updater->checkPackage(archive), Update::kPackageOk);
    ASSERT_TRUE(updater->backupFiles());
    EXPECT_EQ(updater->extractFiles(archive), Update::kAllExtracted);
    unzClose(archive);
    updater.reset();
    recorder.clear();

    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::Restored);
    EXPECT_EQ(tree(""), before);
    // Recovery removes both new folders and posts the restored notice as its only message.
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{{MSG_STATUS, kRestored}}));
}

// The package record names what a killed cycle stored: that goes, and
// nothing else does, whatever the record says.
struct LeftoverCase {
    const char* name;
    // recorded is the record file's text, and removed says whether update-9.zip must go.
    std::string recorded;  // the record's text
    bool removed;          // the file it names goes
};
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverPackageTest : public InterruptedUpdateTest,
                            public testing::WithParamInterface<LeftoverCase> {};

// The folder holds a stored package, a link to a file outside, and a player's file with the same
// base name in a subfolder; only the first may ever be deleted.
TEST_P(LeftoverPackageTest, OnlyTheUpdatesOwnPackageGoes) {
    writeFile("update-9.zip", "stored package");
    fs::create_symlink(outside_ + "/victim.txt", "linked.zip");
    writeFile("data/update-9.zip", "a player's file");
    put(Update::kPackageRecord, GetParam().recorded);
    FolderSnapshot expected = tree("");
    // The record itself always goes, whatever it names.
    expected.erase(Update::kPackageRecord);
    if (GetParam().removed) expected.erase("update-9.zip");
    const FolderSnapshot outsideBefore = snapshotFolder(outside_);

    // With no backup folder there is no interrupted update, and no messages are posted.
    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::NothingFound);

    EXPECT_EQ(tree(""), expected);
    EXPECT_EQ(snapshotFolder(outside_), outsideBefore);
    EXPECT_TRUE(messages().empty());
}

// CutOffRecord has neither the full name nor a final newline, so it deletes nothing; the other
// refused cases name Game.dat, a link, a path in a subfolder, or a folder.
INSTANTIATE_TEST_SUITE_P(Cases, LeftoverPackageTest,
                         testing::Values(LeftoverCase{"StoredPackage", "update-9.zip\n", true},
                                         LeftoverCase{"CutOffRecord", "update-9.z", false},
                                         LeftoverCase{"GameDat", "Game.dat\n", false},
                                         LeftoverCase{"Link", "linked.zip\n", false},
                                         LeftoverCase{"FolderPart", "data/update-9.zip\n", false},
                                         LeftoverCase{"Folder", "data\n", false}));

struct ForeignCase {
    const char* name;
    // make gets the outside folder so that a case can aim a marker, or a link, there.
    std::function<void(const std::string& outside)> make;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignBackupTest : public InterruptedUpdateTest,
                          public testing::WithParamInterface<ForeignCase> {};

// A backup folder that recovery cannot prove to be its own is neither restored nor removed, and
// only the left-alone notice is posted.
TEST_P(ForeignBackupTest, IsLeftAloneAndReported) {
    GetParam().make(outside_);
    const FolderSnapshot before = tree("");
    const FolderSnapshot outsideBefore = snapshotFolder(outside_);

    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::LeftAlone);
    EXPECT_EQ(tree(""), before);
    EXPECT_EQ(snapshotFolder(outside_), outsideBefore);
    EXPECT_EQ(messages(), (std::vector<RecordingListener::Entry>{kLeftAlone}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignBackupTest,
    testing::Values(
        ForeignCase{"NoMarker", [](const std::string&) { put(kBackup + "/readme.txt", "x"); }},
        ForeignCase{"UnreadableMarker",
                    [](const std::string&) { put(kBackup + "/installing.marker", "\x01garbage"); }},
        ForeignCase{
            "MarkerOfAnotherFolder",
            [](const std::string&) {
                put(kBackup + "/installing.marker",
                    "install-marker 2\nphase backup\nreplaces 1\nbackup Backup_v2.000000/\nend\n");
            }},
        ForeignCase{"MarkerNamingAFileOutside",
                    [](const std::string& outside) {
                        // The file path climbs out of the installation to the victim in the
                        // outside folder.
                        put(kBackup + "/installing.marker",
                            markerText("file 0 3 7 ../" + fs::path(outside).filename().string() +
                                       "/victim.txt\n"));
                    }},
        ForeignCase{"MarkerThatIsALink",
                    [](const std::string& outside) {
                        put(outside + "/marker",
                            "install-marker 2\nphase backup\nreplaces 1\nbackup " + kBackup +
                                "/\nend\n");
                        // The backup folder is real, but its marker is a link to a valid marker
                        // outside.
                        fs::create_directory(kBackup);
                        fs::create_symlink(outside + "/marker", kBackup + "/installing.marker");
                    }},
        ForeignCase{"FolderThatIsALink",
                    [](const std::string& outside) {
                        put(outside + "/installing.marker",
                            "install-marker 2\nphase backup\nreplaces 1\nbackup " + kBackup +
                                "/\nend\n");
                        // Here the backup folder itself is a link to an outside folder that holds
                        // a valid marker.
                        fs::create_directory_symlink(outside, kBackup);
                    }}),
    [](const testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

// The backup copy is gone and the installed file is not the old one: the
// marker and what is left stay for another try, and no update writes over it.
TEST_F(InterruptedUpdateTest, RestoreThatFailsKeepsEverythingAndBlocksTheNextBackup) {
    publish({{"readme.txt", "new readme"}});
    ASSERT_TRUE(updater->backupFiles());
    writeFile("readme.txt", "half new");
    fs::remove(kBackup + "/readme.txt");
    updater.reset();
    const FolderSnapshot before = tree();

    // Recovery reports the failed rollback and then the failed restore, and it keeps the marker
    // and what is left for another try.
    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::RestoreFailed);
    // Only the stored package goes: no rollback needs it.
    EXPECT_EQ(tree(""), before);
    EXPECT_EQ(messages(),
              (std::vector<RecordingListener::Entry>{{MSG_STATUS, "Error in RollBack"},
                                                     {MSG_STATUS, "Error restoring backup"}}));

    updater = std::make_unique<Update::Updater>();
    publish({{"readme.txt", "new readme"}});
    // The backup folder left behind blocks the next installation before it writes anything.
    EXPECT_EQ(updater->installUpdate(), Update::kInstallNotStarted);
    EXPECT_EQ(tree(), before);
}

// The rollback renames the backup's files back: a folder on the way that
// became a link since must not carry them out of the installation.
TEST_F(InterruptedUpdateTest, RestoreNeverRenamesThroughAFolderTurnedIntoALink) {
    publish({{"data/maps/north.map", "new north map"}});
    ASSERT_TRUE(updater->backupFiles());
    updater.reset();
    // data is replaced by a link to the outside folder, so renaming the backup's
    // data/maps/north.map back would write outside the installation.
    fs::remove_all("data");
    fs::create_directory_symlink(outside_, "data");
    fs::create_directory(outside_ + "/maps");  // where the rename would land
    const FolderSnapshot outsideBefore = snapshotFolder(outside_);

    // Recovery refuses rather than following the link; the outside folder is unchanged and the
    // backup copy keeps the old contents.
    EXPECT_EQ(Update::recoverInterruptedUpdates(), Recovery::RestoreFailed);
    EXPECT_EQ(snapshotFolder(outside_), outsideBefore);
    EXPECT_EQ(readFile(kBackup + "/data/maps/north.map"), "old north map");
}

TEST_F(InterruptedUpdateTest, QuietCheckPutsAnInterruptedBackupRight) {
    const FolderSnapshot before = tree("");
    // An interrupted backup-phase marker plus the single copy it made.
    writeFile(kBackup + "/installing.marker",
              "install-marker 2\nphase backup\nreplaces 1\nbackup " + kBackup + "/\nend\n");
    writeFile(kBackup + "/readme.txt", "old readme");

    // The update check runs recovery first, so the backup folder is gone and the restored notice
    // is the first message.
    updateCheckTask(nullptr);

    EXPECT_EQ(tree(""), before);
    EXPECT_EQ(messages().front(), (RecordingListener::Entry{MSG_STATUS, kRestored}));
}

// Another process updating this installation holds its lock: its marker is
// not an interrupted update, and this task stays away.
TEST_F(InterruptedUpdateTest, UpdateTaskStaysAwayWhileAnotherHoldsTheInstallation) {
    writeFile(kBackup + "/installing.marker",
              "install-marker 2\nphase backup\nreplaces 1\nbackup " + kBackup + "/\nend\n");
    const FolderSnapshot before = tree("");
    // The lock on the installation folder is held here, as another updating process would hold it.
    Platform::FolderLock other;
    ASSERT_TRUE(other.tryLock("."));

    // The full update refuses to run; the check task then posts the busy notice and enables the
    // buttons, leaving the marker and the backup untouched.
    EXPECT_EQ(Update::runFullUpdate({}).end, Update::FullUpdateEnd::AlreadyRunning);
    updateCheckTask(nullptr);

    EXPECT_EQ(tree(""), before);
    const auto posted = messages();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[0], (RecordingListener::Entry{
                             MSG_STATUS, "Another update of this installation is running"}));
    EXPECT_EQ(posted[1], (RecordingListener::Entry{MSG_ENABLE_BUTTONS, ""}));
}

}  // namespace
