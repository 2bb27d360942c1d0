// The fixture of whole update runs: a temporary installation of version 1.0
// served by the real local update service, into whose folder the real
// make-update publishes updates.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "service_fixture.h"
#include "support/file_times.h"

// Local 2022-03-04 05:06:08: the date the publisher's files carry.
inline time_t publishedTime() { return localTime(2022, 3, 4, 5, 6, 8); }

// Needs MAKE_UPDATE_PROGRAM, the path of make-update, from the build.
class UpdateCycleTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The installed version 1.0, and the publisher's copy of it.
        for (const auto& [name, contents] :
             std::map<std::string, std::string>{{"readme.txt", "Version 1.0"},
                                                {"game.bin", "game 1.0"},
                                                {"data/maps/north.map", "north 1.0"}}) {
            writeFile(name, contents);
            writeSource("1.0", name, contents);
        }
    }

    void TearDown() override {
        WebService::Session::setTlsPreparationFailsForTesting(false);
        ServiceFixture::TearDown();
    }

    std::string sourcePath(const std::string& version) const {
        return servicePath("sources/" + version);
    }

    void writeSource(const std::string& version, const std::string& name,
                     const std::string& contents) {
        const std::string path = sourcePath(version) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        const time_t when = publishedTime();
        utimbuf times{when, when};
        utime(path.c_str(), &times);
    }

    // Publishes the update from `from` to `to` with make-update: `to` is
    // `from` with `changes` applied, and the permission bits `modes` given.
    void publishUpdate(int id, const std::string& from, const std::string& to,
                       const std::map<std::string, std::string>& changes,
                       const std::map<std::string, mode_t>& modes = {}) {
        std::filesystem::copy(sourcePath(from), sourcePath(to),
                              std::filesystem::copy_options::recursive);
        for (const auto& [name, contents] : changes) writeSource(to, name, contents);
        for (const auto& [name, mode] : modes)
            ASSERT_EQ(chmod((sourcePath(to) + "/" + name).c_str(), mode), 0);
        const std::string command = std::string(MAKE_UPDATE_PROGRAM) + " --old " +
                                    sourcePath(from) + " --new " + sourcePath(to) + " --id " +
                                    std::to_string(id) + " --to " + to + " --service " +
                                    serviceFolder() + " --from " + from + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string infoPath(const std::string& from) const {
        char name[32];
        std::snprintf(name, sizeof name, "%G",
                      static_cast<double>(std::strtof(from.c_str(), nullptr)));
        return servicePath(std::string("updates/") + name + ".txt");
    }

    // Rewrites the package entry of the published information.
    void setPackageEntry(const std::string& from, uint64_t size, uint64_t crc) {
        std::string info = readFile(infoPath(from));
        const size_t sizeAt = info.find("<size>") + 6;
        info.replace(sizeAt, info.find("</size>") - sizeAt, std::to_string(size));
        const size_t crcAt = info.find("<crc>") + 5;
        info.replace(crcAt, info.find("</crc>") - crcAt, std::to_string(crc));
        std::ofstream(infoPath(from), std::ios::binary) << info;
    }

    // Makes the package's information match the package as it now is.
    void describePackageAgain(int id, const std::string& from) {
        const std::string package =
            readFile(servicePath("packages/" + std::to_string(id) + ".zip"));
        setPackageEntry(from, package.size(), crcOf(package));
    }

    void listExtraFile(const std::string& from, const std::string& entry) {
        std::string info = readFile(infoPath(from));
        info.insert(info.find("</updateInfo>"), entry);
        std::ofstream(infoPath(from), std::ios::binary) << info;
    }

    std::map<std::string, std::string> installation() const { return tree(""); }
};
