#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace Platform {

namespace {

void redirectStandardStreams() {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
}

// Runs in the grandchild: never returns. Reports a failed exec through
// `reportFd`, which closes by itself on a successful exec.
[[noreturn]] void execProgram(char* const* argv, const char* folder, int reportFd) {
    int error = 0;
    if (chdir(folder) != 0) {
        error = errno;
    } else {
        redirectStandardStreams();
        execvp(argv[0], argv);
        error = errno;
    }
    ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

bool startDetachedProcess(const std::vector<std::string>& arguments, const std::string& folder) {
    if (arguments.empty()) return false;

    // Everything the children need is prepared before fork(): after it, a
    // multi-threaded parent's child may only make async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;

    // Double fork: the intermediate child exits at once, so the program is
    // adopted by init and never becomes a zombie of the launcher.
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) execProgram(argv.data(), folder.c_str(), report[1]);
        if (grandchild < 0) {
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // No bytes: the pipe closed on exec, so the program is running.
    return got == 0;
}

}  // namespace Platform
