// Whole update tasks against a disk that fails under them: full at any one
// write, a file that cannot be replaced, a file that vanishes midway. After
// each, the installation must be the old one or the new one, byte for byte,
// with Game.dat naming the version its files are, and nothing beside it
// touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/write_seam.h"
#include "support/permission_bits.h"
#include "update/parallel_extraction.h"
#include "update/progress_reporter.h"
#include "walled_installation.h"

namespace {

namespace fs = std::filesystem;

std::string bigData(const std::string& seed, int blocks) {
    std::string data;
    for (int i = 0; data.size() < static_cast<size_t>(blocks) * 8192; ++i)
        data += seed + std::to_string(i * 7919 % 10007);
    return data;
}

// Every offered progress line is posted: each reading of the clock is a
// second after the one before. The lines tell which step a write belongs to.
void postEveryProgressLine() {
    auto now = std::make_shared<std::atomic<uint64_t>>(0);
    Update::setProgressClockForTesting([now] { return now->fetch_add(1000); });
}

class DiskFaultTest : public WalledInstallationTest {
protected:
    void SetUp() override {
        WalledInstallationTest::SetUp();
        postEveryProgressLine();
        // One write after another, so that each run makes the same n-th write.
        Update::setExtractionWorkersForTesting(1);
        install({{"readme.txt", "Version 1.0"},
                 {"game.bin", bigData("old game", 2)},
                 {"data/maps/north.map", "north 1.0"}});
    }

    void TearDown() override {
        Platform::setWriteHookForTesting(nullptr);
        Update::setExtractionWorkersForTesting(0);
        WalledInstallationTest::TearDown();
    }

    // Puts back exactly the files and folders of `snapshot`, and nothing else.
    static void restoreInstallation(const FolderSnapshot& snapshot) {
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        for (const auto& [name, contents] : snapshot) {
            if (contents == "<dir>") {
                fs::create_directories(name);
            } else {
                writeFile(name, contents);
            }
        }
    }

    std::string lastProgressLine() const {
        const std::vector<std::string> lines = progressLines();
        return lines.empty() ? std::string() : lines.back();
    }
};

// --- A full disk at the n-th write, for every n ---------------------------------

// The write hook is a plain function; it reaches the running test through these.
std::atomic<int> writesSoFar{0};
std::atomic<int> failingWrite{0};  // 0: none fails
std::function<void()> onWrite;     // called on the update's thread, before each write

bool countWrite() {
    const int n = ++writesSoFar;
    if (onWrite) onWrite();
    return n != failingWrite.load();
}

enum class Outcome { PackageNotStored, BackupFailed, RolledBack, VersionNotRecorded, Installed };

const char* nameOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::PackageNotStored: return "package not stored";
        case Outcome::BackupFailed: return "backup failed";
        case Outcome::RolledBack: return "rolled back";
        case Outcome::VersionNotRecorded: return "version not recorded";
        case Outcome::Installed: return "installed all the same";
    }
    return "?";
}

// Where the update stood at one write of an undisturbed run.
struct WritePoint {
    std::string step;  // the last progress line
    bool backupBegun;  // the backup folder exists
    bool gameDat;      // Game.dat's new version is being written
    bool recorded;     // Game.dat names the new version
};

TEST_F(DiskFaultTest, FullDiskAtAnyWriteLeavesTheOldOrTheNewInstallation) {
    publishRaw({{"readme.txt", "Version 1.1"},
                {"game.bin", bigData("new game", 3)},
                {"data/maps/south.map", "south 1.1"},
                {"saves/slots/first.sav", "a new folder's file"}});
    const FolderSnapshot surroundingsBefore = surroundings();
    const FolderSnapshot oldInstallation = installation();

    // A first, undisturbed run counts the writes (data, links, renames) and
    // notes where the update stood at each.
    std::vector<WritePoint> points;
    const std::string newGameDat = gameDatAt("1.100000");
    onWrite = [&] {
        points.push_back({lastProgressLine(), fs::exists("Backup_v1.100000"),
                          fs::exists("Game.dat.new"), readFile("Game.dat") == newGameDat});
    };
    Platform::setWriteHookForTesting(countWrite);
    runUpdate();
    Platform::setWriteHookForTesting(nullptr);
    onWrite = nullptr;
    ASSERT_EQ(messages(), kInstalledAndCurrent);
    const FolderSnapshot newInstallation = installation();
    ASSERT_EQ(newInstallation.at("Game.dat"), gameDatAt("1.100000"));
    const int writes = writesSoFar.load();
    ASSERT_GE(writes, 12) << "package, its rename, markers, links, extraction, renames, Game.dat";

    for (int n = 1; n <= writes; ++n) {
        const WritePoint& point = points[static_cast<size_t>(n - 1)];
        const std::string& step = point.step;
        Outcome expected = Outcome::RolledBack;
        if (point.recorded) {
            // Only the marker's last step is left, which the clean-up does
            // without.
            expected = Outcome::Installed;
        } else if (point.gameDat) {
            expected = Outcome::VersionNotRecorded;
        } else if (!point.backupBegun) {
            expected = Outcome::PackageNotStored;
        } else if (step.rfind("Downloading", 0) == 0 || step.rfind("Backing up", 0) == 0) {
            // The backup's marker, written before the first link and again
            // after the last, fails the backup like a link.
            expected = Outcome::BackupFailed;
        }
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " (after \"" +
                     step + "\") fails: " + nameOf(expected));
        restoreInstallation(oldInstallation);
        recorder.clear();
        writesSoFar = 0;
        failingWrite = n;
        Platform::setWriteHookForTesting(countWrite);
        runUpdate();
        Platform::setWriteHookForTesting(nullptr);

        EXPECT_EQ(surroundings(), surroundingsBefore);
        switch (expected) {
            case Outcome::PackageNotStored:
                EXPECT_EQ(installation(), oldInstallation);
                EXPECT_EQ(messages(), kPackageNotStored);
                break;
            case Outcome::BackupFailed:
                EXPECT_EQ(installation(), oldInstallation);
                EXPECT_EQ(messages(), kBackupRefused);
                break;
            case Outcome::RolledBack:
                EXPECT_EQ(installation(), oldInstallation);
                EXPECT_EQ(messages(), kRolledBack);
                break;
            case Outcome::VersionNotRecorded:
                // Game.dat keeps naming the old version, and the old files
                // go back with it.
                EXPECT_EQ(installation(), oldInstallation);
                EXPECT_EQ(messages(), kVersionNotRecorded);
                break;
            case Outcome::Installed:
                EXPECT_EQ(installation(), newInstallation);
                EXPECT_EQ(messages(), kInstalledAndCurrent);
                break;
        }
        if (HasFailure()) break;  // one case's story is enough to read
    }
    failingWrite = 0;
}

// --- An installed file that cannot be replaced ----------------------------------

// Starts `program` (a copy of sleep) for at most `seconds`; its file cannot be
// opened for writing while it runs, by root neither: the game still running
// while the launcher updates it.
pid_t startProgram(const std::string& program, int seconds) {
    const std::string argument = std::to_string(seconds);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool isBusy(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    return fd < 0 && errno == ETXTBSY;
}

struct Unreplaceable {
    const char* name;
    const char* readOnly;  // this folder (and what is in it) is made read-only; not for root
    bool renameRefused;    // the rename that would put north.map in place fails
};
void PrintTo(const Unreplaceable& c, std::ostream* os) { *os << c.name; }

// Refuses the rename of north.map's extracted data over the installed file,
// as a file system would that cannot replace it.
bool refuseNorthMapRename(Platform::WriteKind kind) {
    return kind != Platform::WriteKind::Rename || !fs::exists("data/maps/north.map.extracting");
}

class UnreplaceableFileTest : public DiskFaultTest,
                              public testing::WithParamInterface<Unreplaceable> {
protected:
    void TearDown() override {
        Platform::setWriteKindHookForTesting(nullptr);
        DiskFaultTest::TearDown();
    }
};

TEST_P(UnreplaceableFileTest, RollsBackToTheOldInstallation) {
    const Unreplaceable& param = GetParam();
    publishRaw({{"readme.txt", "Version 1.1"},
                {"saves/new.sav", "new"},
                {"game.bin", "game 1.1"},
                {"data/maps/north.map", "north 1.1"},
                {"data/maps/south.map", "south 1.1"}});
    const FolderSnapshot surroundingsBefore = surroundings();
    const FolderSnapshot before = installation();

    if (param.readOnly != nullptr) {
        for (const auto& entry : fs::directory_iterator(param.readOnly))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read);
        fs::permissions(param.readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    if (param.renameRefused) Platform::setWriteKindHookForTesting(refuseNorthMapRename);

    {
        PermissionBitsApply asOwner;
        EXPECT_TRUE(asOwner.applies());
        runUpdate();
    }

    if (param.readOnly != nullptr) fs::permissions(param.readOnly, fs::perms::owner_all);
    EXPECT_EQ(installation(), before);
    EXPECT_EQ(surroundings(), surroundingsBefore);
    EXPECT_EQ(messages(), kRolledBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreplaceableFileTest,
                         testing::Values(Unreplaceable{"ReadOnlyFolder", "data/maps", false},
                                         Unreplaceable{"RenameRefused", nullptr, true}));

// A running program's file is replaced by a rename: the program keeps the old
// file open and the installation takes the new one.
TEST_F(DiskFaultTest, RunningProgramIsReplaced) {
    fs::copy_file("/bin/sleep", "game.bin", fs::copy_options::overwrite_existing);
    fs::permissions("game.bin", fs::perms::owner_all);
    publishRaw({{"readme.txt", "Version 1.1"}, {"game.bin", "game 1.1"}});
    const FolderSnapshot before = installation();
    const pid_t game = startProgram("./game.bin", 30);
    ASSERT_GT(game, 0);
    for (int i = 0; i < 200 && !isBusy("game.bin"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    runUpdate();

    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    FolderSnapshot expected = before;
    expected["readme.txt"] = "Version 1.1";
    expected["game.bin"] = "game 1.1";
    expected["Game.dat"] = gameDatAt("1.100000");
    EXPECT_EQ(installation(), expected);
    EXPECT_EQ(messages(), kInstalledAndCurrent);
    EXPECT_EQ(fs::status("game.bin").permissions() & fs::perms::owner_all, fs::perms::owner_all)
        << "the replaced file's permission bits";
}

// --- An installed file that vanishes between backup and extraction ---------------

struct Vanishing {
    const char* name;
    bool laterEntryDamaged;
};
void PrintTo(const Vanishing& c, std::ostream* os) { *os << c.name; }

class VanishingFileTest : public DiskFaultTest, public testing::WithParamInterface<Vanishing> {};

// The update's own copy of the file replaces whatever was there, nothing
// included; a rollback brings back the file as the backup found it.
TEST_P(VanishingFileTest, EndsWithTheOldOrTheNewInstallation) {
    std::vector<ZipEntry> entries = {{"data/maps/north.map", "north 1.1"},
                                     {"readme.txt", "Version 1.1"},
                                     {"game.bin", bigData("new game", 2)}};
    publishRaw(entries);
    if (GetParam().laterEntryDamaged) {
        ASSERT_TRUE(damageEntryData(servicePath("packages/1.zip"), "game.bin"));
        describePackageAgain();
    }
    const FolderSnapshot surroundingsBefore = surroundings();
    const FolderSnapshot before = installation();

    // Backed up by now; its extraction comes next.
    class Vanish : public Listener {
    public:
        void onMessage(Message message) override {
            if (message.code() == MSG_PROGRESS && message.text() == "Installing file 2 of 3")
                gone = fs::remove("readme.txt");
        }
        bool gone = false;
    } vanish;
    Notifier::instance()->addListener(&vanish);
    runUpdate();
    Notifier::instance()->removeListener(&vanish);

    ASSERT_TRUE(vanish.gone);
    EXPECT_EQ(surroundings(), surroundingsBefore);
    if (GetParam().laterEntryDamaged) {
        EXPECT_EQ(installation(), before);
        EXPECT_EQ(messages(), kRolledBack);
    } else {
        FolderSnapshot expected = before;
        for (const ZipEntry& entry : entries) expected[entry.name] = entry.data;
        expected["Game.dat"] = gameDatAt("1.100000");
        EXPECT_EQ(installation(), expected);
        EXPECT_EQ(messages(), kInstalledAndCurrent);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VanishingFileTest,
                         testing::Values(Vanishing{"ThenInstalled", false},
                                         Vanishing{"ThenRolledBack", true}));

}  // namespace
