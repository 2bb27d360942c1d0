#include "webservice/wire_text.h"

#include <stdsoap2.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace WebService {

std::string escapeLatin1Text(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            default:
                if (byte >= 0x80) {
                    out += "&#" + std::to_string(byte) + ";";
                } else {
                    out += static_cast<char>(byte);
                }
        }
    }
    return out;
}

std::string formatWireFloat(float value) {
    const double wide = value;
    if (std::isnan(wide)) return "NaN";
    if (wide >= FLT_MAX) return "INF";
    if (wide <= -FLT_MAX) return "-INF";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%G", wide);
    // A locale with a decimal comma (the window may set one) must not leak
    // onto the wire.
    std::string text(buffer);
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

namespace {

// Decodes UTF-8 into Latin-1 bytes; characters beyond U+00FF, and bytes that
// do not form a character, become "?".
std::string latin1FromUtf8(const char* utf8) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        const unsigned char lead = *p;
        int length = 0;
        unsigned long code = 0;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++p;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            out += '?';
            ++p;
            continue;
        }
        int taken = 1;
        while (taken < length && (p[taken] & 0xC0) == 0x80) {
            code = (code << 6) | (p[taken] & 0x3F);
            ++taken;
        }
        p += taken;
        out += (taken == length && code <= 0xFF) ? static_cast<char>(code) : '?';
    }
    return out;
}

}  // namespace

bool readLatin1Text(struct soap* soap, std::string& text) {
    // In UTF-8 string mode the library hands over every character whole, so
    // the narrowing to Latin-1 is ours and nothing is silently cut to its low
    // byte.
    const soap_mode saved = soap->mode;
    soap->mode |= SOAP_C_UTFSTRING;
    const char* utf8 = soap_string_in(soap, 1, -1, -1, nullptr);
    soap->mode = saved;
    if (!utf8) return false;
    text = latin1FromUtf8(utf8);
    return true;
}

}  // namespace WebService
