// Whole update runs against a service that misbehaves while answering the
// availability check or sending the package: whatever it does, the
// installation stays exactly as it was, nothing is left behind and the
// window hears what went wrong.
#include <chrono>
#include <filesystem>
#include <random>

#include "app/tasks.h"
#include "cycle_messages.h"
#include "faulty_service.h"
#include "update_cycle_fixture.h"
#include "webservice/time_limits.h"

namespace {

namespace fs = std::filesystem;

// The launcher's time limits, shortened so that a stalled service costs
// seconds; the proxy's own patience is far longer, so that only the launcher
// can end a stalled call. The silence limit leaves the proxy time to pass on
// an answer, which it does only once it has the whole of it.
const WebService::TimeLimits kShortLimits{std::chrono::milliseconds(1000),
                                          std::chrono::milliseconds(2000),
                                          std::chrono::milliseconds(1000), 1024};
constexpr int kSilenceMs = 60'000;

struct FaultCase {
    const char* name;
    const char* operation;  // the request element whose answers are damaged
    ServiceFault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A failed download: the cycle ends and the buttons come back, the failure's
// message still showing.
const Messages kDownloadFailed = downloadFailed({{MSG_CONNECT_FAILED, ""}});

// A failed check is asked again; the fourth failure in a row ends the task,
// which gives the buttons back.
Messages checksFailed() { return fourFailedChecks({MSG_CONNECT_FAILED, ""}); }

class ServiceFaultTest : public UpdateCycleTest, public testing::WithParamInterface<FaultCase> {
protected:
    static constexpr const char* kInstallation = "installation";

    // The installation one level down, so that what lies beside it can be
    // watched too.
    void SetUp() override {
        UpdateCycleTest::SetUp();
        WebService::setTimeLimitsForTesting(kShortLimits);
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator("."))
            entries.push_back(entry.path().filename());
        fs::create_directory(kInstallation);
        for (const auto& entry : entries) fs::rename(entry, kInstallation / entry);
        fs::current_path(kInstallation);
    }

    void TearDown() override {
        WebService::resetTimeLimitsForTesting();
        fs::current_path(folder());
        UpdateCycleTest::TearDown();
    }

    // Everything in the test's folder outside the installation.
    FolderSnapshot besideTheInstallation() const {
        FolderSnapshot beside;
        for (const auto& [name, contents] : snapshotFolder(folder()))
            if (name.rfind(std::string(kInstallation) + "/", 0) != 0) beside[name] = contents;
        return beside;
    }

    int servicePort() const {
        const std::string address = url();
        return std::atoi(address.c_str() + address.rfind(':') + 1);
    }

    // Large enough that the package travels in many pieces.
    static std::string incompressible(size_t size) {
        std::mt19937 generator(11);
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(generator());
        return bytes;
    }
};

TEST_P(ServiceFaultTest, LeavesTheInstallationAsItWas) {
    publishUpdate(1, "1.0", "1.1",
                  {{"readme.txt", "Version 1.1"},
                   {"data/maps/south.map", "south 1.1"},
                   {"game.bin", incompressible(300 * 1024)}});
    FaultyService faulty(servicePort(), GetParam().operation, GetParam().fault, kSilenceMs);
    ASSERT_TRUE(faulty.listening());
    writeFile("Game.dat", gameDat("1.0", faulty.url()));
    const auto before = installation();
    const auto beside = besideTheInstallation();

    updateTask(nullptr);

    EXPECT_GE(faulty.damaged(), 1);
    EXPECT_EQ(installation(), before);
    EXPECT_EQ(besideTheInstallation(), beside);
    EXPECT_FALSE(fs::exists("update-1.zip"));
    EXPECT_FALSE(fs::exists("Backup_v1.100000"));
    EXPECT_TRUE(reports().empty());
    const bool download = std::string(GetParam().operation) == "getUpdate";
    EXPECT_EQ(messages(), download ? kDownloadFailed : checksFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceFaultTest,
    testing::Values(
        FaultCase{"DownloadClosedInThePackage", "getUpdate", ServiceFault::CloseInThePackage},
        FaultCase{"DownloadShortOfItsLength", "getUpdate", ServiceFault::ShortOfItsLength},
        FaultCase{"DownloadNotHttp", "getUpdate", ServiceFault::NotHttp},
        FaultCase{"DownloadNotSoap", "getUpdate", ServiceFault::NotSoap},
        FaultCase{"DownloadSoapFault", "getUpdate", ServiceFault::SoapFault},
        FaultCase{"DownloadHugeLength", "getUpdate", ServiceFault::HugeLength},
        FaultCase{"DownloadSilence", "getUpdate", ServiceFault::Silence},
        FaultCase{"DownloadTrickle", "getUpdate", ServiceFault::Trickle},
        FaultCase{"CheckClosedInTheAnswer", "isUpdateAvailable", ServiceFault::CloseInThePackage},
        FaultCase{"CheckShortOfItsLength", "isUpdateAvailable", ServiceFault::ShortOfItsLength},
        FaultCase{"CheckNotHttp", "isUpdateAvailable", ServiceFault::NotHttp},
        FaultCase{"CheckNotSoap", "isUpdateAvailable", ServiceFault::NotSoap},
        FaultCase{"CheckSoapFault", "isUpdateAvailable", ServiceFault::SoapFault},
        FaultCase{"CheckHugeLength", "isUpdateAvailable", ServiceFault::HugeLength},
        FaultCase{"CheckSilence", "isUpdateAvailable", ServiceFault::Silence},
        FaultCase{"CheckTrickle", "isUpdateAvailable", ServiceFault::Trickle}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
