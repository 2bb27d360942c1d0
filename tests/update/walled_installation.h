// An installation folder with a neighbourhood: the installation is the
// folder "game" (the current folder), and beside it lies "outside", which no
// update may touch. Updates are published straight into the real local
// service's folder, so that packages and update information can carry what
// the publisher tool would refuse.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cycle_messages.h"
#include "service_fixture.h"
#include "update/full_update.h"

class WalledInstallationTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        namespace fs = std::filesystem;
        surroundingsRoot_ = fs::current_path().string();
        writeFile("outside/sentinel.txt", "outside");
        writeFile("outside/data/north.map", "outside map");
        fs::create_directory("outside/backup");
        fs::create_directory("game");
        fs::rename("Game.dat", "game/Game.dat");
        fs::current_path("game");
    }

    // An absolute path beside the installation.
    std::string outsidePath(const std::string& name) const {
        return surroundingsRoot_ + "/outside/" + name;
    }

    // Everything beside the installation folder.
    FolderSnapshot surroundings() const {
        FolderSnapshot all = snapshotFolder(surroundingsRoot_);
        FolderSnapshot beside;
        for (auto& [name, contents] : all) {
            if (name != "game" && name.rfind("game/", 0) != 0)
                beside.emplace(name, std::move(contents));
        }
        return beside;
    }

    // The whole installation folder, the package file and backup folders
    // included.
    static FolderSnapshot installation() { return snapshotFolder("."); }

    static void install(const std::map<std::string, std::string>& files) {
        for (const auto& [name, contents] : files) writeFile(name, contents);
    }

    // Publishes update 1 from 1.0 to 1.1: `entries` as its package, stored
    // as `packageName`, and its information listing `listing`, or else every
    // entry as it is packed.
    void publishRaw(const std::vector<ZipEntry>& entries, std::vector<PublishedFile> listing = {},
                    const std::string& packageName = "update-1.zip") {
        std::filesystem::create_directories(servicePath("packages"));
        std::filesystem::create_directories(servicePath("updates"));
        ASSERT_TRUE(writeZip(servicePath("packages/1.zip"), entries));
        if (listing.empty()) {
            for (const ZipEntry& entry : entries) listing.push_back(listed(entry));
        }
        const std::string package = readFile(servicePath("packages/1.zip"));
        const PublishedFile packageEntry{packageName, static_cast<uint32_t>(package.size()),
                                         static_cast<uint32_t>(crcOf(package))};
        writeFile(servicePath("updates/1.txt"), updateInfoText(1, "1.1", packageEntry, listing));
    }

    // Makes the information's package entry match the package as it now is
    // (after its data were damaged, say).
    void describePackageAgain() {
        const std::string package = readFile(servicePath("packages/1.zip"));
        std::string info = readFile(servicePath("updates/1.txt"));
        const size_t sizeAt = info.find("<size>") + 6;
        info.replace(sizeAt, info.find("</size>") - sizeAt, std::to_string(package.size()));
        const size_t crcAt = info.find("<crc>") + 5;
        info.replace(crcAt, info.find("</crc>") - crcAt, std::to_string(crcOf(package)));
        writeFile(servicePath("updates/1.txt"), info);
    }

    static Update::FullUpdateOutcome runUpdate() {
        return Update::runFullUpdate(Update::FullUpdateOptions());
    }

    std::string gameDatAt(const std::string& version) const { return gameDat(version, url()); }

private:
    std::string surroundingsRoot_;
};

// What one update task from 1.0 to 1.1 posts, by how it ended.
inline const Messages kInstalledAndCurrent =
    join({kChecking,
          cycle("1.0", "1.1"),
          kInstalled,
          {{MSG_VERSION_TEXT, "Demo Game v. 1.1"}, {MSG_NO_UPDATE, ""}}});
inline const Messages kPackageNotStored = downloadFailed({{MSG_ERROR, ""}});
inline const Messages kBackupRefused = join({kChecking,
                                             cycle("1.0", "1.1"),
                                             {{MSG_STATUS, "Error could not backup file"},
                                              {MSG_STATUS, "Could not backup files before update"},
                                              {MSG_ENABLE_BUTTONS, ""}}});
inline const Messages kRolledBack =
    join({kChecking,
          cycle("1.0", "1.1"),
          {{MSG_STATUS, "Update failed, previous version restored"}, {MSG_ENABLE_BUTTONS, ""}}});
inline const Messages kVersionNotRecorded =
    join({kChecking,
          cycle("1.0", "1.1"),
          {{MSG_STATUS, "Error recording new version"},
           {MSG_STATUS, "Update failed, previous version restored"},
           {MSG_ENABLE_BUTTONS, ""}}});
inline const Messages kPackageFault =
    join({kChecking, cycle("1.0", "1.1"), {{MSG_ERROR, ""}, {MSG_ENABLE_BUTTONS, ""}}});
