#include <unistd.h>

#include <string>

#include "platform/program_folder.h"

namespace Platform {

std::string programFolder() {
    // Linux names the executable's file here; the link resolves any
    // symbolic link the program was started through.
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
    path.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool changeCurrentFolder(const std::string& path) {
    return !path.empty() && chdir(path.c_str()) == 0;
}

}  // namespace Platform
