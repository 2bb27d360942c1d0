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

#include "app/command_line.h"
#include "files/entry_path.h"
#include "package_url.h"
#include "update/signature.h"
#include "update_info_writer.h"
#include "update_signing.h"
#include "version_text.h"

namespace fs = std::filesystem;

namespace {

// Prefix of every message that fail and note write to stderr, e.g. "make-update: nothing changed:
// an update needs at least one file".
const char* const kProgram = "make-update";

// Printed by main when --help or -h appears anywhere on the command line, before keygen or any
// option is looked at.
const char* const kUsage =
    "usage: make-update --new NEW_FOLDER (--old OLD_FOLDER | --files FILE...)\n"
    "                   --id UPDATE_ID --from OLD_VERSION --to NEW_VERSION\n"
    "                   [--package-name NAME]\n"
    "                   [--sign KEYFILE --game-id GAME_ID] [--package-url BASE]\n"
    "                   (--out FOLDER | --service FOLDER)\n"
    "       make-update keygen KEYFILE\n"
    "       make-update --help | --version\n"
    "\n"
    "With --out, writes into FOLDER the update package NAME (default\n"
    "update-UPDATE_ID.zip) and its update information update-info.txt.\n"
    "With --service, publishes the update in the local update service's folder:\n"
    "the package as packages/UPDATE_ID.zip and the update information as\n"
    "updates/OLD_VERSION.txt, offered to launchers of version OLD_VERSION\n"
    "(named as the launcher sends it: 1.0 becomes updates/1.txt). Chain updates\n"
    "by publishing 1.0 -> 1.1, then 1.1 -> 1.2, and so on, each with its own id.\n"
    "\n"
    "  --new      the installation folder as the update leaves it; symbolic links\n"
    "             are refused (a package cannot carry them)\n"
    "  --old      the installation folder as it is before the update: every file\n"
    "             of NEW_FOLDER that is missing there or differs (in its bytes or\n"
    "             its permission bits) goes into the package; files of\n"
    "             OLD_FOLDER alone are listed, as they stay on players' machines\n"
    "  --files    the changed files instead, as paths relative to NEW_FOLDER\n"
    "  --id       the update id the service uses to deliver the package; with\n"
    "             --service, an id published for another update is refused\n"
    "  --from     the version the update applies to, e.g. 1.0\n"
    "  --to       the version the update installs, e.g. 1.1; greater than --from\n"
    "  --package-name  the file name launchers store the package under\n"
    "  --sign     sign the update information with the private key in KEYFILE\n"
    "             and add the package's SHA-256, the --from version and the\n"
    "             --game-id: launchers whose Game.dat holds the matching\n"
    "             <updateKey> take only updates signed this way, only when they\n"
    "             are at the --from version, and only for their own game\n"
    "  --game-id  with --sign: the <gameId> of the game's Game.dat\n"
    "  --package-url  the address of a folder on a web server, CDN or object\n"
    "             store (http:// or https://, honouring Range requests) where you\n"
    "             put the package under its file name NAME: the update information\n"
    "             then names BASE/NAME and the package's SHA-256, and launchers\n"
    "             that know it fetch the package there, resuming a cut download,\n"
    "             and through the service when that fails. The package is still\n"
    "             published for the service as without it\n"
    "\n"
    "Versions are decimal numbers, read by launchers as such: 1.10 is 1.1, which\n"
    "is less than 1.9; make-update refuses such versions.\n"
    "\n"
    "keygen writes a new private key into KEYFILE (a new file, readable by its\n"
    "owner only) and prints the public key as the <updateKey> element for\n"
    "Game.dat. Keep KEYFILE offline; whoever holds it can sign updates.\n"
    "\n"
    "Game.dat is never packaged: the launcher records the new version itself.\n"
    "Every file keeps its Unix permission bits in the package. On any refusal\n"
    "nothing is written. Exit status: 0 done, 1 refused or failed, 64 a wrong\n"
    "command line.\n";

// Each file is streamed into the zip in reads of this size, so a file of any size needs only this
// much memory while it is packed.
const size_t kBlock = 64 * 1024;
// The central directory's "version made by": Unix (3), zip format 2.0. Unzip
// tools and launchers read the external attributes' high 16 bits as the
// file's Unix mode only when the maker says Unix.
const uLong kMadeByUnix = (3 << 8) | 20;

// Filled by parseArguments and then only read. A value option given twice keeps its last value,
// while each --files adds to the list.
struct Options {
    fs::path newFolder;
    fs::path oldFolder;
    std::vector<std::string> files;
    // parseNumber keeps this within the int32 range, so the later cast to int32_t in publish keeps
    // the value.
    long idUpdate = 0;
    // Needed apart from idUpdate because 0 is an acceptable update id.
    bool haveId = false;
    std::string toVersion;
    std::string fromVersion;
    std::string packageName;
    fs::path out;
    fs::path service;
    std::string signingKey;
    std::string gameId;
    std::string packageUrlBase;
};

// Returns false so that callers can end with `return fail(...)` and pass the failure upward in one
// line.
bool fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return false;
}

// Like fail, but for warnings that do not stop the run.
void note(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

bool parseNumber(const std::string& text, long& value) {
    errno = 0;
    char* end = nullptr;
    // strtol is base 10 and reports where it stopped; errno is cleared first so that an ERANGE
    // left by an earlier call is not mistaken for this one.
    value = std::strtol(text.c_str(), &end, 10);
    // "42" gives 42; "" fails before *end is read; "4x" fails because end points at 'x';
    // "3000000000" fails the int32 range even where long is 64 bits and strtol reports no error.
    return !text.empty() && *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

// What Game.dat's <gameId> can hold and launchers compare byte for byte.
bool isGameId(const std::string& text) {
    // "my-game" passes; "" and "a&b" fail, as does any text holding <, >, &, CR or LF.
    return !text.empty() && text.find_first_of("<>&\r\n") == std::string::npos;
}

// Launchers store the package under this name in the installation folder and
// refuse any name that could reach elsewhere.
std::string packageNameProblem(const std::string& name) {
    // "update.zip" passes. "pkg/update.zip", "..", and "C:update.zip" (a drive through the colon
    // in second place) are refused, as is anything isSafeRelativePath rejects.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." ||
        !isSafeRelativePath(name) || (name.size() >= 2 && name[1] == ':'))
        return "the package name must be a plain file name (no folder, no \"..\", no drive): " +
               name;
    // An empty result means the name is acceptable. parseArguments returns it unchanged, so empty
    // there means the whole command line was taken.
    return std::string();
}

// Reads the command line into `options`; the reason when it cannot be taken.
std::string parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--files") {
            // "--files a b --id 3" takes a and b and stops at the next argument that starts with
            // "--". Each --files adds to the list, and a --files with no names adds nothing.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                options.files.push_back(argv[++i]);
            continue;
        }
        // main answers a lone --version itself, so reaching this means it came with other
        // arguments.
        if (flag == "--version")
            return "--version stands alone; the version an update installs is --to";
        static const std::vector<std::string> kTakeValues{
            "--new",     "--old",  "--to",      "--from", "--package-name", "--out",
            "--service", "--sign", "--game-id", "--id",   "--package-url"};
        // Bare words are refused here, which also covers a second name after a value option, e.g.
        // "--new a b".
        if (flag.compare(0, 2, "--") != 0) return "unexpected argument " + flag;
        if (std::find(kTakeValues.begin(), kTakeValues.end(), flag) == kTakeValues.end())
            return "unknown option " + flag;
        // A value option must have a following argument. That argument is taken as it stands, even
        // when it starts with "--".
        if (i + 1 >= argc) return flag + " needs a value";
        const std::string value = argv[++i];
        if (flag == "--new")
            options.newFolder = value;
        else if (flag == "--old")
            options.oldFolder = value;
        else if (flag == "--to")
            options.toVersion = value;
        else if (flag == "--from")
            options.fromVersion = value;
        else if (flag == "--package-name")
            options.packageName = value;
        else if (flag == "--out")
            options.out = value;
        else if (flag == "--service")
            options.service = value;
        else if (flag == "--sign")
            options.signingKey = value;
        else if (flag == "--game-id")
            options.gameId = value;
        else if (flag == "--package-url")
            options.packageUrlBase = value;
        else if (flag == "--id") {
            if (!parseNumber(value, options.idUpdate))
                return "the update id must be a whole number: " + value;
            options.haveId = true;
        }
    }
    // The requirements are checked in this order, and only the first unmet one is reported.
    if (options.newFolder.empty()) return "--new is required";
    // True when both are empty or both are given; exactly one of --old and --files must be
    // present.
    if (options.oldFolder.empty() == options.files.empty()) return "give either --old or --files";
    if (!options.haveId) return "--id is required";
    if (options.fromVersion.empty()) return "--from is required: the version the update applies to";
    if (options.toVersion.empty()) return "--to is required: the version the update installs";
    // Both versions pass VersionText's rules before they are compared, so isAfter only ever sees
    // accepted text.
    for (const std::string& version : {options.fromVersion, options.toVersion}) {
        const std::string problem = VersionText::problemWith(version);
        if (!problem.empty()) return problem;
    }
    if (!VersionText::isAfter(options.toVersion, options.fromVersion))
        return "--to " + options.toVersion + " must be greater than --from " + options.fromVersion;
    // Exactly one destination is allowed, tested the same way as --old and --files above.
    if (options.out.empty() == options.service.empty()) return "give either --out or --service";
    // --sign and --game-id go together both ways. A game id that isGameId refuses counts as
    // missing.
    if (!options.signingKey.empty() && !isGameId(options.gameId))
        return "--sign needs --game-id, the <gameId> of the game's Game.dat";
    if (options.signingKey.empty() && !options.gameId.empty()) return "--game-id goes with --sign";
    if (!options.packageUrlBase.empty()) {
        const std::string problem = PackageUrl::problemWith(options.packageUrlBase);
        if (!problem.empty()) return problem;
    }
    // Filled in only after the id is known: id 42 gives "update-42.zip". The default then goes
    // through the same name check as a given one.
    if (options.packageName.empty())
        options.packageName = "update-" + std::to_string(options.idUpdate) + ".zip";
    return packageNameProblem(options.packageName);
}

bool readFile(const fs::path& path, std::string& contents) {
    // Opened in binary so the bytes are compared and hashed exactly as stored; false when the file
    // cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file sets eof and fail, which is normal here; only bad() marks a read error.
    return !in.bad();
}

// The same bytes and the same permission bits: a file made executable in
// the new version is a change too.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat left {};
    struct stat right {};
    // stat's mode is compared before any bytes are read, which is cheaper. Any stat failure counts
    // as a difference, so the file is packaged.
    if (stat(a.c_str(), &left) != 0 || stat(b.c_str(), &right) != 0 ||
        (left.st_mode & 07777) != (right.st_mode & 07777))
        return false;
    std::string leftBytes, rightBytes;
    // Both files are read whole into memory and compared byte for byte.
    return readFile(a, leftBytes) && readFile(b, rightBytes) && leftBytes == rightBytes;
}

std::string relativeName(const fs::path& file, const fs::path& root) {
    // With root "new", the file "new/bin/run" gives "bin/run". Forward slashes are used on every
    // platform, and this form names zip entries and update information lines.
    return file.lexically_relative(root).generic_string();
}

bool isPackaged(const std::string& name) {
    // Only the top-level name matches, so "data/Game.dat" is still packaged.
    if (name == "Game.dat") {
        note("leaving out Game.dat");
        return false;
    }
    return true;
}

// A package holds files and their folders only: a link would arrive as a
// copy of what it points to, or not at all.
bool refuseUnpackable(const fs::path& path, const fs::file_status& status) {
    // Always returns false through fail, so callers can return its result as their own failure.
    if (fs::is_symlink(status))
        return fail(path.string() +
                    " is a symbolic link, which an update package cannot carry: put the file or "
                    "folder it points to in its place");
    return fail(path.string() + " is neither a file nor a folder");
}

bool changedFiles(const Options& options, std::vector<std::string>& names) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(options.newFolder, error), end; !error && it != end;
         it.increment(error)) {
        // symlink_status does not follow links, so a link is seen as a link and refused rather
        // than packaged as its target.
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) return refuseUnpackable(it->path(), status);
        const std::string name = relativeName(it->path(), options.newFolder);
        const fs::path old = options.oldFolder / name;
        // An old counterpart counts only when it is a regular file itself, not a link, and has the
        // same bytes and mode. Any other file is kept as changed.
        if (fs::is_regular_file(fs::symlink_status(old)) && sameFile(it->path(), old)) continue;
        if (isPackaged(name)) names.push_back(name);
    }
    if (error) return fail("cannot read " + options.newFolder.string() + ": " + error.message());
    return true;
}

bool listedFiles(const Options& options, std::vector<std::string>& names) {
    for (const std::string& listed : options.files) {
        // "./bin/../bin/run" becomes "bin/run", so the same file listed two ways is removed again
        // by the duplicate removal in run.
        const std::string name = fs::path(listed).lexically_normal().generic_string();
        if (!isSafeRelativePath(name))
            return fail(listed + " is not a path inside the installation");
        // Every folder on the way, and the file itself, must be what it
        // says: no link inside the new folder.
        fs::path path = options.newFolder;
        // Each prefix of the path is checked, e.g. for "a/b/c": new/a, then new/a/b, then
        // new/a/b/c. A link anywhere on the way is refused.
        for (const fs::path& part : fs::path(name)) {
            path /= part;
            std::error_code missing;
            // A missing part gives a not-found status, which is not a link. The regular-file test
            // after the loop reports it instead.
            const fs::file_status status = fs::symlink_status(path, missing);
            if (fs::is_symlink(status)) return refuseUnpackable(path, status);
        }
        if (!fs::is_regular_file(fs::symlink_status(path)))
            return fail(listed + " is not a file in " + options.newFolder.string());
        if (isPackaged(name)) names.push_back(name);
    }
    return true;
}

// Files of the old version that the new one lacks. An update only adds and
// replaces, so these stay on players' machines.
std::vector<std::string> removedFiles(const Options& options) {
    std::vector<std::string> removed;
    // Only --old gives something to compare against; with --files nothing is listed.
    if (options.oldFolder.empty()) return removed;
    std::error_code error;
    for (fs::recursive_directory_iterator it(options.oldFolder, error), end; !error && it != end;
         it.increment(error)) {
        // Real folders are skipped, but the iterator still descends into them, so their files are
        // listed one by one. A link to a folder is listed as a file.
        if (it->is_directory() && !it->is_symlink()) continue;
        const std::string name = relativeName(it->path(), options.oldFolder);
        std::error_code missing;
        // symlink_status, so a link in the new folder counts as present even when its target does
        // not exist.
        if (!fs::exists(fs::symlink_status(options.newFolder / name, missing)))
            removed.push_back(name);
    }
    // Sorted so that the list printed by listRemovedFiles comes out in a stable order.
    std::sort(removed.begin(), removed.end());
    return removed;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // Only ASCII letters are folded; other bytes are compared as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Launchers refuse a package name that names something in the installation
// (they would replace, then delete it): compared as a Windows file system
// would, with the top-level names of both versions and Game.dat.
bool packageNameIsFree(const Options& options) {
    const std::string wanted = lowerCase(options.packageName);
    std::vector<std::string> taken{"game.dat"};
    // Only top-level entries are read, because a plain file name can only clash there. An
    // unreadable folder adds nothing.
    for (const fs::path& folder : {options.newFolder, options.oldFolder}) {
        if (folder.empty()) continue;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            taken.push_back(lowerCase(it->path().filename().string()));
    }
    // "Data.zip" is refused when either folder holds "data.zip" or "DATA.ZIP".
    if (std::find(taken.begin(), taken.end(), wanted) == taken.end()) return true;
    return fail("the package name " + options.packageName +
                " names a file or folder of the installation; choose another --package-name");
}

// The file's last-write time as the zip's local date and time. DOS dates start
// in 1980; older files are dated then.
tm_zip zipDate(const struct stat& info) {
    std::tm local{};
    // The zip holds local time, so the date depends on the time zone of the machine running
    // make-update.
    localtime_r(&info.st_mtime, &local);
    tm_zip date{};
    // tm_year counts from 1900: a file from 1975 has 75 and is dated 1980-01-01 00:00:00. tm_mon
    // stays 0, which is January.
    if (local.tm_year < 80) {
        date.tm_year = 1980;
        date.tm_mday = 1;
        return date;
    }
    // The full year is given, e.g. 2024 rather than 124. Month and day are taken as std::tm holds
    // them, with January as 0.
    date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_sec = static_cast<uInt>(local.tm_sec);
    return date;
}

// Streams one file into the open zip with its date and Unix mode; its size
// and CRC-32 land in `entry`.
bool addFile(zipFile zip, const fs::path& source, PublishedFile& entry) {
    std::ifstream in(source, std::ios::binary);
    struct stat status {};
    // errno from the failed open or stat supplies the reason in the message.
    if (!in || stat(source.c_str(), &status) != 0)
        return fail(CommandLine::withReason("cannot read " + source.string(), errno));
    zip_fileinfo info{};
    info.tmz_date = zipDate(status);
    // The file type and mode go into the high 16 bits. A regular file with mode 0755 has st_mode
    // 0100755, which gives 0x81ED0000.
    info.external_fa = static_cast<uLong>(status.st_mode & (S_IFMT | 07777)) << 16;
    // Deflate at the best compression level as a raw stream (-MAX_WBITS), as zip entries require.
    // There is no extra field, comment or password, kMadeByUnix is given as the maker, and the
    // final 0 turns Zip64 off.
    if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, 0) != ZIP_OK)
        return fail("cannot add " + entry.name + " to the package");
    std::vector<char> block(kBlock);
    // This CRC and size cover the uncompressed bytes, which are what the update information
    // records for each file.
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    bool ok = true;
    while (ok && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<unsigned>(in.gcount());
        // A 150 KiB file is read as 64, 64 and 22 KiB. The third short read sets eof but still
        // yields its bytes, and the loop ends after it.
        if (got == 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), got);
        size += got;
        ok = zipWriteInFileInZip(zip, block.data(), got) == ZIP_OK;
    }
    // The entry is closed even after a failed write, so the zip can still be closed. Every earlier
    // failure is kept in ok.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok && !in.bad();
    if (!ok)
        return fail(
            CommandLine::withReason("cannot write " + entry.name + " into the package", errno));
    // Checked after writing: an entry over UINT32_MAX bytes fails the whole package, whose partial
    // file run then removes.
    if (size > UINT32_MAX) return fail(entry.name + " is too large for an update");
    entry.size = static_cast<uint32_t>(size);
    entry.crc = static_cast<uint32_t>(crc);
    return true;
}

bool writePackage(const fs::path& zipPath, const fs::path& newFolder,
                  const std::vector<std::string>& names, std::vector<PublishedFile>& files) {
    // APPEND_STATUS_CREATE creates the file and replaces one of the same name, such as a partial
    // left by an earlier run.
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return fail(CommandLine::withReason("cannot create " + zipPath.string(), errno));
    bool ok = true;
    for (const std::string& name : names) {
        // The entry's name is the relative path with forward slashes, used both as the zip entry
        // name and in the update information.
        PublishedFile entry{name, 0, 0};
        ok = addFile(zip, newFolder / name, entry);
        if (!ok) break;
        files.push_back(entry);
    }
    // The zip is closed even when adding a file failed, so the file handle is released before run
    // removes the partial.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    // After an addFile failure this adds a second message, "cannot finish", to the one addFile
    // already wrote.
    return ok || fail("cannot finish " + zipPath.string());
}

bool describeFile(const fs::path& path, const std::string& name, PublishedFile& described,
                  std::string& sha256) {
    std::string contents;
    if (!readFile(path, contents))
        return fail(CommandLine::withReason("cannot read " + path.string(), errno));
    // The SHA-256 is taken over the whole finished package read back from disk, so it matches the
    // bytes that launchers download.
    sha256 = Update::sha256Hex(contents.data(), contents.size());
    if (contents.size() > UINT32_MAX) return fail(name + " is too large for an update");
    described.name = name;
    described.size = static_cast<uint32_t>(contents.size());
    // The size check above ensures the length fits uInt here.
    described.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(contents.data()),
                                                static_cast<uInt>(contents.size())));
    return true;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return fail(CommandLine::withReason("cannot create " + path.string(), errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // errno is saved before fclose, which may change it. If the write succeeded but closing
    // failed, the reason comes from fclose instead.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    return fail(
        CommandLine::withReason("cannot write " + path.string(), written ? errno : writeError));
}

// The launcher sends its version as a float printed with "%G"; the service
// names its update files the same way.
std::string serviceVersionName(const std::string& version) {
    char name[64];
    // Read as float and printed with "%G" as the launcher does: "1.0" gives "1", "1.5" gives
    // "1.5", "2.25" gives "2.25".
    std::snprintf(name, sizeof name, "%G",
                  static_cast<double>(std::strtof(version.c_str(), nullptr)));
    return name;
}

struct Destination {
    fs::path package;
    fs::path info;
};

Destination destinationOf(const Options& options) {
    // --out FOLDER gives FOLDER/NAME and FOLDER/update-info.txt, with NAME the package name.
    if (!options.out.empty())
        return {options.out / options.packageName, options.out / "update-info.txt"};
    // --service S with id 42 and --from 1.0 gives S/packages/42.zip and S/updates/1.txt.
    return {options.service / "packages" / (std::to_string(options.idUpdate) + ".zip"),
            options.service / "updates" / (serviceVersionName(options.fromVersion) + ".txt")};
}

// The update id that an update information names, or false.
bool publishedId(const std::string& info, long& id) {
    // Only the first <idUpdate> element is read. "<idUpdate>42</idUpdate>" gives 42; a missing
    // close tag or a value that is not a number gives false.
    const size_t open = info.find("<idUpdate>");
    if (open == std::string::npos) return false;
    const size_t start = open + std::strlen("<idUpdate>");
    const size_t close = info.find("</idUpdate>", start);
    return close != std::string::npos && parseNumber(info.substr(start, close - start), id);
}

// The service delivers a package by its update id alone: publishing another
// update under an id in use would hand that update's launchers this package.
// Publishing the same update again (same --from) replaces it.
bool idIsFree(const Options& options, const Destination& destination) {
    // With --out, files go to a folder of their own and no id can clash.
    if (options.service.empty()) return true;
    std::error_code error;
    // When the updates folder does not exist yet, error is set, the loop never runs, and the id
    // counts as free.
    for (fs::directory_iterator it(options.service / "updates", error), end; !error && it != end;
         it.increment(error)) {
        // The file this run will replace (same --from) is skipped, which is what lets the same
        // update be published again.
        if (it->path().filename() == destination.info.filename() || !it->is_regular_file())
            continue;
        std::string info;
        long id = 0;
        // Files that cannot be read or name no id are passed over; only a matching id refuses.
        if (readFile(it->path(), info) && publishedId(info, id) && id == options.idUpdate)
            return fail("update id " + std::to_string(options.idUpdate) +
                        " is already published for another update (" +
                        relativeName(it->path(), options.service) + "); choose a new --id");
    }
    return true;
}

// Files are written beside their places under this suffix and renamed into
// place once both are complete, so that a failure leaves nothing behind.
fs::path partial(const fs::path& path) { return path.string() + ".part"; }

void removePartials(const Destination& destination) {
    // Removal errors are ignored. After a success both partials have already been renamed away, so
    // there is nothing left to remove.
    std::error_code ignored;
    fs::remove(partial(destination.package), ignored);
    fs::remove(partial(destination.info), ignored);
}

bool createFolder(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is not an error for create_directories.
    fs::create_directories(folder, error);
    return !error || fail("cannot create " + folder.string() + ": " + error.message());
}

bool moveIntoPlace(const fs::path& path) {
    // On POSIX, rename replaces an existing file, so publishing the same --from again overwrites
    // the earlier files.
    if (std::rename(partial(path).c_str(), path.c_str()) == 0) return true;
    return fail(CommandLine::withReason("cannot write " + path.string(), errno));
}

// Writes the package and its update information, or nothing.
bool publish(const Options& options, const Destination& destination,
             const std::vector<std::string>& names, const SigningKey& key) {
    // Both parent folders are created first. For --out they are the same folder.
    if (!createFolder(destination.package.parent_path()) ||
        !createFolder(destination.info.parent_path()))
        return false;
    std::vector<PublishedFile> files;
    PublishedFile package{};
    std::string packageSha256;
    // The package is first written and then read back under its .part name. Nothing is yet in its
    // final place.
    if (!writePackage(partial(destination.package), options.newFolder, names, files) ||
        !describeFile(partial(destination.package), options.packageName, package, packageSha256))
        return false;
    std::string info =
        updateInfoText(static_cast<int32_t>(options.idUpdate), options.toVersion, package, files);
    LeadingElements leading;
    // --package-url adds the download address and the package's SHA-256 for launchers that fetch
    // from there.
    if (!options.packageUrlBase.empty()) {
        leading.packageUrl = PackageUrl::forPackage(options.packageUrlBase, options.packageName);
        leading.packageSha256 = packageSha256;
    }
    // Signing adds --from, the SHA-256 and the game id to the leading elements, so that launchers
    // holding the key can check all three. An empty result from the signer counts as a failure.
    if (key.valid()) {
        leading.fromVersion = options.fromVersion;
        leading.packageSha256 = packageSha256;
        leading.gameId = options.gameId;
        info = signedUpdateInfo(info, leading, key);
        if (info.empty()) return fail("cannot sign the update information");
    } else {
        info = withLeadingElements(info, leading);
    }
    // The package is renamed into place before the information that describes it, so the
    // information appears only once its package is in place.
    if (!writeText(partial(destination.info), info) || !moveIntoPlace(destination.package) ||
        !moveIntoPlace(destination.info))
        return false;
    // Reports the number of packaged files and the package's own size in bytes on stdout.
    std::printf("%s: %zu file(s), %u bytes\n", destination.package.c_str(), files.size(),
                package.size);
    if (!leading.packageUrl.empty())
        std::printf("%s: put it at %s\n", destination.package.c_str(), leading.packageUrl.c_str());
    return true;
}

void listRemovedFiles(const Options& options) {
    const std::vector<std::string> removed = removedFiles(options);
    // Printed only after a successful publication, on stderr, as a warning that does not change
    // the exit status.
    if (removed.empty()) return;
    note(std::to_string(removed.size()) + " file(s) of " + options.oldFolder.string() +
         " are not in " + options.newFolder.string() +
         "; an update does not delete files, so they stay on players' machines:");
    for (const std::string& name : removed) std::fprintf(stderr, "  %s\n", name.c_str());
}

bool run(const Options& options) {
    // Every check comes before the first byte is written.
    SigningKey key;
    // The key is loaded before anything else, so a bad KEYFILE stops the run before any folder is
    // read.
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
    // No --files means comparison against --old, since parseArguments requires exactly one of the
    // two.
    if (!(options.files.empty() ? changedFiles(options, names) : listedFiles(options, names)))
        return false;
    std::sort(names.begin(), names.end());
    // Duplicates from --files, e.g. "a" and "./a", become one entry, so no file goes into the zip
    // twice.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // This happens when every listed or changed file was Game.dat, or when the folders match.
    if (names.empty()) return fail("nothing changed: an update needs at least one file");
    if (!packageNameIsFree(options)) return false;
    const Destination destination = destinationOf(options);
    // The destination must be known before the id check, so that the check can skip the file this
    // run replaces.
    if (!idIsFree(options, destination)) return false;

    const bool published = publish(options, destination, names, key);
    // Runs whether or not publish succeeded, so a failure leaves no .part files behind.
    removePartials(destination);
    if (published) listRemovedFiles(options);
    return published;
}

// make-update keygen KEYFILE
int generateKey(int argc, char** argv) {
    // argc is 3 only for "make-update keygen KEYFILE".
    if (argc != 3) return CommandLine::usageError(kProgram, "keygen takes one argument, KEYFILE");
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
    // The element alone goes to stdout and the other messages to stderr, so stdout can be
    // redirected straight into a file.
    std::printf("<updateKey>%s</updateKey>\n", key.publicKeyBase64().c_str());
    std::fprintf(stderr,
                 "make-update: private key written to %s (readable by you only); keep it offline.\n"
                 "make-update: put the line above into the Game.dat of every installation.\n",
                 argv[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --version is answered only when it is the sole argument; otherwise parseArguments refuses
    // it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return CommandLine::printVersion(kProgram);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // keygen is recognised only as the first argument, and only after the --help scan above.
    if (argc >= 2 && std::strcmp(argv[1], "keygen") == 0) return generateKey(argc, argv);
    Options options;
    const std::string problem = parseArguments(argc, argv, options);
    if (!problem.empty()) return CommandLine::usageError(kProgram, problem);
    // A refusal or failure in run gives 1; usage problems were already answered above through
    // CommandLine::usageError.
    return run(options) ? 0 : 1;
}
