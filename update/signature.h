// The cryptography of signed updates: SHA-256 of a package and the Ed25519
// check of the update information against the studio's public key.
//
// Plain functions without state; any thread may call them at any time.
#pragma once

#include <cstddef>
#include <string>

namespace Update {

// Byte lengths of an Ed25519 public key and signature.
constexpr size_t kUpdateKeySize = 32;
constexpr size_t kSignatureSize = 64;

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(const void* data, size_t size);

// SHA-256 of bytes that pass block by block. One thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, size_t size);
    // Starts again as if nothing had been added.
    void reset();
    // 64 lower-case hex digits; empty when hashing failed somewhere.
    std::string hex();

private:
    void* context_;  // the library's digest context
    bool ok_;
};

// Whether `signature` (raw bytes) is the Ed25519 signature of `message` by the
// holder of `publicKey` (raw bytes). Keys and signatures of the wrong length
// never verify.
bool verifyEd25519(const std::string& publicKey, const std::string& message,
                   const std::string& signature);

}  // namespace Update
