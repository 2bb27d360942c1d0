// A package as a broken or hostile service may deliver it: the check against
// its update information, then every entry written into the installation
// folder. Nothing may land outside that folder.
#include <unistd.h>
#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "files/package_extraction.h"
#include "fuzz/fuzz_support.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;

const char* const kInstallation = "installation";
const char* const kPackage = "package.zip";
// Enough to reach every code path; more only slows each input down.
constexpr int kMostEntries = 64;

void dieBecause(const char* what) {
    std::fprintf(stderr, "launcher fuzz: %s\n", what);
    std::abort();
}

// A fresh, empty installation folder as the current folder.
void enterEmptyInstallation() {
    if (chdir(Fuzz::scratchFolder().c_str()) != 0) dieBecause("cannot enter the scratch folder");
    std::error_code error;
    fs::remove_all(kInstallation, error);
    if (!fs::create_directory(kInstallation, error) || chdir(kInstallation) != 0)
        dieBecause("cannot make the installation folder");
}

// The update information that matches the archive's own directory, so that
// the check passes whenever the directory is readable and extraction runs.
void describeArchive(Update::Updater& updater) {
    unzFile archive = unzOpen64(kPackage);
    if (archive == nullptr) return;
    int entries = 0;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK && entries < kMostEntries;
         status = unzGoToNextFile(archive), ++entries) {
        char name[512];
        unz_file_info info;
        if (unzGetCurrentFileInfo(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        const std::string entryName(name);
        if (entryName.empty() || entryName.back() == '/') continue;
        updater.manifest.push_back(std::make_unique<Update::ManifestEntry>(
            entryName, static_cast<uint32_t>(info.uncompressed_size),
            static_cast<uint32_t>(info.crc), false, true));
    }
    unzClose(archive);
}

void extractEveryEntry(unzFile archive) {
    int entries = 0;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK && entries < kMostEntries;
         status = unzGoToNextFile(archive), ++entries) {
        extractCurrentEntry(archive);
    }
}

// The scratch folder holds the installation folder and nothing else, and no
// extracted path is a link that could lead elsewhere.
void checkNothingEscaped() {
    if (chdir(Fuzz::scratchFolder().c_str()) != 0) dieBecause("cannot enter the scratch folder");
    for (const auto& item : fs::directory_iterator(".")) {
        if (item.path().filename() != kInstallation) {
            std::fprintf(stderr, "written outside the installation: %s\n", item.path().c_str());
            std::abort();
        }
    }
    for (const auto& item : fs::recursive_directory_iterator(kInstallation)) {
        if (item.is_symlink()) {
            std::fprintf(stderr, "link in the installation: %s\n", item.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    Fuzz::useSessionsWithoutTls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterEmptyInstallation();
    Fuzz::writeFileOrDie(kPackage, data, size);
    {
        Update::Updater updater;
        Fuzz::refuseConnections(&updater.soap);
        updater.packageName = kPackage;
        describeArchive(updater);
        unzFile archive = nullptr;
        const int checked = updater.checkPackage(archive);
        if (archive != nullptr) {
            if (checked == Update::kPackageOk) extractEveryEntry(archive);
            unzClose(archive);
        }
    }
    checkNothingEscaped();
    return 0;
}
