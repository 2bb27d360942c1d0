// make-update: the publisher's side of an update. From the new installation
// folder and either the old one or a list of changed files, writes the update
// package (a zip of the changed files with their folder paths, dates and
// times) and the update information that the update service answers with.
//
// Run with --help for the command line.
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/entry_path.h"
#include "update/signature.h"
#include "update_info_writer.h"
#include "update_signing.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: make-update --new NEW_FOLDER (--old OLD_FOLDER | --files FILE...)\n"
    "                   --id UPDATE_ID --version NEW_VERSION\n"
    "                   [--package-name NAME] [--sign KEYFILE --from OLD_VERSION]\n"
    "                   (--out FOLDER | --service FOLDER --from OLD_VERSION)\n"
    "       make-update keygen KEYFILE\n"
    "\n"
    "With --out, writes into FOLDER the update package NAME (default\n"
    "update-UPDATE_ID.zip) and its update information update-info.txt.\n"
    "With --service, publishes the update in the local update service's folder:\n"
    "the package as packages/UPDATE_ID.zip and the update information as\n"
    "updates/OLD_VERSION.txt, offered to launchers of version OLD_VERSION\n"
    "(named as the launcher sends it: 1.0 becomes updates/1.txt). Chain updates\n"
    "by publishing 1.0 -> 1.1, then 1.1 -> 1.2, and so on.\n"
    "\n"
    "  --new      the installation folder as the update leaves it\n"
    "  --old      the installation folder as it is before the update: every file\n"
    "             of NEW_FOLDER that is missing there or differs goes into the\n"
    "             package (files of OLD_FOLDER alone are left to the player)\n"
    "  --files    the changed files instead, as paths relative to NEW_FOLDER\n"
    "  --id       the update id the service uses to deliver the package\n"
    "  --version  the version the update installs, e.g. 1.1\n"
    "  --from     the version the update applies to\n"
    "  --sign     sign the update information with the private key in KEYFILE\n"
    "             and add the package's SHA-256 and the --from version (needed\n"
    "             with --out too): launchers whose Game.dat holds the matching\n"
    "             <updateKey> take only updates signed this way, and only when\n"
    "             they are at the --from version\n"
    "\n"
    "keygen writes a new private key into KEYFILE (a new file, readable by its\n"
    "owner only) and prints the public key as the <updateKey> element for\n"
    "Game.dat. Keep KEYFILE offline; whoever holds it can sign updates.\n"
    "\n"
    "Game.dat is never packaged: the launcher records the new version itself.\n";

const size_t kBlock = 64 * 1024;

struct Options {
    fs::path newFolder;
    fs::path oldFolder;
    std::vector<std::string> files;
    long idUpdate = 0;
    std::string version;
    std::string packageName;
    fs::path out;
    fs::path service;
    std::string fromVersion;
    std::string signingKey;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "make-update: %s\n", message.c_str());
    return false;
}

bool parseNumber(const std::string& text, long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

bool isPositiveNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value > 0;
}

bool parseArguments(int argc, char** argv, Options& options) {
    bool haveId = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--files") {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                options.files.push_back(argv[++i]);
            continue;
        }
        if (!hasValue) return fail("missing value for " + flag);
        const std::string value = argv[++i];
        if (flag == "--new")
            options.newFolder = value;
        else if (flag == "--old")
            options.oldFolder = value;
        else if (flag == "--version")
            options.version = value;
        else if (flag == "--package-name")
            options.packageName = value;
        else if (flag == "--out")
            options.out = value;
        else if (flag == "--service")
            options.service = value;
        else if (flag == "--from")
            options.fromVersion = value;
        else if (flag == "--sign")
            options.signingKey = value;
        else if (flag == "--id") {
            if (!parseNumber(value, options.idUpdate))
                return fail("the update id must be a whole number");
            haveId = true;
        } else {
            return fail("unknown option " + flag);
        }
    }
    if (options.newFolder.empty() || !haveId || options.version.empty())
        return fail("--new, --id and --version are required");
    if (options.out.empty() == options.service.empty())
        return fail("give either --out or --service");
    if (!options.service.empty() && !isPositiveNumber(options.fromVersion))
        return fail("--service needs --from, a number above 0");
    // A signed update names the version it applies to, and launchers refuse
    // it anywhere else.
    if (!options.signingKey.empty() && !isPositiveNumber(options.fromVersion))
        return fail("--sign needs --from, the version the update applies to, a number above 0");
    if (options.oldFolder.empty() == options.files.empty())
        return fail("give either --old or --files");
    if (!isPositiveNumber(options.version)) return fail("the version must be a number above 0");
    if (options.packageName.empty())
        options.packageName = "update-" + std::to_string(options.idUpdate) + ".zip";
    // The launcher stores the package under this name in its own folder.
    if (options.packageName.find_first_of("/\\") != std::string::npos ||
        !isSafeRelativePath(options.packageName))
        return fail("the package name must be a plain file name");
    return true;
}

bool readFile(const fs::path& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool sameContents(const fs::path& a, const fs::path& b) {
    std::string left, right;
    return readFile(a, left) && readFile(b, right) && left == right;
}

std::string relativeName(const fs::path& file, const fs::path& root) {
    return file.lexically_relative(root).generic_string();
}

bool isPackaged(const std::string& name) {
    if (name == "Game.dat") {
        std::fprintf(stderr, "make-update: leaving out Game.dat\n");
        return false;
    }
    return true;
}

bool changedFiles(const Options& options, std::vector<std::string>& names) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(options.newFolder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string name = relativeName(it->path(), options.newFolder);
        const fs::path old = options.oldFolder / name;
        if (fs::is_regular_file(old) && sameContents(it->path(), old)) continue;
        if (isPackaged(name)) names.push_back(name);
    }
    if (error) return fail("cannot read " + options.newFolder.string() + ": " + error.message());
    return true;
}

bool listedFiles(const Options& options, std::vector<std::string>& names) {
    for (const std::string& listed : options.files) {
        const std::string name = fs::path(listed).lexically_normal().generic_string();
        if (!isSafeRelativePath(name))
            return fail(listed + " is not a path inside the installation");
        if (!fs::is_regular_file(options.newFolder / name))
            return fail(listed + " is not a file in " + options.newFolder.string());
        if (isPackaged(name)) names.push_back(name);
    }
    return true;
}

// The file's last-write time as the zip's local date and time. DOS dates start
// in 1980; older files are dated then.
tm_zip zipDate(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    tm_zip date{};
    if (local.tm_year < 80) {
        date.tm_year = 1980;
        date.tm_mday = 1;
        return date;
    }
    date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_sec = static_cast<uInt>(local.tm_sec);
    return date;
}

// Streams one file into the open zip; its size and CRC-32 land in `entry`.
bool addFile(zipFile zip, const fs::path& source, PublishedFile& entry) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail("cannot read " + source.string());
    zip_fileinfo info{};
    info.tmz_date = zipDate(source);
    if (zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_BEST_COMPRESSION) != ZIP_OK)
        return fail("cannot add " + entry.name + " to the package");
    std::vector<char> block(kBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    bool ok = true;
    while (ok && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<unsigned>(in.gcount());
        if (got == 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), got);
        size += got;
        ok = zipWriteInFileInZip(zip, block.data(), got) == ZIP_OK;
    }
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok && !in.bad();
    if (!ok) return fail("cannot write " + entry.name + " into the package");
    if (size > UINT32_MAX) return fail(entry.name + " is too large for an update");
    entry.size = static_cast<uint32_t>(size);
    entry.crc = static_cast<uint32_t>(crc);
    return true;
}

bool writePackage(const fs::path& zipPath, const fs::path& newFolder,
                  const std::vector<std::string>& names, std::vector<PublishedFile>& files) {
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return fail("cannot create " + zipPath.string());
    bool ok = true;
    for (const std::string& name : names) {
        PublishedFile entry{name, 0, 0};
        ok = addFile(zip, newFolder / name, entry);
        if (!ok) break;
        files.push_back(entry);
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) fs::remove(zipPath);
    return ok || fail("cannot finish " + zipPath.string());
}

bool describeFile(const fs::path& path, const std::string& name, PublishedFile& described,
                  std::string& sha256) {
    std::string contents;
    if (!readFile(path, contents)) return fail("cannot read " + path.string());
    sha256 = Update::sha256Hex(contents.data(), contents.size());
    if (contents.size() > UINT32_MAX) return fail(name + " is too large for an update");
    described.name = name;
    described.size = static_cast<uint32_t>(contents.size());
    described.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(contents.data()),
                                                static_cast<uInt>(contents.size())));
    return true;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out) || fail("cannot write " + path.string());
}

// The launcher sends its version as a float printed with "%G"; the service
// names its update files the same way.
std::string serviceVersionName(const std::string& version) {
    char name[64];
    std::snprintf(name, sizeof name, "%G",
                  static_cast<double>(std::strtof(version.c_str(), nullptr)));
    return name;
}

struct Destination {
    fs::path package;
    fs::path info;
};

Destination destinationOf(const Options& options) {
    if (!options.out.empty())
        return {options.out / options.packageName, options.out / "update-info.txt"};
    return {options.service / "packages" / (std::to_string(options.idUpdate) + ".zip"),
            options.service / "updates" / (serviceVersionName(options.fromVersion) + ".txt")};
}

bool run(const Options& options) {
    // A key that cannot be used stops the run before anything is written.
    SigningKey key;
    if (!options.signingKey.empty()) {
        std::string error;
        key = SigningKey::load(options.signingKey, error);
        if (!key.valid()) return fail(error);
    }
    if (!fs::is_directory(options.newFolder))
        return fail(options.newFolder.string() + " is not a folder");
    if (!options.oldFolder.empty() && !fs::is_directory(options.oldFolder))
        return fail(options.oldFolder.string() + " is not a folder");

    std::vector<std::string> names;
    if (!(options.files.empty() ? changedFiles(options, names) : listedFiles(options, names)))
        return false;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return fail("nothing changed: an update needs at least one file");

    const Destination destination = destinationOf(options);
    std::error_code error;
    fs::create_directories(destination.package.parent_path(), error);
    fs::create_directories(destination.info.parent_path(), error);
    const fs::path zipPath = destination.package;
    std::vector<PublishedFile> files;
    if (!writePackage(zipPath, options.newFolder, names, files)) return false;
    PublishedFile package{};
    std::string packageSha256;
    if (!describeFile(zipPath, options.packageName, package, packageSha256)) return false;

    std::string info =
        updateInfoText(static_cast<int32_t>(options.idUpdate), options.version, package, files);
    if (key.valid()) {
        info = signedUpdateInfo(info, options.fromVersion, packageSha256, key);
        if (info.empty()) return fail("cannot sign the update information");
    }
    if (!writeText(destination.info, info)) return false;
    std::printf("%s: %zu file(s), %u bytes\n", zipPath.c_str(), files.size(), package.size);
    return true;
}

// make-update keygen KEYFILE
int generateKey(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const SigningKey key = SigningKey::generate();
    std::string error;
    if (!key.valid())
        error = "cannot make a key pair";
    else
        key.save(argv[2], error);
    if (!error.empty()) {
        fail(error);
        return 1;
    }
    std::printf("<updateKey>%s</updateKey>\n", key.publicKeyBase64().c_str());
    std::fprintf(stderr,
                 "make-update: private key written to %s (readable by you only); keep it offline.\n"
                 "make-update: put the line above into the Game.dat of every installation.\n",
                 argv[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "keygen") == 0) return generateKey(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return run(options) ? 0 : 1;
}
