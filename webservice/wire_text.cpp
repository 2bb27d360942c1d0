#include "webservice/wire_text.h"

#include <stdsoap2.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace WebService {

namespace {

// The code of the UTF-8 sequence at `p` and its length in `length`; 0 when
// the bytes there are not one well-formed character.
unsigned long utf8Character(const unsigned char* p, size_t& length) {
    length = 0;
    size_t expected = 0;
    unsigned long code = 0;
    if ((p[0] & 0xE0) == 0xC0) {
        expected = 2;
        code = p[0] & 0x1Fu;
    } else if ((p[0] & 0xF0) == 0xE0) {
        expected = 3;
        code = p[0] & 0x0Fu;
    } else if ((p[0] & 0xF8) == 0xF0) {
        expected = 4;
        code = p[0] & 0x07u;
    } else {
        return 0;
    }
    for (size_t i = 1; i < expected; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    length = expected;
    return code;
}

}  // namespace

std::string escapeText(const char* text, TextBytes bytes) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        size_t length = 0;
        const unsigned long code =
            (bytes == TextBytes::Utf8 && byte >= 0x80)
                ? utf8Character(reinterpret_cast<const unsigned char*>(p), length)
                : 0;
        if (length > 0) {
            out += "&#" + std::to_string(code) + ";";
            p += length - 1;
            continue;
        }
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

// The closest Latin-1 text of the typographic characters that editors put
// into texts of their own accord; null for any other character.
const char* typographicLatin1(unsigned long code) {
    switch (code) {
        case 0x2010:  // hyphen
        case 0x2011:  // non-breaking hyphen
        case 0x2012:  // figure dash
        case 0x2013:  // en dash
        case 0x2014:  // em dash
        case 0x2015:  // horizontal bar
        case 0x2212:  // minus sign
            return "-";
        case 0x2018:  // left single quotation mark
        case 0x2019:  // right single quotation mark, apostrophe
        case 0x201B:  // single high-reversed-9 quotation mark
        case 0x2032:  // prime
            return "'";
        case 0x201A: return ",";  // single low-9 quotation mark
        case 0x201C:              // left double quotation mark
        case 0x201D:              // right double quotation mark
        case 0x201E:              // double low-9 quotation mark
        case 0x201F:              // double high-reversed-9 quotation mark
        case 0x2033:              // double prime
            return "\"";
        case 0x2039: return "<";     // single left-pointing angle quotation mark
        case 0x203A: return ">";     // single right-pointing angle quotation mark
        case 0x2026: return "...";   // horizontal ellipsis
        case 0x2022: return "\xB7";  // bullet: middle dot
        case 0x2002:                 // en space
        case 0x2003:                 // em space
        case 0x2009:                 // thin space
        case 0x200A:                 // hair space
        case 0x202F:                 // narrow no-break space
            return " ";
        case 0x200B: return "";  // zero-width space
        default: return nullptr;
    }
}

// Decodes UTF-8 into Latin-1 bytes; the typographic characters above become
// their closest Latin-1 forms, any other character beyond U+00FF, and bytes
// that do not form a character, "?".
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
        const char* closest = taken == length ? typographicLatin1(code) : nullptr;
        if (closest != nullptr)
            out += closest;
        else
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
