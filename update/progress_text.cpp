#include "update/progress_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Update {

namespace {

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * kKilobyte;

// Sizes in the unit that suits `scale`: tenths of a MB from one MB on, whole
// KB below (rounded up, so that a small package does not read as nothing).
std::string amount(uint64_t bytes, uint64_t scale) {
    char text[32];
    if (scale >= kMegabyte) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / kMegabyte);
    } else {
        std::snprintf(text, sizeof text, "%llu",
                      static_cast<unsigned long long>((bytes + kKilobyte - 1) / kKilobyte));
    }
    return text;
}

const char* unit(uint64_t scale) { return scale >= kMegabyte ? "MB" : "KB"; }

// Reads the decimal number at `at`, moving past it; false when there is none.
bool readNumber(const std::string& text, size_t& at, unsigned long long& value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        if (value > 1000000000000ULL) return false;  // no count of ours is this long
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        ++at;
    }
    return at > start;
}

bool readWord(const std::string& text, size_t& at, const char* word) {
    const std::string expected(word);
    if (text.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
    return true;
}

int statedPercentage(const std::string& text) {
    for (size_t open = text.rfind('('); open != std::string::npos;
         open = open == 0 ? std::string::npos : text.rfind('(', open - 1)) {
        size_t at = open + 1;
        unsigned long long value = 0;
        if (readNumber(text, at, value) && readWord(text, at, "%)"))
            return value > 100 ? 100 : static_cast<int>(value);
    }
    return -1;
}

int statedFileShare(const std::string& text) {
    for (size_t found = text.find("file "); found != std::string::npos;
         found = text.find("file ", found + 1)) {
        size_t at = found + 5;
        unsigned long long number = 0;
        unsigned long long count = 0;
        if (readNumber(text, at, number) && readWord(text, at, " of ") &&
            readNumber(text, at, count) && count > 0) {
            return number >= count ? 100 : static_cast<int>(number * 100 / count);
        }
    }
    return -1;
}

}  // namespace

std::string downloadProgressText(uint64_t received, uint64_t expected) {
    if (expected == 0) return "Downloading " + amount(received, received) + " " + unit(received);
    // The expected size is an estimate from the announced length; a package
    // that turns out larger must not read as more than everything.
    const uint64_t total = received > expected ? received : expected;
    // Rounded down: 100 only once everything is there. (No package comes
    // near the size at which received * 100 would overflow.)
    const uint64_t percent = received * 100 / total;
    return "Downloading " + amount(received, total) + " of " + amount(total, total) + " " +
           unit(total) + " (" + std::to_string(percent) + "%)";
}

std::string fileProgressText(FileStep step, size_t number, size_t count) {
    const char* verb = step == FileStep::Backup    ? "Backing up"
                       : step == FileStep::Install ? "Installing"
                                                   : "Restoring";
    return std::string(verb) + " file " + std::to_string(number) + " of " + std::to_string(count);
}

int progressPercent(const std::string& text) {
    const int percent = statedPercentage(text);
    return percent >= 0 ? percent : statedFileShare(text);
}

}  // namespace Update
