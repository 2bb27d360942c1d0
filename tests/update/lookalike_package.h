// Forged packages that size and CRC-32 cannot tell from the real ones: what
// anyone who answers in the service's place can build in a moment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/zip_builder.h"

// Rewrites the last 4 bytes of `data` so that its CRC-32 becomes `target`.
// CRC-32 is affine in those 32 bits and the map is one-to-one, so a small
// linear system over GF(2) gives them.
inline bool forceCrc(std::string& data, uint32_t target) {
    if (data.size() < 4) return false;
    const size_t at = data.size() - 4;
    auto crcWith = [&](uint32_t tail) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((tail >> (8 * i)) & 0xFF);
        return static_cast<uint32_t>(crcOf(data));
    };
    const uint32_t base = crcWith(0);
    // Elimination: basis[b] holds a combination of tail bits whose effect has
    // b as its highest bit.
    uint32_t effect[32] = {};
    uint32_t bits[32] = {};
    for (int i = 0; i < 32; ++i) {
        uint32_t e = crcWith(1u << i) ^ base;
        uint32_t m = 1u << i;
        for (int b = 31; b >= 0 && e != 0; --b) {
            if (!((e >> b) & 1)) continue;
            if (effect[b] == 0) {
                effect[b] = e;
                bits[b] = m;
                break;
            }
            e ^= effect[b];
            m ^= bits[b];
        }
    }
    uint32_t want = target ^ base;
    uint32_t tail = 0;
    for (int b = 31; b >= 0; --b) {
        if (!((want >> b) & 1)) continue;
        if (effect[b] == 0) return false;
        want ^= effect[b];
        tail ^= bits[b];
    }
    return crcWith(tail) == target;
}

// A valid zip holding `name` with `evil` content, where that entry has the
// size and CRC-32 of `genuineContent` and the whole archive the size and
// CRC-32 of `genuinePackage` (padded with its zip comment). Empty when the
// genuine package is too small to hide the forgery in.
inline std::string lookalikePackage(const std::string& genuinePackage, const std::string& name,
                                    const std::string& genuineContent, const std::string& evil) {
    if (genuineContent.size() < evil.size() + 4) return std::string();
    std::string content = evil;
    content.resize(genuineContent.size(), ' ');
    if (!forceCrc(content, static_cast<uint32_t>(crcOf(genuineContent)))) return std::string();

    const std::string path = "lookalike.tmp.zip";
    if (!writeZip(path, {ZipEntry(name, content)})) return std::string();
    std::string forged;
    {
        std::ifstream in(path, std::ios::binary);
        forged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());

    // The end record closes the archive with the comment's length; the
    // comment fills the archive up to the genuine size.
    const size_t comment = genuinePackage.size() - forged.size();
    if (forged.size() + 4 > genuinePackage.size() || comment > 0xFFFF) return std::string();
    forged[forged.size() - 2] = static_cast<char>(comment & 0xFF);
    forged[forged.size() - 1] = static_cast<char>(comment >> 8);
    forged.append(comment, ' ');
    if (!forceCrc(forged, static_cast<uint32_t>(crcOf(genuinePackage)))) return std::string();
    return forged;
}
