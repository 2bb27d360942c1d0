// The console updater killed (SIGKILL) just before each change to the disk
// of a real installation in turn (the package's part file, its record and
// its rename, the backup's marker and links, the extracted files' temporary files and
// their renames, the version in Game.dat, the rollback's renames), then run
// again: the installation must be byte for byte the old version or the new
// one, with Game.dat naming it, and no backup folder, part file or temporary
// file left behind.
#include <signal.h>

#include <algorithm>

#include "console_fixture.h"

namespace {

using namespace ConsoleTest;

const std::string kRestored = "Status: Previous update was interrupted, installation restored";

struct CrashCase {
    const char* name;
    Files playersFiles;  // in the installation, not of any version
    Files changes;       // of version 1.1 against 1.0
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

struct Killed {
    bool bySigkill = false;
    int writes = -1;  // when it ended by itself: how many writes it made
};

class CrashRecoveryTest : public ConsoleUpdaterTest, public testing::WithParamInterface<CrashCase> {
protected:
    // The killable updater in the installation folder, dying before write `k`
    // (0: never).
    Killed runKilledAt(int k) const {
        const std::string err = servicePath("killed-err.txt");
        // exec: the status is the program's own, not that of a shell.
        const std::string command = "exec env KILL_AT_WRITE=" + std::to_string(k) + " " +
                                    KILLED_UPDATE_PROGRAM + " >/dev/null 2>" + err;
        const int status = std::system(command.c_str());
        Killed result;
        result.bySigkill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const std::string text = readFile(err);
        const size_t at = text.rfind("writes: ");
        if (at != std::string::npos) result.writes = std::atoi(text.c_str() + at + 8);
        return result;
    }

    // Puts the installation folder back to exactly `files`.
    static void restore(const Files& files) {
        for (const auto& item : fs::directory_iterator(".")) fs::remove_all(item.path());
        for (const auto& [name, contents] : files) {
            if (contents == "<dir>")
                fs::create_directories(name);
            else
                writeFile(name, contents);
        }
    }

    // The service offers nothing while hidden: the next run only puts right
    // what the killed one left.
    void hideUpdates(bool hidden) const {
        const std::string shown = servicePath("updates");
        const std::string away = servicePath("updates.hidden");
        fs::rename(hidden ? shown : away, hidden ? away : shown);
    }
};

TEST_P(CrashRecoveryTest, KilledAtEveryWriteTheNextRunLeavesTheOldOrTheNewVersion) {
    for (const auto& [name, contents] : GetParam().playersFiles) writeFile(name, contents);
    publishUpdate(1, "1.0", "1.1", GetParam().changes);
    const Files before = installation();

    const Killed whole = runKilledAt(0);
    ASSERT_FALSE(whole.bySigkill);
    ASSERT_GT(whole.writes, 3);
    const Files after = installation();

    for (int k = 1; k <= whole.writes; ++k) {
        SCOPED_TRACE("killed before write " + std::to_string(k) + " of " +
                     std::to_string(whole.writes));
        restore(before);
        ASSERT_TRUE(runKilledAt(k).bySigkill);

        hideUpdates(true);
        const Outcome next = run({});
        hideUpdates(false);

        // Whatever the killed run had stored, its part file (write 1), the
        // package's record (writes 2 and 3) and the package itself (its
        // rename, write 4), is gone after the next start: the package is the
        // update's own, and no later update finds its name taken.
        const Files now = installation();
        EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now);
        EXPECT_EQ(next.code, ConsoleUpdate::kExitCurrent);
        const bool saidRestored =
            std::find(next.out.begin(), next.out.end(), kRestored) != next.out.end();
        // Whenever installed files had been touched and were put back, the
        // player is told. Before the backup's first marker was in place (its
        // data, write 5, and its rename, write 6), the installation had not
        // begun.
        if (k > 6 && now == before && before != after) {
            EXPECT_TRUE(saidRestored);
        }
        if (now == after && before != after) {
            EXPECT_FALSE(saidRestored);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashRecoveryTest,
                         testing::Values(
                             // Replaces files in nested folders and adds one in new folders.
                             CrashCase{"Installs",
                                       {},
                                       {{"readme.txt", "Version 1.1"},
                                        {"data/maps/north.map", "north 1.1"},
                                        {"data/new/deep/x.txt", "x"},
                                        {"game.bin", "game 1.1"}}},
                             // The last file cannot be written (a player's file stands where its
                             // folder should be): the kills land in the rollback as well.
                             CrashCase{"RollsBack",
                                       {{"zzz", "a player's file"}},
                                       {{"readme.txt", "Version 1.1"},
                                        {"data/maps/north.map", "north 1.1"},
                                        {"game.bin", "game 1.1"},
                                        {"zzz/x.txt", "cannot be written"}}}),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
