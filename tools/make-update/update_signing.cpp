#include "update_signing.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/command_line.h"
#include "files/base64.h"

namespace {

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

}  // namespace

SigningKey SigningKey::generate() {
    SigningKey key;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* made = nullptr;
    if (context != nullptr && EVP_PKEY_keygen_init(context) == 1 &&
        EVP_PKEY_keygen(context, &made) == 1)
        key.key_.reset(made);
    EVP_PKEY_CTX_free(context);
    return key;
}

SigningKey SigningKey::load(const std::string& path, std::string& error) {
    SigningKey key;
    const File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        error = CommandLine::withReason("cannot read the key file " + path, errno);
        return key;
    }
    key.key_.reset(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key.valid()) {
        error = path + " holds no private key";
    } else if (EVP_PKEY_get_id(key.key_.get()) != EVP_PKEY_ED25519) {
        error = path + " is not an Ed25519 key";
        key.key_.reset();
    }
    return key;
}

bool SigningKey::save(const std::string& path, std::string& error) const {
    // Created with the owner's bits only, so the key is never readable by
    // others, not even for a moment; O_EXCL keeps an existing key.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        error = CommandLine::withReason("cannot create " + path, errno);
        return false;
    }
    // The umask could have taken the owner's own bits away.
    fchmod(descriptor, S_IRUSR | S_IWUSR);
    FILE* stream = fdopen(descriptor, "w");
    if (stream == nullptr) {
        error = CommandLine::withReason("cannot write " + path, errno);
        close(descriptor);
        unlink(path.c_str());
        return false;
    }
    const bool written =
        PEM_write_PrivateKey(stream, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const int writeError = errno;
    const bool closed = std::fclose(stream) == 0;
    if (written && closed) return true;
    error = CommandLine::withReason("cannot write " + path, closed ? writeError : errno);
    unlink(path.c_str());
    return false;
}

std::string SigningKey::publicKeyBase64() const {
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (!valid() || EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1)
        return std::string();
    return encodeBase64(std::string(reinterpret_cast<const char*>(raw), length));
}

std::string SigningKey::sign(const std::string& message) const {
    if (!valid()) return std::string();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    const bool signedOk =
        context != nullptr &&
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get()) == 1 &&
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return signedOk ? std::string(reinterpret_cast<const char*>(signature), length) : std::string();
}

std::string signedUpdateInfo(const std::string& info, const LeadingElements& elements,
                             const SigningKey& key) {
    const size_t idUpdate = info.find("<idUpdate>");
    if (idUpdate == std::string::npos) return std::string();
    // Laid out as
    //   <signature>...</signature>
    //   <fromVersion>...</fromVersion>
    //   <packageUrl>...</packageUrl>    (when the package is on a web server)
    //   <sha256>...</sha256>
    //   <gameId>...</gameId>
    //   <idUpdate>...
    // where the line break after the signature belongs to the signed text.
    // The from-version is signed so that an update cannot be offered to an
    // installation it was not made for: a delta over another version would
    // leave a mix of two versions behind. The game id is signed because a
    // studio signs all its games with one key: without it, another game's
    // service (or whoever answers in its place) could offer this game's
    // update to that game's players. The URL is signed so that nobody can
    // send launchers elsewhere; what they fetch must match the SHA-256 anyway.
    std::string text = withLeadingElements(info, elements);
    const std::string signature = key.sign(text);
    if (signature.empty()) return std::string();
    text.insert(idUpdate, "<signature>" + encodeBase64(signature) + "</signature>");
    return text;
}
