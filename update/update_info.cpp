// Reading the service's update information, and checking the downloaded
// package against it.
#include <cctype>
#include <climits>
#include <cstdlib>

#include "files/entry_path.h"
#include "update/updater.h"
#include "webservice/url_download.h"

namespace Update {

namespace {

const char* const kNoZipInfo = "No info found in zip file";
constexpr size_t kSha256HexDigits = 64;

// Where one element lies in the text. Tags are matched exactly.
struct Element {
    bool found = false;
    size_t valueStart = 0;
    size_t closeTag = 0;  // where the closing tag starts: the next search begins there
    std::string value;
};

Element findElement(const std::string& text, const std::string& tag, size_t from) {
    Element element;
    const size_t open = text.find("<" + tag + ">", from);
    if (open == std::string::npos) return element;
    const size_t openEnd = text.find('>', open);
    const size_t close = text.find("</" + tag + ">", openEnd);
    if (close == std::string::npos) return element;
    element.found = true;
    element.valueStart = openEnd + 1;
    element.closeTag = close;
    element.value = text.substr(element.valueStart, close - element.valueStart);
    return element;
}

bool isDigits(const std::string& text, size_t from) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// An optional sign and at least one digit, nothing else.
bool isSignedNumber(const std::string& text) {
    const size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    return isDigits(text, digits);
}

// Base-10 conversion to a 32-bit signed value, saturating at its limits.
int32_t toInt32(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// What a 32-bit strtoul makes of a signed number: the magnitude saturates at
// the largest value, and a minus sign negates it modulo 2^32.
uint32_t toUint32(const std::string& text) {
    const bool negative = text[0] == '-';
    const size_t digits = (text[0] == '+' || negative) ? 1 : 0;
    uint64_t magnitude = 0;
    for (size_t i = digits; i < text.size(); ++i) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        if (magnitude > UINT32_MAX) return UINT32_MAX;
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

// Sizes are digits only; anything else reads as 0 and fails a later check.
uint32_t sizeValue(const std::string& text) { return isSignedNumber(text) ? toUint32(text) : 0; }

// CRCs may be preceded by white space, as strtoul allows.
uint32_t crcValue(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return sizeValue(text.substr(start));
}

}  // namespace

// Reads the name, size and crc elements of one entry from `position` on and
// moves `position` to the closing crc tag.
bool Updater::readEntry(const std::string& text, size_t& position, bool isPackage) {
    std::string values[3];
    const char* const tags[3] = {"name", "size", "crc"};
    for (int i = 0; i < 3; ++i) {
        const Element element = findElement(text, tags[i], position);
        if (!element.found) {
            reportError(std::string("Error in ") + tags[i] + " tag");
            return false;
        }
        values[i] = element.value;
        position = element.closeTag;
    }
    const std::string& name = values[0];
    // Every name, the package's too, becomes a path in the installation.
    if (!isSafeRelativePath(name)) return false;

    const uint32_t size = sizeValue(values[1]);
    const uint32_t crc = crcValue(values[2]);
    if (isPackage) {
        packageName = name;
        packageSize = size;
        packageCrc = crc;
    } else {
        manifest.push_back(std::make_unique<ManifestEntry>(name, size, crc, true, true));
    }
    return true;
}

// A web server or CDN that serves the package. It stands before the update id,
// where readers that do not know it never look, and counts only with the
// package's SHA-256 beside it: that, not the server, vouches for the bytes.
void Updater::readPackageUrl(const std::string& text, size_t idOpen) {
    packageUrl.clear();
    const std::string head = text.substr(0, idOpen);
    const Element url = findElement(head, "packageUrl", 0);
    if (!url.found) return;
    const Element sha = findElement(head, "sha256", 0);
    std::string hex = sha.found ? sha.value : std::string();
    bool valid = hex.size() == kSha256HexDigits;
    for (char& c : hex) {
        valid = valid && std::isxdigit(static_cast<unsigned char>(c));
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!valid || !WebService::isDownloadableUrl(url.value)) {
        // The service still serves the package itself.
        reportError("Package URL ignored: not http(s), or no valid sha256 beside it");
        return;
    }
    packageUrl = url.value;
    packageSha256 = hex;
}

int Updater::readUpdateInfo(const std::string& text) {
    const Element id = findElement(text, "idUpdate", 0);
    if (!id.found) return kUpdateInfoMalformed;
    if (!isSignedNumber(id.value)) return kUpdateInfoBadId;
    idUpdate = toInt32(id.value);
    readPackageUrl(text, text.find("<idUpdate>"));

    const Element version = findElement(text, "version", id.closeTag);
    if (!version.found) {
        reportError("Error in version tag");
        return kUpdateInfoMalformed;
    }
    newVersion = static_cast<float>(std::atof(version.value.c_str()));

    size_t position = version.closeTag;
    if (!readEntry(text, position, true)) return kUpdateInfoMalformed;
    // A trailer of up to 44 characters after the last entry (a closing root
    // tag, line ends) is no further entry.
    while (position + 50 < text.size()) {
        if (!readEntry(text, position, false)) return kUpdateInfoMalformed;
    }
    return kUpdateInfoRead;
}

int Updater::checkPackage(unzFile& archive) {
    archive = nullptr;
    packageIndex_.clear();
    if (packageName.empty() || manifest.empty()) return kPackageUnavailable;
    const int opened = openPackage(archive);
    if (opened != kPackageOk) return opened;

    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
        reportError(kNoZipInfo);
        closePackage(archive);
        archive = nullptr;
        return kPackageNoInfo;
    }

    bool missing = false;
    for (const auto& entry : manifest) {
        if (!entry->isFile) continue;
        if (packageIndex_.locate(archive, entry->name) != UNZ_OK) {
            reportError(entry->name + " not found in zipfile");
            missing = true;
            continue;
        }
        unz_file_info info;
        if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            reportError(kNoZipInfo);
            return kPackageFileUnreadable;
        }
        // Only the directory is compared here; the data are checked against
        // it while they are extracted.
        if (info.uncompressed_size != entry->size || info.crc != entry->crc) {
            reportError(entry->name + " has wrong crc value or size");
            return kPackageFileDiffers;
        }
    }
    return missing ? kPackageFileMissing : kPackageOk;
}

}  // namespace Update
