// Base64 with the standard alphabet and "=" padding, as keys and signatures
// are written into Game.dat and the update information.
#pragma once

#include <string>

// Decodes `text` into `bytes`. Strict: only the 64 letters of the alphabet,
// a length that is a multiple of four, at most two "=" and only at the end,
// and unused bits of the last letter zero. So every byte string has exactly
// one accepted spelling, and white space or a stray letter is an error rather
// than something skipped. False leaves `bytes` unspecified.
bool decodeBase64(const std::string& text, std::string& bytes);

std::string encodeBase64(const std::string& bytes);
