// The studio's side of signed updates: its Ed25519 key pair, and the signed
// form of the update information.
//
// The private key never leaves the publisher's machine; launchers carry the
// public key in Game.dat (<updateKey>, base64 of its 32 bytes).
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "update_info_writer.h"

class SigningKey {
public:
    // A fresh key pair; check valid().
    static SigningKey generate();
    // Reads a PEM private key (as keygen writes it; OpenSSL asks for the
    // passphrase of an encrypted one). `error` says why when it is not valid.
    static SigningKey load(const std::string& path, std::string& error);

    bool valid() const { return key_ != nullptr; }

    // Writes the private key as PEM into the new file `path`, readable and
    // writable by its owner only. An existing file is never overwritten.
    bool save(const std::string& path, std::string& error) const;

    // Base64 of the 32 bytes of the public key, as Game.dat's <updateKey>
    // takes it.
    std::string publicKeyBase64() const;

    // The 64-byte Ed25519 signature of `message`; empty on failure.
    std::string sign(const std::string& message) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// `info` (an update information as updateInfoText writes it) with
// `elements` and the signature added before its <idUpdate>: signed mode
// needs them all but the package URL, which is signed when there is one. The
// signature covers every byte of the result except the signature element
// itself. Empty when signing fails.
std::string signedUpdateInfo(const std::string& info, const LeadingElements& elements,
                             const SigningKey& key);
