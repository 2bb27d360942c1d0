// Signed updates end to end: a Game.dat with the studio's public key, the
// real make-update signing with the private key, the real local update
// service serving what it wrote, and every forgery a party in the middle
// could try refused before anything is written.
#include <cstdio>
#include <fstream>

#include "app/tasks.h"
#include "cycle_messages.h"
#include "files/base64.h"
#include "lookalike_package.h"
#include "service_fixture.h"
#include "tools/make-update/update_signing.h"

namespace {

namespace fs = std::filesystem;

const char* const kSignatureInvalid = "Update signature invalid";
const char* const kNotNewer = "Update version not newer than installed";
const char* const kShaDiffers = "Update sha256 different from update info";
const char* const kNotForInstalled = "Update not made for the installed version";
const char* const kNotForThisGame = "Update not made for this game";

// A check refused four times in a row ends the task, as any failed check,
// and the buttons that the refusals hid come back.
Messages refusedChecks(const std::string& installed, const std::string& error = "") {
    return fourFailedChecks({MSG_ERROR, error}, installed);
}

// An offer that is not newer stays so: the task ends after one check, and
// nothing is fetched.
Messages refusedOnce(const std::string& installed) {
    return join({kChecking,
                 {{MSG_VERSION_TEXT, "Demo Game v. " + installed},
                  {MSG_ERROR, kNotNewer},
                  {MSG_ENABLE_BUTTONS, ""}}});
}

// Long enough that its deflated package leaves room to hide a forgery in.
std::string longReadme(const std::string& version) {
    std::string text = "Version " + version + "\n";
    for (int i = 0; i < 400; ++i)
        text += std::to_string(i * 7919 % 10007) + (i % 16 == 15 ? "\n" : " ");
    return text;
}

class SignedUpdateTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        studioKey_ = makeKey("studio.key");
        ASSERT_FALSE(studioKey_.empty());
        setInstalledVersion("1.0");
        for (const auto& [name, contents] : std::map<std::string, std::string>{
                 {"readme.txt", "Version 1.0"}, {"game.bin", "game 1.0"}}) {
            writeFile(name, contents);
        }
    }

    // Runs make-update; its standard output, or "failed".
    std::string makeUpdate(const std::string& arguments) const {
        const std::string out = servicePath("make-update.out");
        const std::string command =
            std::string(MAKE_UPDATE_PROGRAM) + " " + arguments + " >" + out + " 2>/dev/null";
        return std::system(command.c_str()) == 0 ? readFile(out) : "failed";
    }

    // A new key pair in the service's folder (never in the installation);
    // the <updateKey> element for Game.dat.
    std::string makeKey(const std::string& name) const {
        std::string element = makeUpdate("keygen " + servicePath(name));
        if (element.empty() || element.back() != '\n') return std::string();
        element.pop_back();
        return element;
    }

    std::string gameDatWithKey(const std::string& version) const {
        std::string text = gameDat(version, url());
        text.insert(text.find("</game>"), studioKey_ + "\r\n");
        return text;
    }

    void setInstalledVersion(const std::string& version, bool withKey = true) {
        writeFile("Game.dat", withKey ? gameDatWithKey(version) : gameDat(version, url()));
    }

    // Publishes the update from `from` to `to` that changes readme.txt,
    // signed with `key` (a file in the service's folder; empty: unsigned)
    // for the game `gameId` (Game.dat's is 7).
    void publish(int id, const std::string& from, const std::string& to,
                 const std::string& key = "studio.key", const std::string& gameId = "7") {
        const std::string source = servicePath("sources/" + to);
        fs::create_directories(source);
        std::ofstream(source + "/readme.txt", std::ios::binary) << longReadme(to);
        std::string arguments = "--new " + source + " --files readme.txt --id " +
                                std::to_string(id) + " --to " + to + " --service " +
                                serviceFolder() + " --from " + from;
        if (!key.empty()) arguments += " --sign " + servicePath(key) + " --game-id " + gameId;
        ASSERT_NE(makeUpdate(arguments), "failed");
    }

    std::string infoPath(const std::string& from) const {
        char name[32];
        std::snprintf(name, sizeof name, "%G", std::strtod(from.c_str(), nullptr));
        return servicePath(std::string("updates/") + name + ".txt");
    }

    std::string packagePath(int id) const {
        return servicePath("packages/" + std::to_string(id) + ".zip");
    }

    static void replace(const std::string& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }

    // `info` without its first `tag` element.
    static std::string withoutElement(std::string info, const std::string& tag) {
        const size_t open = info.find("<" + tag + ">");
        const std::string close = "</" + tag + ">";
        if (open != std::string::npos)
            info.erase(open, info.find(close, open) + close.size() - open);
        return info;
    }

    // `info` signed as it stands by the private key in the service's file
    // `key`, the signature put before the update id; empty on failure.
    std::string signedAsIs(std::string info, const std::string& key = "studio.key") const {
        std::string error;
        const std::string signature = SigningKey::load(servicePath(key), error).sign(info);
        if (signature.empty()) return std::string();
        info.insert(info.find("<idUpdate>"),
                    "<signature>" + encodeBase64(signature) + "</signature>");
        return info;
    }

    // The genuine package of update `id` (to `version`) with readme.txt
    // replaced by other content of the same size and CRC-32, itself of the
    // same size and CRC-32.
    std::string lookalikeOf(int id, const std::string& version) const {
        return lookalikePackage(readFile(packagePath(id)), "readme.txt", longReadme(version),
                                "Evil code");
    }

    std::map<std::string, std::string> installation() const { return tree(""); }

    std::string studioKey_;
};

TEST_F(SignedUpdateTest, SignedChainIsAppliedEndToEnd) {
    publish(1, "1.0", "1.1");
    publish(2, "1.1", "1.2");

    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), longReadme("1.2"));
    EXPECT_EQ(readFile("game.bin"), "game 1.0");
    EXPECT_EQ(readFile("Game.dat"), gameDatWithKey("1.200000"));
    EXPECT_FALSE(fs::exists("update-2.zip"));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(messages(), join({kChecking,
                                cycle("1.0", "1.1"),
                                kInstalled,
                                cycle("1.1", "1.2"),
                                kInstalled,
                                {{MSG_VERSION_TEXT, "Demo Game v. 1.2"}, {MSG_NO_UPDATE, ""}}}));
}

// Installations without a key read the signed form as they read any update,
// and take unsigned updates as before.
class WithoutKeyTest : public SignedUpdateTest, public testing::WithParamInterface<bool> {};

TEST_P(WithoutKeyTest, UpdatesAreInstalledSignedOrNot) {
    setInstalledVersion("1.0", false);
    publish(1, "1.0", "1.1", GetParam() ? "studio.key" : "");

    updateTask(nullptr);

    EXPECT_EQ(readFile("readme.txt"), longReadme("1.1"));
    EXPECT_EQ(readFile("Game.dat"), gameDat("1.100000", url()));
    EXPECT_TRUE(reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutKeyTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "SignedUpdate" : "UnsignedUpdate";
                         });

enum class Forgery {
    ChangedVersion,  // one byte of the signed text
    OtherKey,        // a valid signature, by a key that is not the studio's
    SignatureRemoved,
    UnsignedUpdate,
    SwappedPackage,  // another package with the size and CRC-32 of the genuine one
    Replay,          // the update that brought the installed version, offered again
    Downgrade,
    SkipAhead,      // the genuine update from the next version, offered to this one
    NoFromVersion,  // signed by the studio, but not saying which version it applies to
    OtherGame,      // another game's genuine update, signed by the same studio key
    NoGameId,       // signed by the studio, but not saying which game it is for
};

struct ForgeryCase {
    const char* name;
    Forgery forgery;
    std::string installed;             // the version the installation has
    std::vector<std::string> reports;  // the service's error log afterwards
    Messages messages;
};
void PrintTo(const ForgeryCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> times4(const std::string& line) { return {line, line, line, line}; }

class ForgeryTest : public SignedUpdateTest, public testing::WithParamInterface<ForgeryCase> {};

TEST_P(ForgeryTest, IsRefusedWithNothingWritten) {
    const ForgeryCase& c = GetParam();
    switch (c.forgery) {
        case Forgery::ChangedVersion: {
            publish(1, "1.0", "1.1");
            std::string info = readFile(infoPath("1.0"));
            info.replace(info.find("<version>1.1<") + 11, 1, "9");
            replace(infoPath("1.0"), info);
            break;
        }
        case Forgery::OtherKey:
            ASSERT_FALSE(makeKey("other.key").empty());
            publish(1, "1.0", "1.1", "other.key");
            break;
        case Forgery::SignatureRemoved:
            publish(1, "1.0", "1.1");
            replace(infoPath("1.0"), withoutElement(readFile(infoPath("1.0")), "signature"));
            break;
        case Forgery::UnsignedUpdate: publish(1, "1.0", "1.1", ""); break;
        case Forgery::SwappedPackage: {
            publish(1, "1.0", "1.1");
            const std::string forged = lookalikeOf(1, "1.1");
            ASSERT_FALSE(forged.empty());
            ASSERT_EQ(forged.size(), readFile(packagePath(1)).size());
            ASSERT_EQ(crcOf(forged), crcOf(readFile(packagePath(1))));
            replace(packagePath(1), forged);
            break;
        }
        case Forgery::Replay:
        case Forgery::Downgrade:
            publish(1, "1.0", "1.1");
            fs::copy_file(infoPath("1.0"), infoPath(c.installed));
            setInstalledVersion(c.installed);
            break;
        case Forgery::SkipAhead:
            // Newer than the installed 1.0 and validly signed: only the
            // version it was made for tells it apart.
            publish(1, "1.0", "1.1");
            publish(2, "1.1", "1.2");
            fs::copy_file(infoPath("1.1"), infoPath("1.0"), fs::copy_options::overwrite_existing);
            break;
        case Forgery::NoFromVersion: {
            publish(1, "1.0", "1.1");
            const std::string info = withoutElement(readFile(infoPath("1.0")), "signature");
            ASSERT_NE(info.find("<fromVersion>1.0</fromVersion>"), std::string::npos);
            const std::string resigned = signedAsIs(withoutElement(info, "fromVersion"));
            ASSERT_FALSE(resigned.empty());
            replace(infoPath("1.0"), resigned);
            break;
        }
        case Forgery::OtherGame: publish(1, "1.0", "1.1", "studio.key", "8"); break;
        case Forgery::NoGameId: {
            publish(1, "1.0", "1.1");
            const std::string info = withoutElement(readFile(infoPath("1.0")), "signature");
            ASSERT_NE(info.find("<gameId>7</gameId>"), std::string::npos);
            const std::string resigned = signedAsIs(withoutElement(info, "gameId"));
            ASSERT_FALSE(resigned.empty());
            replace(infoPath("1.0"), resigned);
            break;
        }
    }
    const auto before = installation();

    updateTask(nullptr);

    EXPECT_EQ(installation(), before);
    EXPECT_EQ(reports(), c.reports);
    EXPECT_EQ(messages(), c.messages);

    // The start-up check refuses the same offer, saying why and taking no
    // button away; the swapped package is only found out by the download.
    recorder.clear();
    updateCheckTask(nullptr);
    const std::string& report = c.reports.front();
    const bool refusedAtCheck = c.messages == refusedChecks(c.installed) ||
                                c.messages == refusedChecks(c.installed, kNotForThisGame) ||
                                c.messages == refusedOnce(c.installed);
    if (refusedAtCheck) {
        for (const std::string& call : calls()) EXPECT_NE(call, "getUpdate");
    }
    const RecordingListener::Entry outcome =
        refusedAtCheck
            ? RecordingListener::Entry{MSG_OFFER_REFUSED, report.substr(report.rfind('\t') + 1)}
            : RecordingListener::Entry{MSG_UPDATE_AVAILABLE, ""};
    EXPECT_EQ(messages(), (Messages{{MSG_VERSION_TEXT, "Demo Game v. " + c.installed}, outcome}));
    EXPECT_EQ(installation(), before);
}

const std::string kBadSignature = std::string("-1\t1\t") + kSignatureInvalid;

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgeryTest,
    testing::Values(ForgeryCase{"ChangedVersion", Forgery::ChangedVersion, "1.0",
                                times4(kBadSignature), refusedChecks("1.0")},
                    ForgeryCase{"OtherKey", Forgery::OtherKey, "1.0", times4(kBadSignature),
                                refusedChecks("1.0")},
                    ForgeryCase{"SignatureRemoved", Forgery::SignatureRemoved, "1.0",
                                times4(kBadSignature), refusedChecks("1.0")},
                    ForgeryCase{"UnsignedUpdate", Forgery::UnsignedUpdate, "1.0",
                                times4(kBadSignature), refusedChecks("1.0")},
                    ForgeryCase{"SwappedPackage",
                                Forgery::SwappedPackage,
                                "1.0",
                                {std::string("1\t1\t") + kShaDiffers},
                                downloadFailed()},
                    ForgeryCase{"Replay",
                                Forgery::Replay,
                                "1.1",
                                {std::string("1\t1.1\t") + kNotNewer},
                                refusedOnce("1.1")},
                    ForgeryCase{"Downgrade",
                                Forgery::Downgrade,
                                "1.2",
                                {std::string("1\t1.2\t") + kNotNewer},
                                refusedOnce("1.2")},
                    ForgeryCase{"SkipAhead", Forgery::SkipAhead, "1.0",
                                times4(std::string("2\t1\t") + kNotForInstalled),
                                refusedChecks("1.0")},
                    ForgeryCase{"NoFromVersion", Forgery::NoFromVersion, "1.0",
                                times4(std::string("1\t1\t") + kNotForInstalled),
                                refusedChecks("1.0")},
                    ForgeryCase{"OtherGame", Forgery::OtherGame, "1.0",
                                times4(std::string("1\t1\t") + kNotForThisGame),
                                refusedChecks("1.0", kNotForThisGame)},
                    ForgeryCase{"NoGameId", Forgery::NoGameId, "1.0",
                                times4(std::string("1\t1\t") + kNotForThisGame),
                                refusedChecks("1.0", kNotForThisGame)}));

// Whatever byte of the update information is changed, the signature no
// longer holds: nothing of the answer is used and nothing is fetched.
TEST_F(SignedUpdateTest, EveryChangedByteOfTheUpdateInformationIsRefused) {
    publish(1, "1.0", "1.1");
    const std::string genuine = readFile(infoPath("1.0"));
    const auto before = installation();

    for (size_t at = 0; at < genuine.size(); ++at) {
        std::string forged = genuine;
        forged[at] = static_cast<char>(forged[at] ^ 0x01);
        replace(infoPath("1.0"), forged);
        auto updater = std::make_unique<Update::Updater>();
        EXPECT_EQ(updater->checkForUpdate(), Update::kCheckFailed) << "byte " << at;
        EXPECT_EQ(updater->idUpdate, -1) << "byte " << at;
    }

    EXPECT_EQ(installation(), before);
    EXPECT_EQ(reports(), std::vector<std::string>(genuine.size(), kBadSignature));
}

// The package is verified in memory at download and stored; whatever
// replaces the stored file before the installation opens it is refused.
TEST_F(SignedUpdateTest, PackageSwappedOnDiskAfterTheDownloadIsNotInstalled) {
    publish(1, "1.0", "1.1");
    const std::string forged = lookalikeOf(1, "1.1");
    ASSERT_FALSE(forged.empty());
    class SwapAfterDownload : public Listener {
    public:
        explicit SwapAfterDownload(std::string bytes) : bytes_(std::move(bytes)) {}
        void onMessage(Message message) override {
            if (message.code() == MSG_DOWNLOAD_DONE && !swapped) {
                replace("update-1.zip", bytes_);
                swapped = true;
            }
        }
        bool swapped = false;

    private:
        std::string bytes_;
    } swap(forged);
    const auto before = installation();

    Notifier::instance()->addListener(&swap);
    updateTask(nullptr);
    Notifier::instance()->removeListener(&swap);

    EXPECT_TRUE(swap.swapped);
    EXPECT_EQ(installation(), before);
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("1\t1\t") + kShaDiffers});
    EXPECT_EQ(messages(),
              join({kChecking, cycle("1.0", "1.1"), {{MSG_ERROR, ""}, {MSG_ENABLE_BUTTONS, ""}}}));
}

}  // namespace
