#include "console_text.h"

#include <cstdlib>

namespace ConsoleUpdate {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

struct NamedEntity {
    const char* name;
    unsigned char latin1;
};

const NamedEntity kEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
};

// Decodes the reference that starts with "&" at `at`; on success appends the
// character and moves `at` past the ";". Anything else stays as written.
bool decodeReference(const std::string& html, size_t& at, std::string& out) {
    const size_t semicolon = html.find(';', at);
    // Longer than any name or number we decode: a lone "&".
    if (semicolon == std::string::npos || semicolon - at > 8) return false;
    const std::string body = html.substr(at + 1, semicolon - at - 1);
    if (body.size() > 1 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        char* end = nullptr;
        const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (*end != '\0') return false;
        // Texts are Latin-1: a character beyond it cannot be shown as itself.
        out += code <= 0xFF && code != 0 ? static_cast<char>(code) : '?';
        at = semicolon + 1;
        return true;
    }
    for (const NamedEntity& entity : kEntities) {
        if (body == entity.name) {
            out += static_cast<char>(entity.latin1);
            at = semicolon + 1;
            return true;
        }
    }
    return false;
}

std::string collapseBlanks(const std::string& text) {
    std::string out;
    bool pendingBlank = false;
    for (char c : text) {
        if (isBlank(c)) {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

}  // namespace

std::string plainText(const std::string& html) {
    std::string text;
    for (size_t at = 0; at < html.size();) {
        const char c = html[at];
        if (c == '<') {
            const size_t close = html.find('>', at);
            if (close == std::string::npos) {
                text.append(html, at, std::string::npos);
                break;
            }
            text += ' ';
            at = close + 1;
            continue;
        }
        if (c == '&' && decodeReference(html, at, text)) continue;
        text += c;
        ++at;
    }
    // Blanks are collapsed after decoding, so a reference to a blank counts
    // as one.
    return collapseBlanks(text);
}

std::string latin1ToUtf8(const std::string& latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (char c : latin1) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}  // namespace ConsoleUpdate
