// The console updater's test fixture: a temporary installation folder at
// version 1.0, the real local update service on 127.0.0.1 (its folder outside
// the installation), updates published into it by make-update, and the
// updater run in-process or as a program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "console_updater.h"
#include "support/folder_snapshot.h"
#include "support/temp_folder.h"
#include "update/installation_guard.h"
#include "update/pauses.h"
#include "webservice/local_service.h"

namespace ConsoleTest {

namespace fs = std::filesystem;
using ConsoleUpdate::runConsoleUpdater;
using Lines = std::vector<std::string>;
using Files = FolderSnapshot;

// The installation's Game.dat text for the game "Demo Game" at `version`, pointed at `serverURL`;
// the expected lines below print that name.
inline std::string gameDat(const std::string& version, const std::string& serverURL) {
    return "<game>\n<gameId>7</gameId>\n<gameIdCode>abc</gameIdCode>\n<gameName>Demo "
           "Game</gameName>\n"
           "<version>" +
           version + "</version>\n<serverURL>" + serverURL +
           "</serverURL>\n<serverAction>act</serverAction>\n</game>\n";
}

// Splits on newlines; a final newline adds no empty line.
inline Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Concatenates expected line lists; for example join({kChecking, current("1.0")}) gives three
// lines.
inline Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The expected lines of one download from `from` to `to`; the closing line still shows `from` as
// the installed version.
inline Lines cycle(const std::string& from, const std::string& to) {
    return {"Installed version: Demo Game v. " + from,
            "Download started: Updating from version " + from + " to " + to,
            "Download done: the update package is stored",
            "Installed version: Demo Game v. " + from};
}

const Lines kChecking = {"Status: Checking for update"};
const Lines kInstalled = {"Update installed", "Update completed"};

inline Lines current(const std::string& version) {
    return {"Installed version: Demo Game v. " + version, "No update available"};
}

// The installation starts at 1.0, so a service that cannot be reached is reported with that
// version.
const Lines kServiceDown = {"Installed version: Demo Game v. 1.0", "Unable to connect to server"};

struct Outcome {
    int code = -1;
    Lines out;       // every line but the progress lines
    Lines progress;  // "Progress: ..." lines; how many depends on timing
    Lines err;
};

// Splits the progress lines off: how many of them go out depends on time.
inline void splitOutput(const std::string& text, Outcome& result) {
    // rfind from position 0 tests a prefix: only lines that start with "Progress: " are moved
    // aside.
    for (const std::string& line : splitLines(text)) {
        (line.rfind("Progress: ", 0) == 0 ? result.progress : result.out).push_back(line);
    }
}

class ConsoleUpdaterTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Turns the pauses off for in-process runs; runProgram's separate process keeps its real
        // ones.
        Update::setPausesForTesting(0);
        // Clears the guard's process-wide state left by an earlier test.
        Update::InstallationGuard::resetForTesting();
        // mkdtemp fills in the X's in place, so the array then holds the new folder's path, which
        // lies outside the installation.
        char pattern[] = "/tmp/console-service-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        serviceFolder_ = pattern;
        UpdateServiceOptions options;
        options.folder = serviceFolder_;
        service_ = std::make_unique<LocalService>(options);
        ASSERT_TRUE(service_->opened()) << service_->error();

        writeFile("Game.dat", gameDat("1.0", service_->url()));
        // Each file goes both into the installation and into the 1.0 source tree, so the two start
        // identical.
        for (const auto& [name, contents] : Files{{"readme.txt", "Version 1.0"},
                                                  {"game.bin", "game 1.0"},
                                                  {"data/maps/north.map", "north 1.0"}}) {
            writeFile(name, contents);
            writeFile(sourcePath("1.0") + "/" + name, contents);
        }
    }

    void TearDown() override {
        // The service is stopped before its folder is removed from under it.
        service_.reset();
        std::error_code ignored;
        fs::remove_all(serviceFolder_, ignored);
        TempFolderTest::TearDown();
    }

    std::string sourcePath(const std::string& version) const {
        return serviceFolder_ + "/sources/" + version;
    }
    std::string servicePath(const std::string& name) const { return serviceFolder_ + "/" + name; }

    // Publishes the update from `from` to `to`: `from` with `changes` applied.
    void publishUpdate(int id, const std::string& from, const std::string& to,
                       const Files& changes) {
        // The new version starts as a copy of `from`; `changes` then overwrite or add files.
        fs::copy(sourcePath(from), sourcePath(to), fs::copy_options::recursive);
        for (const auto& [name, contents] : changes)
            writeFile(sourcePath(to) + "/" + name, contents);
        // The command is built by plain concatenation, so no path may contain spaces; its output
        // is discarded and any non-zero status fails the test.
        const std::string command = std::string(MAKE_UPDATE_PROGRAM) + " --old " +
                                    sourcePath(from) + " --new " + sourcePath(to) + " --id " +
                                    std::to_string(id) + " --to " + to + " --service " +
                                    serviceFolder_ + " --from " + from + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The published package no longer matches its announced CRC-32.
    void announceWrongPackageCrc(const std::string& infoName) {
        const std::string path = servicePath("updates/" + infoName);
        std::string info = readFile(path);
        // 5 is the length of "<crc>"; the value between the tags becomes "1", so <crc>123</crc>
        // becomes <crc>1</crc>.
        const size_t at = info.find("<crc>") + 5;
        info.replace(at, info.find("</crc>") - at, "1");
        // The temporary stream is flushed and closed at the end of the statement.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << info;
    }

    // Every file below the installation folder, with its contents.
    static Files installation() { return snapshotFolder("."); }

    // Runs the updater in this process, with string streams standing for its standard output and
    // error.
    static Outcome run(const Lines& arguments) {
        std::ostringstream out, err;
        Outcome result;
        result.code = runConsoleUpdater(arguments, out, err);
        splitOutput(out.str(), result);
        result.err = splitLines(err.str());
        return result;
    }

    // The real program, in the installation folder, with its real pauses.
    Outcome runProgram(const std::string& arguments) const {
        // The output files go into the service folder, so they never show up in installation
        // snapshots.
        const std::string command = std::string(CONSOLE_UPDATE_PROGRAM) + " " + arguments + " >" +
                                    servicePath("out.txt") + " 2>" + servicePath("err.txt");
        const int status = std::system(command.c_str());
        Outcome result;
        // A program ended by a signal gets -1, which no expected code matches.
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        splitOutput(readFile(servicePath("out.txt")), result);
        result.err = splitLines(readFile(servicePath("err.txt")));
        return result;
    }

    std::string url() const { return service_->url(); }
    int servicePort() const { return service_->port(); }

private:
    std::string serviceFolder_;
    std::unique_ptr<LocalService> service_;
};

}  // namespace ConsoleTest
