// Text forms of values on the update service's wire, shared by the value
// serialisers of both sides. Internal to the service client.
#pragma once

#include <string>

struct soap;

namespace WebService {

// The request form of an 8-bit text taken as Latin-1: "&", "<" and ">" as
// entity references, line feed and carriage return as "&#xA;" and "&#xD;",
// every byte from 0x80 up as a decimal character reference; all other bytes
// as they are.
std::string escapeLatin1Text(const char* text);

// The request form of a float: "%G" of the value widened to double with a
// decimal point whatever the locale, "NaN", and "INF"/"-INF" from the largest
// float on.
std::string formatWireFloat(float value);

// Reads the character data of the element being read (entities, character
// references and CDATA decoded, UTF-8 or a declared Latin-1 encoding) into
// `text`, one byte per character: characters up to U+00FF as their Latin-1
// byte, any other as "?". Leaves the reader in front of the end tag. False
// with soap->error set on failure.
bool readLatin1Text(struct soap* soap, std::string& text);

}  // namespace WebService
