// Every program of the project answers its command line the same way: --help
// and --version on standard output with status 0, without needing a display;
// a command line it cannot take in one line on standard error, status 64.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

namespace {

// A program under test: the name it prints in its version and error lines, and the path of its
// built executable.
struct Program {
    const char* name;
    const char* path;
};
// Lets gtest show the parameter by its name in failure messages instead of dumping its bytes.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandLineTest : public TempFolderTest, public testing::WithParamInterface<Program> {
protected:
    // Runs the program without a display, in the temporary folder.
    ProgramRun run(const std::string& arguments) const {
        // Unsetting both display variables checks that the program answers without a display; the
        // two streams go to files in the temporary folder and are read back afterwards.
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                                    GetParam().path + " " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        ProgramRun result;
        // A program ended by a signal gets -1, which fails every status check below.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile("out.txt");
        result.err = readFile("err.txt");
        return result;
    }
};

TEST_P(CommandLineTest, HelpGoesToStandardOutput) {
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    // Position 1 accepts both "Usage: " and "usage: " at the very start of the output.
    EXPECT_EQ(help.out.find("sage: "), 1u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST_P(CommandLineTest, VersionIsTheProjectsVersion) {
    const ProgramRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(GetParam().name) + " " + PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_P(CommandLineTest, UsageErrorIsOneLineAndStatus64) {
    const ProgramRun wrong = run("--no-such-option");
    EXPECT_EQ(wrong.status, 64);
    EXPECT_EQ(wrong.out, "");
    // rfind from position 0 tests a prefix: the message must begin with the program's name and a
    // colon.
    EXPECT_EQ(wrong.err.rfind(std::string(GetParam().name) + ": ", 0), 0u) << wrong.err;
    EXPECT_NE(wrong.err.find("--no-such-option"), std::string::npos) << wrong.err;
    // Exactly one newline: the whole message is a single terminated line.
    EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1) << wrong.err;
    const std::string ending = " (try --help)\n";
    // The min keeps the start at 0 when the message is shorter than the ending; for a 5-byte
    // message and the 14-byte ending, the comparison starts at 0 and fails on the text instead of
    // underflowing.
    EXPECT_EQ(wrong.err.compare(wrong.err.size() - std::min(wrong.err.size(), ending.size()),
                                ending.size(), ending),
              0)
        << wrong.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineTest,
                         testing::Values(Program{"brindleshoreLauncher", LAUNCHER_PROGRAM},
                                         Program{"brindleshoreUpdate", CONSOLE_UPDATE_PROGRAM},
                                         Program{"make-update", MAKE_UPDATE_PROGRAM},
                                         Program{"update-service", UPDATE_SERVICE_PROGRAM}),
                         [](const testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "make-update" becomes "makeupdate".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
