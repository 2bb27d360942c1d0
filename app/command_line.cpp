/*
 * Builds the project's shared command-line lines and writes them out. The version line goes to
 * standard output with status 0, and a usage error with its --help hint goes to standard error
 * with kUsageError.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "project_version.h"

namespace CommandLine {

const char* projectVersion() { return kProjectVersion; }

std::string versionLine(const char* program) {
    return std::string(program) + " " + projectVersion();
}

std::string usageErrorLine(const char* program, const std::string& reason) {
    return std::string(program) + ": " + reason + " (try --help)";
}

int printVersion(const char* program) {
    std::printf("%s\n", versionLine(program).c_str());
    return 0;
}

int usageError(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s\n", usageErrorLine(program, reason).c_str());
    return kUsageError;
}

std::string withReason(const std::string& what, int error) {
    // std::strerror's text may be overwritten by a later call, so it is copied into the result at
    // once.
    return what + ": " + std::strerror(error);
}

}  // namespace CommandLine
