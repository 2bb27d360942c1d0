// Progress of an update cycle: the texts, how often they go out, and what the
// download, backup, extraction and rollback report on real files and against
// the real local update service.
#include <atomic>
#include <chrono>
#include <random>

#include "service_fixture.h"
#include "update/progress_reporter.h"
#include "update/progress_text.h"

namespace {

using Update::FileStep;

// --- Texts -------------------------------------------------------------------

struct DownloadTextCase {
    const char* name;
    // Bytes received so far.
    uint64_t received;
    // Expected total in bytes; 0 means the length is unknown.
    uint64_t expected;
    const char* text;
};
// Lets gtest show the case name in failure output instead of the struct's bytes.
void PrintTo(const DownloadTextCase& c, std::ostream* os) { *os << c.name; }

class DownloadTextTest : public testing::TestWithParam<DownloadTextCase> {};

TEST_P(DownloadTextTest, SaysHowMuchOfHowMuch) {
    EXPECT_EQ(Update::downloadProgressText(GetParam().received, GetParam().expected),
              GetParam().text);
}

// Binary megabyte; Quarter is 13002342 / 1048576 = 12.40 MB of 48.0, and 13002342 / 50331648 =
// 25.8%, shown as 25.
constexpr uint64_t kMB = 1024 * 1024;

// Below a megabyte sizes show in whole KB rounded up (65538 → 65, 200000 → 196, 300 → 1), while
// the share still rounds down (32.8% → 32).
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadTextTest,
    testing::Values(
        DownloadTextCase{"Quarter", 13002342, 48 * kMB, "Downloading 12.4 of 48.0 MB (25%)"},
        DownloadTextCase{"Start", 0, 48 * kMB, "Downloading 0.0 of 48.0 MB (0%)"},
        // Rounded down: one byte short of everything is not yet 100%.
        DownloadTextCase{"AlmostAll", 48 * kMB - 1, 48 * kMB, "Downloading 48.0 of 48.0 MB (99%)"},
        DownloadTextCase{"All", 48 * kMB, 48 * kMB, "Downloading 48.0 of 48.0 MB (100%)"},
        // The expected size is an estimate; more never reads above 100%.
        DownloadTextCase{"MoreThanExpected", 3 * kMB, 2 * kMB, "Downloading 3.0 of 3.0 MB (100%)"},
        DownloadTextCase{"LengthUnknown", 13002342, 0, "Downloading 12.4 MB"},
        DownloadTextCase{"SmallInKilobytes", 65538, 200000, "Downloading 65 of 196 KB (32%)"},
        DownloadTextCase{"TinyPackage", 300, 300, "Downloading 1 of 1 KB (100%)"},
        DownloadTextCase{"EmptyPackage", 0, 0, "Downloading 0 KB"},
        DownloadTextCase{"OneGigabyte", 512 * kMB, 1024 * kMB,
                         "Downloading 512.0 of 1024.0 MB (50%)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file number is shown as given, so callers pass 1 for the first file.
TEST(FileProgressTextTest, NamesTheStepAndCountsFromOne) {
    EXPECT_EQ(Update::fileProgressText(FileStep::Backup, 12, 340), "Backing up file 12 of 340");
    EXPECT_EQ(Update::fileProgressText(FileStep::Install, 12, 340), "Installing file 12 of 340");
    EXPECT_EQ(Update::fileProgressText(FileStep::Restore, 1, 1), "Restoring file 1 of 1");
}

struct PercentCase {
    const char* name;
    // A text to parse, often built by the text functions so both sides stay in step.
    std::string text;
    // Expected share, or -1 when the text holds none.
    int percent;
};
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class PercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, IsReadBackFromTheText) {
    EXPECT_EQ(Update::progressPercent(GetParam().text), GetParam().percent);
}

// Backup 12 of 340 gives 1200 / 340 = 3.5, read as 3; a "(N%)" wins over a file count, values
// above 100 read as 100, a number too large to read gives -1, and "file 0 of 0" gives -1 instead
// of dividing by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentTest,
    testing::Values(
        PercentCase{"Download", Update::downloadProgressText(13002342, 48 * kMB), 25},
        PercentCase{"DownloadDone", Update::downloadProgressText(5, 5), 100},
        PercentCase{"DownloadLengthUnknown", Update::downloadProgressText(5 * kMB, 0), -1},
        PercentCase{"Backup", Update::fileProgressText(FileStep::Backup, 12, 340), 3},
        PercentCase{"LastFile", Update::fileProgressText(FileStep::Install, 340, 340), 100},
        PercentCase{"Restore", Update::fileProgressText(FileStep::Restore, 1, 2), 50},
        PercentCase{"PercentWinsOverFiles", "file 1 of 4 (80%)", 80},
        PercentCase{"NoShare", "Half way", -1}, PercentCase{"EmptyText", "", -1},
        PercentCase{"ParenthesisWithoutPercent", "(version 2) (12)", -1},
        PercentCase{"AboveAHundred", "(250%)", 100}, PercentCase{"NoFiles", "file 0 of 0", -1},
        PercentCase{"HugeNumber", "(99999999999999999999999%)", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- How often lines go out ----------------------------------------------------

// A clock the test moves; every reading may move it on by `step`, and every
// progress post takes `postTakes`, as the hub's pause does.
class FakeClock : public Listener {
public:
    // fetch_add returns the old value, so each reading yields the current time and then moves the
    // clock on by step_.
    FakeClock(uint64_t step, uint64_t postTakes) : step_(step), postTakes_(postTakes) {
        Notifier::instance()->addListener(this);
        Update::setProgressClockForTesting([this] { return now_.fetch_add(step_); });
    }
    // The empty function puts the reporter back on its own clock for later tests.
    ~FakeClock() override {
        Notifier::instance()->removeListener(this);
        Update::setProgressClockForTesting({});
    }

    // Records when the post began, then moves the clock by postTakes_, so the reporter sees the
    // post end later than it began.
    void onMessage(Message message) override {
        if (message.code() != MSG_PROGRESS) return;
        postedAt_.push_back(now_.load());
        now_ += postTakes_;
    }

    void advance(uint64_t ms) { now_ += ms; }
    uint64_t now() const { return now_.load(); }
    // The clock's time at each progress post, in order.
    const std::vector<uint64_t>& postedAt() const { return postedAt_; }

private:
    const uint64_t step_;
    const uint64_t postTakes_;
    // Changed both through the clock hook and by onMessage and advance.
    std::atomic<uint64_t> now_{0};
    std::vector<uint64_t> postedAt_;
};

TEST(ProgressReporterTest, OneLineASecondFromTheEndOfTheLastPostClosingLinesAlways) {
    RecordingListener recorder;
    // A step of 0 leaves time to advance() and the 100 ms each post takes; that 100 ms is why the
    // offer at 2000 comes too soon.
    FakeClock clock(0, 100);
    Update::ProgressReporter reporter;  // created at 0

    reporter.offer("at the start");  // work that takes under a second posts nothing
    clock.advance(999);
    reporter.offer("one millisecond short of a second");
    clock.advance(1);
    reporter.offer("a second after the start");  // 1000: posted, ends at 1100
    clock.advance(900);
    reporter.offer("a second after the post began");  // 2000: only 900 after its end
    clock.advance(100);
    reporter.offer("a second after the post ended");  // 2100: posted, ends at 2200
    reporter.announce("closing line");                // posted whatever the time
    reporter.offer("right after the closing line");   // 2300: too soon
    // 3300, a full second after the closing line's post ended at 2300.
    clock.advance(1000);
    reporter.offer("a second after the closing line");

    std::vector<std::string> lines;
    // Any other message code fails here, so the reporter is held to posting progress lines only.
    for (const auto& [code, text] : recorder.messages()) {
        EXPECT_EQ(code, MSG_PROGRESS);
        lines.push_back(text);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"a second after the start", "a second after the post ended",
                                        "closing line", "a second after the closing line"}));
}

TEST(ProgressReporterTest, DownloadReportsBecomeDownloadLines) {
    RecordingListener recorder;
    // A step of 1000 makes every reading a second after the last, so both reports go out; expected
    // 0 gives the length-unknown form.
    FakeClock clock(1000, 0);
    Update::ProgressReporter reporter;
    reporter.onReceived(65538, 200000);
    reporter.onReceived(6 * kMB, 0);
    EXPECT_EQ(recorder.messages(), (std::vector<RecordingListener::Entry>{
                                       {MSG_PROGRESS, "Downloading 65 of 196 KB (32%)"},
                                       {MSG_PROGRESS, "Downloading 6.0 MB"}}));
}

// --- Installation ----------------------------------------------------------------

struct InstallCase {
    const char* name;
    std::vector<ZipEntry> entries;
    bool damageGame;  // game.bin's data fail: extraction stops there
    // The progress lines expected, in order.
    std::vector<std::string> lines;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallationProgressTest : public UpdateFixture,
                                 public testing::WithParamInterface<InstallCase> {
protected:
    // Only two of the package's files exist beforehand, yet backup counts all three entries in the
    // Clean case.
    void SetUp() override {
        UpdateFixture::SetUp();
        writeFile("readme.txt", "old readme");
        writeFile("game.bin", "old game");
    }
};

// Every offered line goes out: each reading of the clock is a second later.
TEST_P(InstallationProgressTest, CountsTheFilesOfEachStep) {
    FakeClock clock(1000, 0);
    updater = std::make_unique<Update::Updater>();
    publish(GetParam().entries);
    // Damaging the entry makes extraction fail on game.bin, the second file, which starts the
    // rollback.
    if (GetParam().damageGame) {
        ASSERT_TRUE(damageEntryData(kPackage, "game.bin"));
    }

    updater->installUpdate();

    EXPECT_EQ(progressLines(), GetParam().lines);
}

std::string bigGame() {
    std::string text;
    // Deterministic text of some thousands of bytes, so the damaged game.bin has real data to fail
    // on.
    for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 10007) + ";";
    return text;
}

// In RolledBack installing stops at file 2 of 3, yet restoring counts all three files.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationProgressTest,
    testing::Values(
        InstallCase{"Clean",
                    {{"readme.txt", "new readme"},
                     {"data/new/south.map", "a new map"},
                     {"game.bin", "new game"}},
                    false,
                    {"Backing up file 1 of 3", "Backing up file 2 of 3", "Backing up file 3 of 3",
                     "Installing file 1 of 3", "Installing file 2 of 3", "Installing file 3 of 3"}},
        InstallCase{
            "RolledBack",
            {{"readme.txt", "new readme"}, {"game.bin", bigGame()}, {"data/later.txt", "never"}},
            true,
            {"Backing up file 1 of 3", "Backing up file 2 of 3", "Backing up file 3 of 3",
             "Installing file 1 of 3", "Installing file 2 of 3", "Restoring file 1 of 3",
             "Restoring file 2 of 3", "Restoring file 3 of 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

class InstallationRateTest : public UpdateFixture {};

TEST_F(InstallationRateTest, PostsAtMostOneLineASecond) {
    // Each file takes 300 ms of the clock, each post 100 ms.
    FakeClock clock(300, 100);
    updater = std::make_unique<Update::Updater>();
    std::vector<ZipEntry> entries;
    // Twelve files, each backed up and installed, give 24 steps of 300 ms, about 7 seconds of
    // clock.
    for (int i = 0; i < 12; ++i) entries.push_back({"file" + std::to_string(i) + ".txt", "new"});
    publish(entries);

    ASSERT_EQ(updater->installUpdate(), Update::kInstalled);

    const auto& at = clock.postedAt();
    ASSERT_GE(at.size(), 3u) << "24 files at 300 ms each span several seconds";
    // Gaps are measured between the starts of posts; with 100 ms per post each gap also covers the
    // post's own time.
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 1000u) << "post " << i;
    // rfind with position 0 is a prefix test: the first line posted must be a backup line.
    EXPECT_EQ(progressLines().front().rfind("Backing up file ", 0), 0u) << progressLines().front();
}

// --- Download from the local service ------------------------------------------------

std::string randomBytes(size_t count) {
    // Fixed seed, so every run publishes the same bytes.
    std::mt19937 generator(5);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

class DownloadProgressTest : public ServiceFixture {
protected:
    // Publishes `package` as update 3 from 1.0 to 1.1 and reads the offer.
    void offer(const std::string& package) {
        writeFile(servicePath("packages/3.zip"), package);
        // Publishes the package's real size and CRC, so the offer describes the file written just
        // above.
        const PublishedFile packageEntry{"update-3.zip", static_cast<uint32_t>(package.size()),
                                         static_cast<uint32_t>(crcOf(package))};
        writeFile(servicePath("updates/1.txt"),
                  updateInfoText(3, "1.1", packageEntry, {{"readme.txt", 3, 7}}));
        updater = std::make_unique<Update::Updater>();
        ASSERT_EQ(updater->checkForUpdate(), Update::kUpdateAvailable);
    }

    static std::vector<int> percentages(const std::vector<std::string>& lines) {
        std::vector<int> shares;
        // Lines without a share map to -1.
        for (const std::string& line : lines) shares.push_back(Update::progressPercent(line));
        return shares;
    }

    // 256 KB, which is why the closing line reads "256 of 256 KB".
    const std::string package = randomBytes(256 * 1024);
};

class ThrottledDownloadTest : public DownloadProgressTest {
protected:
    // The constructor runs before SetUp, so the fixture sees the throttle before it starts the
    // service.
    ThrottledDownloadTest() { serviceThrottle = 512 * 1024; }
};

TEST_F(ThrottledDownloadTest, ShowsIncreasingPercentagesAndEndsAtAHundred) {
    // Every report goes out: each reading of the clock is a second later.
    FakeClock clock(1000, 0);
    offer(package);

    ASSERT_EQ(updater->downloadUpdate(), Update::kDownloadStored);

    const std::vector<std::string> lines = progressLines();
    ASSERT_GE(lines.size(), 4u) << "a report for every 64 KB, and the closing line";
    const std::vector<int> shares = percentages(lines);
    // Strictly increasing: no two lines may repeat a share.
    for (size_t i = 1; i < shares.size(); ++i) EXPECT_LT(shares[i - 1], shares[i]) << lines[i];
    // Even the first line has a share above zero.
    EXPECT_GT(shares.front(), 0);
    EXPECT_EQ(lines.back(), "Downloading 256 of 256 KB (100%)");
    // The closing line comes before the download is announced as done.
    const auto all = recorder.messages();
    EXPECT_EQ(all.back(), (RecordingListener::Entry{MSG_DOWNLOAD_DONE, ""}));
    // The closing progress line is the message just before MSG_DOWNLOAD_DONE.
    EXPECT_EQ(all[all.size() - 2], (RecordingListener::Entry{MSG_PROGRESS, lines.back()}));
}

class SlowDownloadTest : public DownloadProgressTest {
protected:
    SlowDownloadTest() { serviceThrottle = 256 * 1024; }
};

// On the real clock: the service takes over three seconds to send the
// package, and the lines come at least a second apart, the closing one aside.
TEST_F(SlowDownloadTest, PostsAtMostOnceASecondOnTheRealClock) {
    using Clock = std::chrono::steady_clock;
    class Times : public Listener {
    public:
        void onMessage(Message message) override {
            if (message.code() == MSG_PROGRESS) at.push_back(Clock::now());
        }
        std::vector<Clock::time_point> at;
    } times;
    offer(randomBytes(640 * 1024));
    // Added after offer, so only the download's posts are timed.
    Notifier::instance()->addListener(&times);
    const int downloaded = updater->downloadUpdate();
    Notifier::instance()->removeListener(&times);

    ASSERT_EQ(downloaded, Update::kDownloadStored);
    ASSERT_GE(times.at.size(), 2u) << "a line after a second, and the closing one";
    // i + 1 < size skips the last gap, that of the closing line, which goes out whatever the time;
    // 999 allows for duration_cast truncating toward zero.
    for (size_t i = 1; i + 1 < times.at.size(); ++i) {
        EXPECT_GE(
            std::chrono::duration_cast<std::chrono::milliseconds>(times.at[i] - times.at[i - 1])
                .count(),
            999);
    }
    EXPECT_EQ(progressLines().back(), "Downloading 640 of 640 KB (100%)");
}

TEST_F(DownloadProgressTest, FailedDownloadPostsNoClosingLine) {
    FakeClock clock(1000, 0);
    offer(package);
    // Removing the package after the offer makes the download itself fail.
    std::filesystem::remove(servicePath("packages/3.zip"));

    EXPECT_NE(updater->downloadUpdate(), Update::kDownloadStored);
    // Not even a closing line goes out when the download fails.
    EXPECT_TRUE(progressLines().empty());
}

}  // namespace
