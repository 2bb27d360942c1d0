// A temporary installation folder with Game.dat, a package written as the
// publisher tool would, and an Updater that has read its update information.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "support/folder_snapshot.h"
#include "support/recording_listener.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"
#include "tools/make-update/update_info_writer.h"
#include "update/installation_guard.h"
#include "update/package_record.h"
#include "update/pauses.h"
#include "update/updater.h"

inline std::string gameDat(const std::string& version,
                           const std::string& serverURL = "http://127.0.0.1:1/x") {
    return "<?xml "
           "version=\"1.0\"?>\r\n<game>\r\n<gameId>7</gameId>\r\n<gameIdCode>abc</gameIdCode>\r\n"
           "<gameName>Demo Game</gameName>\r\n<version>" +
           version + "</version>\r\n<serverURL>" + serverURL +
           "</serverURL>\r\n<serverAction>act</serverAction>\r\n</game>\r\n";
}

// How the publisher lists a packed entry.
inline PublishedFile listed(const ZipEntry& entry) {
    const std::string& data = entry.announceOther ? entry.announced : entry.data;
    return {entry.name, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(crcOf(data))};
}

class UpdateFixture : public TempFolderTest {
protected:
    static constexpr const char* kPackage = "update-7.zip";

    void SetUp() override {
        TempFolderTest::SetUp();
        Update::setPausesForTesting(0);
        Update::InstallationGuard::resetForTesting();
        writeFile("Game.dat", gameDat("1.0"));
        updater = std::make_unique<Update::Updater>();
    }

    void TearDown() override {
        updater.reset();
        Update::setProgressClockForTesting({});
        TempFolderTest::TearDown();
    }

    // Writes the package and hands the updater its update information, which
    // lists `listing`, or else every packed entry as it is.
    void publish(const std::vector<ZipEntry>& entries, const std::string& version = "1.1",
                 std::vector<PublishedFile> listing = {}) {
        ASSERT_TRUE(writeZip(kPackage, entries));
        if (listing.empty()) {
            for (const ZipEntry& entry : entries) listing.push_back(listed(entry));
        }
        // Stored as the download stores it: the update's own.
        ASSERT_TRUE(Update::recordStoredPackage(kPackage));
        const std::string package = readFile(kPackage);
        const PublishedFile packageEntry{kPackage, static_cast<uint32_t>(package.size()),
                                         static_cast<uint32_t>(crcOf(package))};
        ASSERT_EQ(updater->readUpdateInfo(updateInfoText(7, version, packageEntry, listing)),
                  Update::kUpdateInfoRead);
    }

    // Every file and folder below the installation folder, with contents;
    // without the package (and its record), unless `except` names another.
    static FolderSnapshot tree(const std::string& except = kPackage) {
        FolderSnapshot found = snapshotFolder(".");
        found.erase(except);
        if (except == kPackage) found.erase(Update::kPackageRecord);
        return found;
    }

    // What was posted, without the progress lines: how many of those go out
    // depends on time, and progressLines() has them.
    std::vector<RecordingListener::Entry> messages() const {
        std::vector<RecordingListener::Entry> all = recorder.messages();
        std::vector<RecordingListener::Entry> kept;
        for (auto& message : all)
            if (message.first != MSG_PROGRESS) kept.push_back(std::move(message));
        return kept;
    }

    std::vector<std::string> progressLines() const {
        std::vector<std::string> lines;
        for (const auto& message : recorder.messages())
            if (message.first == MSG_PROGRESS) lines.push_back(message.second);
        return lines;
    }

    RecordingListener recorder;
    std::unique_ptr<Update::Updater> updater;
};
