#include "files/game_config.h"

#include <cstdio>
#include <cstdlib>

#include "app/message.h"
#include "app/notifier.h"
#include "files/base64.h"
#include "platform/files.h"

const char* const kGameConfigFile = "Game.dat";

namespace {

const char* const kUnableToLoad = "Unable to load file: ";
const char* const kErrorInFile = "Error in file: ";
const char* const kMissingField = ",<br>Missing data field";
const char* const kBadVersion = " error in version info";

// Far above any real Game.dat (a few hundred bytes), far below what would hurt.
constexpr size_t kGameConfigMaxBytes = 64 * 1024;

// An Ed25519 public key.
constexpr size_t kUpdateKeyBytes = 32;

void postStatus(const std::string& text) { Notifier::instance()->post(MSG_STATUS, text); }

// Where an element's value lies in the text; `found` is false when the
// opening or closing tag is missing.
struct ElementSpan {
    bool found = false;
    size_t openTag = 0;     // position of "<name>"
    size_t valueStart = 0;  // first byte after the opening tag's ">"
    size_t valueEnd = 0;    // position of "</name>"
};

ElementSpan locateElement(const std::string& text, const std::string& name) {
    ElementSpan span;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const size_t o = text.find(open);
    if (o == std::string::npos) return span;
    const size_t g = text.find('>', o);
    const size_t c = text.find(close, g);
    if (c == std::string::npos) return span;
    span.found = true;
    span.openTag = o;
    span.valueStart = g + 1;
    span.valueEnd = c;
    return span;
}

// The file's bytes as 8-bit text: up to the end or the first NUL byte. Only a
// regular file of reasonable size is read: a FIFO would hang the reader, a
// link to a device would feed it for ever.
bool loadConfigText(std::string& text) {
    if (!Platform::readSmallRegularFile(kGameConfigFile, kGameConfigMaxBytes, text)) return false;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return true;
}

// Stores the element's value in `field` unless it is missing or empty.
bool readField(const std::string& text, const char* name, std::string& field) {
    const ElementSpan span = locateElement(text, name);
    if (!span.found || span.valueEnd == span.valueStart) return false;
    field = text.substr(span.valueStart, span.valueEnd - span.valueStart);
    return true;
}

// The optional <updateKey>. An element that is there but broken (no closing
// tag, empty, not base64, not 32 bytes) fails the read: a damaged key must
// not quietly turn the signature checks off.
bool readUpdateKey(const std::string& text, std::string& key) {
    if (text.find("<updateKey>") == std::string::npos) return true;
    std::string encoded;
    std::string decoded;
    if (!readField(text, "updateKey", encoded) || !decodeBase64(encoded, decoded) ||
        decoded.size() != kUpdateKeyBytes)
        return false;
    key = decoded;
    return true;
}

void postVersionCaption(const std::string& gameName, double version) {
    char caption[256];
    // snprintf truncates a long game name instead of overrunning the buffer.
    std::snprintf(caption, sizeof caption, "%s v. %2.1f", gameName.c_str(), version);
    Notifier::instance()->post(MSG_VERSION_TEXT, caption);
}

}  // namespace

bool readGameConfig(GameConfig& config) {
    std::string text;
    if (!loadConfigText(text)) {
        postStatus(std::string(kUnableToLoad) + kGameConfigFile);
        return false;
    }

    bool complete = true;
    complete &= readField(text, "gameId", config.gameId);
    complete &= readField(text, "gameIdCode", config.gameIdCode);
    complete &= readField(text, "gameName", config.gameName);

    std::string versionText;
    if (readField(text, "version", versionText)) {
        const double version = std::atof(versionText.c_str());
        config.version = static_cast<float>(version);
        if (version > 0) postVersionCaption(config.gameName, version);
    } else {
        complete = false;
    }

    complete &= readField(text, "serverURL", config.serverURL);
    complete &= readField(text, "serverAction", config.serverAction);
    complete &= readUpdateKey(text, config.updateKey);

    if (!complete) {
        postStatus(std::string(kErrorInFile) + kGameConfigFile + kMissingField);
        return false;
    }
    return true;
}

bool readGameVersion(float& version) {
    std::string text;
    std::string versionText;
    if (!loadConfigText(text) || !readField(text, "version", versionText)) return false;
    version = static_cast<float>(std::atof(versionText.c_str()));
    return true;
}

bool writeGameVersion(float version) {
    std::string text;
    if (!loadConfigText(text)) {
        postStatus(std::string(kUnableToLoad) + kGameConfigFile);
        return false;
    }

    const ElementSpan span = locateElement(text, "version");
    // A file that starts with the tag counts as lacking it here, as it always has.
    if (!span.found || span.openTag == 0) {
        postStatus(std::string(kErrorInFile) + kGameConfigFile + kBadVersion);
        return false;
    }

    char number[512];
    std::snprintf(number, sizeof number, "%f", static_cast<double>(version));
    const std::string updated =
        text.substr(0, span.valueStart) + number + text.substr(span.valueEnd);
    return Platform::replaceFileAtomically(kGameConfigFile, updated);
}
