/*
 * Checks and builds the web address of a package. problemWith vets the folder address given as
 * BASE and returns a reason, or an empty string when there is none. forPackage expects a BASE that
 * passed that check and joins it with a package file name. Both find the scheme with schemeLength
 * and drop the trailing slashes that follow it.
 */
#include "package_url.h"

#include <cctype>

namespace PackageUrl {

namespace {

const char* const kSchemes[] = {"http://", "https://"};

// The length of the scheme and "://" that `base` starts with, in any letter
// case, or 0.
size_t schemeLength(const std::string& base) {
    for (const std::string scheme : kSchemes) {
        if (base.size() < scheme.size()) continue;
        bool same = true;
        for (size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(base[i])) == scheme[i];
        if (same) return scheme.size();
    }
    return 0;
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string problemWith(const std::string& base) {
    const size_t scheme = schemeLength(base);
    if (scheme == 0) return "--package-url must start with http:// or https://: " + base;
    for (const char c : base) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\\' ||
            c == '&')
            return "--package-url must be printable ASCII without blanks, quotes, \"<\", \">\", "
                   "\"&\" or \"\\\" (percent-encode them): " +
                   base;
        if (c == '?' || c == '#')
            return "--package-url is the address of a folder, without a query or fragment: " + base;
    }
    const std::string rest = withoutTrailingSlashes(base.substr(scheme));
    if (rest.empty() || rest.front() == '/') return "--package-url names no host: " + base;
    return std::string();
}

std::string forPackage(const std::string& base, const std::string& packageName) {
    const size_t scheme = schemeLength(base);
    std::string url;
    for (size_t i = 0; i < scheme; ++i)
        url += static_cast<char>(std::tolower(static_cast<unsigned char>(base[i])));
    url += withoutTrailingSlashes(base.substr(scheme)) + "/";
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : packageName) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace PackageUrl
