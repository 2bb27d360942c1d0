// Text forms of values on the update service's wire, shared by the value
// serialisers of both sides. Internal to the service client.
#pragma once

#include <string>

struct soap;

namespace WebService {

// How the bytes of a text are to be read: the launcher's texts are Latin-1;
// the local service may hold UTF-8 (see tools/update-service).
enum class TextBytes { Latin1, Utf8 };

// The wire form of an 8-bit text: "&", "<" and ">" as entity references, line
// feed and carriage return as "&#xA;" and "&#xD;", every character from 0x80
// up as a decimal character reference (Latin-1: each byte; UTF-8: each
// well-formed sequence, any other byte as Latin-1); all other bytes as they
// are.
std::string escapeText(const char* text, TextBytes bytes = TextBytes::Latin1);

// The request form of a float: "%G" of the value widened to double with a
// decimal point whatever the locale, "NaN", and "INF"/"-INF" from the largest
// float on.
std::string formatWireFloat(float value);

// Reads the character data of the element being read (entities, character
// references and CDATA decoded, UTF-8 or a declared Latin-1 encoding) into
// `text`: characters up to U+00FF as their Latin-1 byte, common typographic
// characters beyond (dashes, curly quotes, the ellipsis) as their closest
// Latin-1 forms ("-", "'", "\"", "..."), any other as "?". Leaves the reader in front of the end
// tag. False with soap->error set on failure.
bool readLatin1Text(struct soap* soap, std::string& text);

}  // namespace WebService
