// The checks of signed mode: the update information's signature, the
// package's SHA-256, and opening exactly the package that was verified.
//
// A signed update information carries, before its update id,
//   <signature>base64 of the Ed25519 signature</signature>
//   <fromVersion>the installed version the update applies to</fromVersion>
//   <sha256>the package's SHA-256 in hex</sha256>
//   <gameId>the id of the game it is made for, as Game.dat holds it</gameId>
// and the signature covers every byte of the text except the signature
// element itself. Readers without signing skip them, as they skip any text
// before the update id.
#include <cctype>
#include <cstdlib>

#include "files/base64.h"
#include "files/entry_path.h"
#include "update/signature.h"
#include "update/updater.h"

namespace Update {

namespace {

const char* const kSignatureOpen = "<signature>";
const char* const kSignatureClose = "</signature>";
const char* const kShaOpen = "<sha256>";
const char* const kShaClose = "</sha256>";
const char* const kFromOpen = "<fromVersion>";
const char* const kFromClose = "</fromVersion>";
const char* const kGameIdOpen = "<gameId>";
const char* const kGameIdClose = "</gameId>";
const char* const kIdUpdateOpen = "<idUpdate>";
constexpr size_t kShaHexDigits = 64;

const char* const kSignatureInvalid = "Update signature invalid";
const char* const kSha256Differs = "Update sha256 different from update info";
const char* const kNotForInstalled = "Update not made for the installed version";
const char* const kNotForThisGame = "Update not made for this game";

// The value of the first <sha256> element in lower case, or empty when there
// is none or it is not 64 hex digits.
std::string sha256Element(const std::string& text) {
    const size_t open = text.find(kShaOpen);
    if (open == std::string::npos) return std::string();
    const size_t start = open + std::char_traits<char>::length(kShaOpen);
    const size_t close = text.find(kShaClose, start);
    if (close == std::string::npos || close - start != kShaHexDigits) return std::string();
    std::string hex = text.substr(start, kShaHexDigits);
    for (char& c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

// Whether the part of `text` before the update id, where the signer puts
// them, holds the element `open`...`close`; its value goes to `value`.
bool signedElement(const std::string& text, const char* open, const char* close,
                   std::string& value) {
    value.clear();
    const size_t idUpdate = text.find(kIdUpdateOpen);
    const size_t at = text.find(open);
    if (at == std::string::npos || at > idUpdate) return false;
    const size_t start = at + std::char_traits<char>::length(open);
    const size_t end = text.find(close, start);
    if (end == std::string::npos || end > idUpdate) return false;
    value = text.substr(start, end - start);
    return true;
}

// Takes the first signature element out of `text`: `signedText` is what is
// left, `signature` the element's value decoded.
bool splitSignature(const std::string& text, std::string& signedText, std::string& signature) {
    const size_t open = text.find(kSignatureOpen);
    if (open == std::string::npos) return false;
    const size_t start = open + std::char_traits<char>::length(kSignatureOpen);
    const size_t close = text.find(kSignatureClose, start);
    if (close == std::string::npos) return false;
    if (!decodeBase64(text.substr(start, close - start), signature)) return false;
    const size_t end = close + std::char_traits<char>::length(kSignatureClose);
    signedText = text.substr(0, open) + text.substr(end);
    return true;
}

}  // namespace

// On success `text` becomes the signed text, the signature element taken
// out, so that what is read afterwards is exactly what was verified. The
// update id is not known yet when this fails: nothing of an answer that did
// not verify is used, not even for the report.
bool Updater::verifyUpdateInfo(std::string& text) {
    std::string signedText;
    std::string signature;
    if (!splitSignature(text, signedText, signature) ||
        !verifyEd25519(config.updateKey, signedText, signature)) {
        reportError(kSignatureInvalid);
        return false;
    }
    text = signedText;
    packageSha256 = sha256Element(text);
    hasFromVersion = signedElement(text, kFromOpen, kFromClose, fromVersion);
    hasGameId_ = signedElement(text, kGameIdOpen, kGameIdClose, gameId_);
    return true;
}

// One key may sign all of a studio's games: without its game's id, a signed
// update of one game would be taken by every other.
bool Updater::madeForThisGame() {
    if (hasGameId_ && gameId_ == config.gameId) return true;
    reportError(kNotForThisGame);
    refusal_ = kNotForThisGame;
    return false;
}

// A newer version alone is not enough: an update holds only what changed
// since the version it was made for, and over any other version it would
// leave a mix of two versions that Game.dat calls the new one. The versions
// are compared as Game.dat's is read.
bool Updater::madeForInstalledVersion() {
    if (hasFromVersion && static_cast<float>(std::atof(fromVersion.c_str())) == config.version)
        return true;
    reportError(kNotForInstalled);
    return false;
}

bool Updater::checkPackageSha256(const std::string& sha256) {
    // A missing digest must not match the empty result of a failed hash.
    if (packageSha256.size() == kShaHexDigits && sha256 == packageSha256) return true;
    reportError(kSha256Differs);
    return false;
}

// The package is opened once. Signed, its SHA-256 is compared with the
// verified one through that open file, and the archive read from the same
// file: whatever replaces the package's name after that cannot change what is
// extracted.
int Updater::openPackage(unzFile& archive) {
    archive = nullptr;
    if (!package_.open(toLocalPath(packageName))) return kPackageUnavailable;
    if (isSigned() && !checkPackageSha256(package_.sha256Hex())) {
        package_.close();
        return kPackageAltered;
    }
    archive = package_.openArchive();
    return archive != nullptr ? kPackageOk : kPackageUnavailable;
}

void Updater::closePackage(unzFile archive) {
    if (archive != nullptr) unzClose(archive);
    packageIndex_.clear();
    package_.close();
}

}  // namespace Update
