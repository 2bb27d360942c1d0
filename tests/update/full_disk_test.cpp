// Updates on a nearly full disk. As root the installation lies on a small
// file system of its own (a tmpfs that the test mounts and unmounts); without
// root, what needs one is skipped or played through the write seam.
//
// Also here: a package that arrives longer than its update information says.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/file_system.h"
#include "platform/write_seam.h"
#include "update/parallel_extraction.h"
#include "update/progress_reporter.h"
#include "walled_installation.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Every offered progress line is posted, so that a listener can act at a
// chosen file.
void postEveryProgressLine() {
    auto now = std::make_shared<std::atomic<uint64_t>>(0);
    Update::setProgressClockForTesting([now] { return now->fetch_add(1000); });
}

// Fills the file system of the current folder up to its last byte with
// `name`, as another program would.
void fillDisk(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string block(64 * 1024, 'f');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
    }
    // The last few bytes a smaller write still finds.
    while (std::fwrite(block.data(), 1, 512, file) == 512) {
    }
    std::fclose(file);
}

class FullDiskTest : public WalledInstallationTest {
protected:
    // Mounts a tmpfs of `megabytes` over the installation folder when
    // running as root; false otherwise.
    bool mountSmallDisk(size_t megabytes) {
        if (geteuid() != 0) return false;
        const std::string gameDat = readFile("Game.dat");
        fs::current_path("..");
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (mount("tmpfs", "game", "tmpfs", 0, options.c_str()) != 0) {
            fs::current_path("game");
            return false;
        }
        mounted_ = true;
        fs::current_path("game");
        writeFile("Game.dat", gameDat);
        return true;
    }

    void TearDown() override {
        Platform::setWriteHookForTesting(nullptr);
        Platform::setWriteKindHookForTesting(nullptr);
        Update::setExtractionWorkersForTesting(0);
        if (mounted_) {
            fs::current_path("..");
            umount2("game", MNT_DETACH);
            fs::current_path("game");
        }
        WalledInstallationTest::TearDown();
    }

    bool mounted_ = false;
};

// --- Too little space for the update: nothing is written ------------------------

std::atomic<int> writes{0};

bool countWrite() {
    ++writes;
    return true;
}

TEST_F(FullDiskTest, UpdateBiggerThanTheFreeSpaceIsRefusedBeforeAnyWrite) {
    std::vector<PublishedFile> listing;
    std::vector<ZipEntry> entries = {{"readme.txt", "Version 1.1"}};
    if (mountSmallDisk(32)) {
        install({{"readme.txt", "Version 1.0"}, {"game.bin", randomBytes(4 * kMiB, 1)}});
        // Package and files together need more than the disk has.
        entries.push_back({"game.bin", randomBytes(12 * kMiB, 2)});
    } else {
        // No small disk: files that no test machine has room for, listed
        // (without being packed) so that the refusal comes before the
        // download.
        install({{"readme.txt", "Version 1.0"}});
        for (const ZipEntry& entry : entries) listing.push_back(listed(entry));
        for (int i = 0; i < 1000; ++i)
            listing.push_back({"huge/" + std::to_string(i) + ".bin", 4000000000u, 0});
    }
    publishRaw(entries, listing);
    const FolderSnapshot before = installation();
    writes = 0;
    Platform::setWriteHookForTesting(countWrite);

    const Update::FullUpdateOutcome outcome = runUpdate();

    EXPECT_EQ(outcome.end, Update::FullUpdateEnd::NoDiskSpace);
    EXPECT_EQ(writes.load(), 0);
    EXPECT_EQ(installation(), before);
    const Messages posted = messages();
    ASSERT_EQ(posted.size(), 5u) << testing::PrintToString(posted);
    EXPECT_EQ(posted[2].first, MSG_DOWNLOAD_STARTED);
    const RecordingListener::Entry& refusal = posted[3];
    EXPECT_EQ(refusal.first, MSG_ERROR);
    EXPECT_EQ(refusal.second.rfind("Not enough disk space: ", 0), 0u) << refusal.second;
    EXPECT_NE(refusal.second.find(" MB needed, "), std::string::npos) << refusal.second;
    EXPECT_NE(refusal.second.find(" MB free"), std::string::npos) << refusal.second;
    EXPECT_EQ(posted[4], (RecordingListener::Entry{MSG_ENABLE_BUTTONS, ""}));
    const std::vector<std::string> logged = reports();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].substr(logged[0].rfind('\t') + 1), refusal.second);
}

// --- The disk fills up during the extraction -------------------------------------

// Without a small disk: no more data fit, while renames and links, which
// need no room, still work.
bool noRoomForData(Platform::WriteKind kind) { return kind != Platform::WriteKind::Data; }

TEST_F(FullDiskTest, DiskFilledDuringExtractionEndsInTheOldInstallation) {
    const bool smallDisk = mountSmallDisk(48);
    postEveryProgressLine();
    // One file after another: the disk fills just before the third.
    Update::setExtractionWorkersForTesting(1);
    install({{"readme.txt", "Version 1.0"},
             {"a.bin", randomBytes(2 * kMiB, 3)},
             {"data/b.bin", randomBytes(2 * kMiB, 4)},
             {"data/c.bin", randomBytes(2 * kMiB, 5)}});
    publishRaw({{"readme.txt", "Version 1.1"},
                {"a.bin", randomBytes(3 * kMiB, 6)},
                {"data/b.bin", randomBytes(3 * kMiB, 7)},
                {"data/c.bin", randomBytes(3 * kMiB, 8)},
                {"new/d.bin", randomBytes(kMiB, 9)}});
    const FolderSnapshot before = installation();
    const FolderSnapshot surroundingsBefore = surroundings();

    // Once two files are in place, another program takes every free byte.
    // The rollback must get by on none.
    class Filler : public Listener {
    public:
        explicit Filler(bool smallDisk) : smallDisk_(smallDisk) {}
        void onMessage(Message message) override {
            if (message.code() != MSG_PROGRESS) return;
            if (message.text() == "Installing file 3 of 5") {
                if (smallDisk_)
                    fillDisk("filler.bin");
                else
                    Platform::setWriteKindHookForTesting(noRoomForData);
                filled = true;
            }
            uint64_t free = 0;
            if (message.text().rfind("Restoring", 0) == 0 && Platform::freeSpace(".", free))
                freeWhileRestoring = std::min(freeWhileRestoring, free);
        }
        bool filled = false;
        uint64_t freeWhileRestoring = UINT64_MAX;

    private:
        const bool smallDisk_;
    } filler(smallDisk);
    Notifier::instance()->addListener(&filler);
    runUpdate();
    Notifier::instance()->removeListener(&filler);
    Platform::setWriteKindHookForTesting(nullptr);

    ASSERT_TRUE(filler.filled);
    FolderSnapshot after = installation();
    if (smallDisk) {
        EXPECT_LT(filler.freeWhileRestoring, 64u * 1024) << "the disk was full during the rollback";
        after.erase("filler.bin");
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(surroundings(), surroundingsBefore);
    EXPECT_EQ(messages(), kRolledBack);
}

// --- A package longer than announced ---------------------------------------------

TEST_F(FullDiskTest, PackageLongerThanAnnouncedIsStoppedAndReported) {
    install({{"readme.txt", "Version 1.0"}});
    publishRaw({{"readme.txt", "Version 1.1"}, {"game.bin", randomBytes(200 * 1024, 10)}});
    // The information announces 20 KB less than the service sends.
    std::string info = readFile(servicePath("updates/1.txt"));
    const size_t sizeAt = info.find("<size>") + 6;
    const size_t sizeEnd = info.find("</size>");
    const uint64_t real = std::stoull(info.substr(sizeAt, sizeEnd - sizeAt));
    info.replace(sizeAt, sizeEnd - sizeAt, std::to_string(real - 20 * 1024));
    writeFile(servicePath("updates/1.txt"), info);
    const FolderSnapshot before = installation();

    const Update::FullUpdateOutcome outcome = runUpdate();

    EXPECT_EQ(outcome.end, Update::FullUpdateEnd::DownloadFailed);
    EXPECT_EQ(installation(), before) << "no package, no part file";
    const std::vector<std::string> logged = reports();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].substr(logged[0].rfind('\t') + 1),
              "Update size different from update info");
    EXPECT_EQ(messages(), downloadFailed());
}

}  // namespace
