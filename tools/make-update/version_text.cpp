#include "version_text.h"

#include <cstdlib>

namespace VersionText {

namespace {

bool isDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The next number at the precision of `text` ("1.1" -> "1.2", "1.9" ->
// "2.0", "3" -> "4"): the version a studio that wrote a trailing 0 for a
// step up most likely wants.
std::string nextStep(const std::string& text) {
    const size_t dot = text.find('.');
    const size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
    std::string digits = text;
    if (dot != std::string::npos) digits.erase(dot, 1);
    // Add one to the decimal digits, carrying.
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[i - 1];
    if (decimals > 0) digits.insert(digits.size() - decimals, ".");
    return digits;
}

}  // namespace

std::string problemWith(const std::string& text) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (!isDigits(whole) || (dot != std::string::npos && !isDigits(fraction)))
        return text + " is not a version: versions are decimal numbers such as 1.0 or 2.05";
    if (std::strtod(text.c_str(), nullptr) <= 0) return "the version must be above 0";
    if (fraction.size() < 2 || fraction.back() != '0') return std::string();
    // Launchers read a float: the trailing zeros are gone, and "1.10" sorts
    // before "1.9".
    std::string readAs = fraction;
    while (readAs.size() > 1 && readAs.back() == '0') readAs.pop_back();
    readAs = whole + "." + readAs;
    return text + " reads as " + readAs + "; versions are decimal numbers: use " + readAs + " or " +
           nextStep(readAs);
}

bool isAfter(const std::string& to, const std::string& from) {
    return std::strtof(to.c_str(), nullptr) > std::strtof(from.c_str(), nullptr);
}

}  // namespace VersionText
