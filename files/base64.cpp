/*
 * Converts between bytes and standard base64 text. Encoding packs up to three bytes into 24 bits
 * and emits four letters, padding with "=" when the last group is short. Decoding shifts six bits
 * per letter into an accumulator and takes out a byte whenever eight or more are held.
 */
#include "files/base64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The letter's six bits, or -1 for anything outside the alphabet.
int sextet(char letter) {
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    if (letter >= 'a' && letter <= 'z') return letter - 'a' + 26;
    if (letter >= '0' && letter <= '9') return letter - '0' + 52;
    if (letter == '+') return 62;
    if (letter == '/') return 63;
    return -1;
}

}  // namespace

bool decodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    // Empty text passes and gives no bytes.
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    if (!text.empty() && text[text.size() - 1] == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    const size_t letters = text.size() - padding;

    uint32_t bits = 0;
    int bitCount = 0;
    for (size_t i = 0; i < letters; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) return false;
        // Old bits shift out of the top harmlessly: fewer than eight are pending before a letter
        // is added, so at most 13 low bits are ever needed.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    // Leftover bits must be zero: otherwise two texts would decode alike.
    return (bits & ((1u << bitCount) - 1)) == 0;
}

std::string encodeBase64(const std::string& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        // For the one byte 0x41 the group is 0x410000, whose first two sextets are both 16, giving
        // "QQ==".
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}
