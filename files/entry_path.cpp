/*
 * Judges names coming from an update and converts their separators. "/" and "\" are treated alike
 * throughout, so a name made on either system is checked and placed the same way.
 */
#include "files/entry_path.h"

#include <cctype>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDrivePrefix(const std::string& name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool hasParentComponent(const std::string& name) {
    size_t start = 0;
    // Visits every component between separators, including the empty one after a trailing
    // separator; only a component exactly "..", not "a..b" or "...", counts.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool isSafeRelativePath(const std::string& name) {
    if (name.empty() || isSeparator(name[0])) return false;
    return !hasDrivePrefix(name) && !hasParentComponent(name);
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string("<>:\"/\\|?*").find(c) != std::string::npos)
            return false;
    }
    return true;
}

std::string toLocalPath(const std::string& name) {
    std::string local = name;
    for (char& c : local) {
        // Only backslashes change; drive prefixes and other characters are left as they are.
        if (c == '\\') c = '/';
    }
    return local;
}
