#include "webservice/news_text.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace WebService {

const char* const kNewsResourceFolder = "launcherData/";

namespace {

// The pane finds a tag from "<" to the first ">" (quotes or not), names it
// by what follows up to white space or ">", and pairs an end tag with the
// latest start tag of the same name that is still unpaired, anywhere before
// it. The bounding below reads tags the same way, and only emits tags whose
// names it reads the same way as the pane does.

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string text) {
    for (char& c : text) c = upper(c);
    return text;
}

// Longer names are no HTML the pane knows.
constexpr size_t kMaxNameLength = 32;

// Elements whose content is no text for the pane: dropped whole.
bool isDroppedWhole(const std::string& upperName) {
    return upperName == "SCRIPT" || upperName == "STYLE";
}

// Attributes that only shape what is shown. Anything else may name a
// resource (SRC, BACKGROUND, HREF, ...) or mean nothing to the pane.
bool isPresentational(const std::string& upperName) {
    static const char* const kAllowed[] = {
        "ALIGN", "VALIGN", "WIDTH",       "HEIGHT",      "COLOR",   "BGCOLOR", "SIZE",
        "FACE",  "BORDER", "CELLPADDING", "CELLSPACING", "COLSPAN", "ROWSPAN", "NOWRAP",
        "ALT",   "HSPACE", "VSPACE",      "NAME",        "ID",      "CLEAR",   "NOSHADE",
        "TYPE",  "START",  "VALUE",       "TEXT",        "STYLE",   "TITLE",   "CLASS",
        "DIR",   "LANG",   "SPAN",        "COMPACT"};
    for (const char* allowed : kAllowed)
        if (upperName == allowed) return true;
    return false;
}

// A relative path inside the resource folder, made of plain names: nothing
// that a file system layer could read as a protocol, an anchor, an escape, a
// parent folder or another drive.
bool isResourcePath(const std::string& value) {
    const size_t prefix = std::strlen(kNewsResourceFolder);
    if (value.compare(0, prefix, kNewsResourceFolder) != 0 || value.size() == prefix) return false;
    size_t segmentStart = prefix;
    for (size_t i = prefix; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '/') {
            const std::string segment = value.substr(segmentStart, i - segmentStart);
            if (segment.empty() || segment == "." || segment == "..") return false;
            segmentStart = i + 1;
            continue;
        }
        const char c = value[i];
        if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool isPageAnchor(const std::string& value) {
    if (value.size() < 2 || value[0] != '#') return false;
    for (size_t i = 1; i < value.size(); ++i)
        if (!isAsciiAlnum(value[i]) && value[i] != '_' && value[i] != '-') return false;
    return true;
}

struct Attribute {
    std::string name;  // upper case
    std::string value;
    bool hasValue = false;
};

// The attributes of a tag's inside after its name: name, name=value,
// name="value" or name='value'.
std::vector<Attribute> readAttributes(const std::string& inside, size_t at) {
    std::vector<Attribute> attributes;
    while (at < inside.size()) {
        while (at < inside.size() && isBlank(inside[at])) ++at;
        if (at >= inside.size()) break;
        Attribute attribute;
        const size_t nameStart = at;
        while (at < inside.size() && !isBlank(inside[at]) && inside[at] != '=') ++at;
        attribute.name = upperCase(inside.substr(nameStart, at - nameStart));
        while (at < inside.size() && isBlank(inside[at])) ++at;
        if (at < inside.size() && inside[at] == '=') {
            ++at;
            while (at < inside.size() && isBlank(inside[at])) ++at;
            attribute.hasValue = true;
            if (at < inside.size() && (inside[at] == '"' || inside[at] == '\'')) {
                const char quote = inside[at++];
                const size_t end = inside.find(quote, at);
                const size_t stop = end == std::string::npos ? inside.size() : end;
                attribute.value = inside.substr(at, stop - at);
                at = end == std::string::npos ? inside.size() : end + 1;
            } else {
                const size_t valueStart = at;
                while (at < inside.size() && !isBlank(inside[at])) ++at;
                attribute.value = inside.substr(valueStart, at - valueStart);
            }
        }
        if (!attribute.name.empty()) attributes.push_back(attribute);
    }
    return attributes;
}

// A value inside double quotes, as the pane reads it back.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out + "\"";
}

enum class TokenKind { Text, Start, End };

struct Token {
    TokenKind kind;
    std::string text;  // what is emitted
    std::string name;  // upper case, tags only
    long pair = -1;    // index of the matching end or start tag
    bool dropped = false;
};

// A start tag written again with only what may stay. False when the whole
// tag must go (an image that shows something outside the resource folder).
bool rebuildStartTag(const std::string& name, const std::string& inside, size_t afterName,
                     std::string& tag) {
    const std::string upperName = upperCase(name);
    const std::vector<Attribute> attributes = readAttributes(inside, afterName);
    tag = "<" + name;
    bool hasSource = false;
    for (const Attribute& attribute : attributes) {
        const bool source = upperName == "IMG" && attribute.name == "SRC";
        const bool target = upperName == "A" && attribute.name == "HREF";
        if (source || target) {
            // Entities would be decoded after this check: none are allowed.
            const bool allowed =
                attribute.value.find('&') == std::string::npos &&
                (isResourcePath(attribute.value) || (target && isPageAnchor(attribute.value)));
            if (!allowed) continue;
            hasSource = hasSource || source;
        } else if (!isPresentational(attribute.name)) {
            continue;
        }
        tag += " " + attribute.name;
        if (attribute.hasValue) tag += "=" + quoted(attribute.value);
    }
    tag += ">";
    return upperName != "IMG" || hasSource;
}

// Finds the end of a dropped-whole element from `at`: just past its end tag,
// or the end of the text.
size_t skipElement(const std::string& html, size_t at, const std::string& upperName) {
    const std::string endTag = "</" + upperName;
    for (size_t look = html.find("</", at); look != std::string::npos;
         look = html.find("</", look + 2)) {
        if (upperCase(html.substr(look, endTag.size())) != endTag) continue;
        const size_t close = html.find('>', look);
        return close == std::string::npos ? html.size() : close + 1;
    }
    return html.size();
}

// Splits the text into text and tags, leaving out what must go whatever its
// place: comments, scripts, style sheets, tags whose names the pane would
// read differently, and a tag cut off at the end.
std::vector<Token> tokenize(const std::string& html) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < html.size()) {
        if (html[at] != '<') {
            const size_t next = html.find('<', at);
            const size_t end = next == std::string::npos ? html.size() : next;
            tokens.push_back({TokenKind::Text, html.substr(at, end - at), "", -1, false});
            at = end;
            continue;
        }
        if (html.compare(at, 4, "<!--") == 0) {
            const size_t end = html.find("-->", at + 4);
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const size_t close = html.find('>', at + 1);
        if (close == std::string::npos) break;
        const std::string inside = html.substr(at + 1, close - at - 1);
        at = close + 1;

        const bool isEnd = !inside.empty() && inside[0] == '/';
        size_t nameEnd = isEnd ? 1 : 0;
        while (nameEnd < inside.size() && isAsciiAlnum(inside[nameEnd])) ++nameEnd;
        const size_t nameStart = isEnd ? 1 : 0;
        std::string name = inside.substr(nameStart, nameEnd - nameStart);
        // "<br/>": the slash of an empty element is left out.
        size_t afterName = nameEnd;
        if (!isEnd && afterName < inside.size() && inside[afterName] == '/' &&
            (afterName + 1 == inside.size() || isBlank(inside[afterName + 1])))
            ++afterName;
        const bool nameEndsWell = afterName == inside.size() || isBlank(inside[afterName]);
        if (name.empty() || name.size() > kMaxNameLength || !nameEndsWell) continue;

        const std::string upperName = upperCase(name);
        if (isDroppedWhole(upperName)) {
            if (!isEnd) at = skipElement(html, at, upperName);
            continue;
        }
        if (isEnd) {
            tokens.push_back({TokenKind::End, "</" + name + ">", upperName, -1, false});
            continue;
        }
        std::string tag;
        if (afterName == inside.size() && upperName != "IMG") {
            tag = "<" + name + ">";
        } else if (!rebuildStartTag(name, inside, afterName, tag)) {
            continue;
        }
        tokens.push_back({TokenKind::Start, tag, upperName, -1, false});
    }
    return tokens;
}

// Pairs end tags with start tags as the pane does.
void pairTags(std::vector<Token>& tokens) {
    std::unordered_map<std::string, std::vector<size_t>> unpaired;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        if (token.kind == TokenKind::Start) {
            unpaired[token.name].push_back(i);
        } else if (token.kind == TokenKind::End) {
            auto found = unpaired.find(token.name);
            if (found == unpaired.end() || found->second.empty()) continue;
            const size_t start = found->second.back();
            found->second.pop_back();
            token.pair = static_cast<long>(start);
            tokens[start].pair = static_cast<long>(i);
        }
    }
}

// Elements that hold nothing when they have no end tag: the pane makes a
// line break, a picture, a rule or a new paragraph of them and goes on.
bool isLeafWithoutEnd(const std::string& upperName) {
    static const char* const kLeaves[] = {"BR",  "IMG",   "HR",   "P",    "AREA",  "BASE",
                                          "COL", "INPUT", "LINK", "META", "PARAM", "WBR"};
    for (const char* leaf : kLeaves)
        if (upperName == leaf) return true;
    return false;
}

// How deep the pane nests: every other start tag encloses what follows it,
// up to its end tag, or without one up to the end of the element around it;
// an end tag closes whatever its start tag still encloses. A start tag that
// would go below kNewsMaxDepth is dropped, with its end tag, which leaves
// every other pairing as it was; so are end tags that close nothing.
void limitDepth(std::vector<Token>& tokens) {
    std::vector<size_t> open;  // start tags enclosing the current place, outermost first
    std::vector<bool> isOpen(tokens.size(), false);
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        if (token.dropped) continue;
        if (token.kind == TokenKind::Start) {
            if (token.pair < 0 && isLeafWithoutEnd(token.name)) continue;
            if (open.size() >= static_cast<size_t>(kNewsMaxDepth)) {
                token.dropped = true;
                if (token.pair >= 0) tokens[static_cast<size_t>(token.pair)].dropped = true;
                continue;
            }
            open.push_back(i);
            isOpen[i] = true;
        } else if (token.kind == TokenKind::End) {
            if (token.pair < 0) {
                token.dropped = true;
                continue;
            }
            const size_t start = static_cast<size_t>(token.pair);
            if (!isOpen[start]) continue;
            while (!open.empty()) {
                const size_t closed = open.back();
                open.pop_back();
                isOpen[closed] = false;
                if (closed == start) break;
            }
        }
    }
}

}  // namespace

std::string boundNewsText(const std::string& html) {
    std::vector<Token> tokens =
        tokenize(html.size() > kNewsMaxBytes ? html.substr(0, kNewsMaxBytes) : html);
    pairTags(tokens);
    limitDepth(tokens);

    // Rewritten tags can be a little longer than they were: what no longer
    // fits goes, from the first tag that does not fit on. A start tag whose
    // end goes with it then encloses nothing.
    std::string bounded;
    for (const Token& token : tokens) {
        if (token.dropped) continue;
        const size_t room = kNewsMaxBytes - bounded.size();
        if (token.text.size() > room) {
            if (token.kind == TokenKind::Text) bounded += token.text.substr(0, room);
            break;
        }
        bounded += token.text;
    }
    return bounded;
}

}  // namespace WebService
