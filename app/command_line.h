// What every program of the project does with its command line the same way:
// --version, a usage error, and the reason of an operating-system error.
//
// --help and --version write to standard output and end with status 0; a
// command line a program cannot take gets one line on standard error that
// ends in "(try --help)", and status kUsageError. Plain functions, any thread.
#pragma once

#include <string>

namespace CommandLine {

// Exit status of a command line that a program cannot take (EX_USAGE).
constexpr int kUsageError = 64;

// The project's version, one for all its programs, e.g. "1.3.0".
const char* projectVersion();

// "<program> <version>": what --version prints, without the line break.
std::string versionLine(const char* program);

// "<program>: <reason> (try --help)": the one line of a usage error, without
// the line break.
std::string usageErrorLine(const char* program, const std::string& reason);

// Writes versionLine and a line break to standard output; returns 0.
int printVersion(const char* program);

// Writes usageErrorLine and a line break to standard error; returns
// kUsageError.
int usageError(const char* program, const std::string& reason);

// `what` + ": " + the system's text for `error` (an errno value), as in
// "cannot create keys/x.key: No such file or directory".
std::string withReason(const std::string& what, int error);

}  // namespace CommandLine
