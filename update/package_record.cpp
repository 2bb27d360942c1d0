#include "update/package_record.h"

#include "files/entry_path.h"
#include "files/game_config.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/engine_support.h"

namespace Update {

const char* const kPackageRecord = "updatePackage.record";

namespace {

// A plain file name is far shorter; anything longer is not a record of ours.
constexpr size_t kRecordMaxBytes = 4096;

// The package name that the record holds; empty when there is no record or it
// is not one that this launcher wrote.
std::string recordedPackage() {
    std::string text;
    if (Platform::entryKind(kPackageRecord) != Platform::PathKind::File ||
        !Platform::readSmallRegularFile(kPackageRecord, kRecordMaxBytes, text) || text.empty() ||
        text.back() != '\n')
        return std::string();
    text.pop_back();
    if (!isPlainFileName(text) || isPackageRecordName(text) ||
        lowerCase(text) == lowerCase(kGameConfigFile))
        return std::string();
    return text;
}

void removeRecord() {
    Platform::removeFile(kPackageRecord);
    Platform::removeFile(Platform::temporaryFileOf(kPackageRecord));
}

}  // namespace

bool isPackageRecordName(const std::string& name) {
    const std::string lower = lowerCase(name);
    return lower == lowerCase(kPackageRecord) ||
           lower == lowerCase(Platform::temporaryFileOf(kPackageRecord));
}

bool recordStoredPackage(const std::string& packageName) {
    return Platform::writeFileAtomically(kPackageRecord, packageName + "\n");
}

void removeStoredPackage(const std::string& packageName) {
    if (packageName.empty() || recordedPackage() != packageName) return;
    // Only a regular file is the package; unlinking the name alone never
    // reaches through a link.
    if (Platform::entryKind(packageName) == Platform::PathKind::File &&
        Platform::removeFile(packageName) == Platform::FileRemoval::Failed)
        return;  // kept, with its record, for the next task to try again
    removeRecord();
}

void removeLeftoverPackage() {
    const std::string package = recordedPackage();
    if (!package.empty()) {
        removeStoredPackage(package);
        return;
    }
    // A record cut off while written names nothing that may be deleted.
    removeRecord();
}

}  // namespace Update
