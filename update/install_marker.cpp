/*
 * Writes and reads the install marker as lines of text. formatInstallMarker writes the header,
 * phase, replaces, backup and package lines, then the file, folder and created lines outside the
 * Backup phase, and "end" last. parseInstallMarker reads them back one line at a time through
 * readLine. It refuses an unknown word, a bad escape, a bad number or any line after "end". Names
 * go through escaped and unescaped so that each fits on one line. markerStaysInside then checks
 * the paths of a parsed marker before they are used.
 */
#include "update/install_marker.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "files/entry_path.h"

namespace Update {

const char* const kInstallMarker = "installing.marker";
const char* const kReplacedGameConfig = "installing.Game.dat";

namespace {

const char* const kHeader = "install-marker 2";
const char* const kEnd = "end";
const std::string kBackupPrefix = "Backup_v";

// The backslash is doubled as well, so a name that holds a backslash followed by "n" is written as
// three characters and reads back as itself, not as a line break.
std::string escaped(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Accepts only the three escapes that escaped writes. A lone backslash at the end or any other
// escaped letter returns false, with `name` holding a partial result.
bool unescaped(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': name += '\\'; break;
            case 'n': name += '\n'; break;
            case 'r': name += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Splits "word rest" at the first space; `rest` may be empty.
void splitWord(const std::string& line, std::string& word, std::string& rest) {
    const size_t space = line.find(' ');
    word = line.substr(0, space);
    rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

// Digits only, and at most ten, so strtoull cannot overflow. "4294967295" fits, while "4294967296"
// passes the digit check but fails the range check. An empty text, a sign or a space is refused.
bool readNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (number > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// The whole text must be consumed. errno catches a value out of float range, and infinity or NaN
// is refused even when it was spelled out in full.
bool readVersion(const std::string& text, float& version) {
    if (text.empty() || text.size() > 32) return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    version = value;
    return true;
}

const char* phaseWord(MarkerPhase phase) {
    switch (phase) {
        case MarkerPhase::Backup: return "backup";
        case MarkerPhase::Install: return "install";
        case MarkerPhase::Recorded: return "recorded";
    }
    // Reached only for a value outside the three enumerators.
    return "backup";
}

// "hasBackup size crc name"
bool readFileLine(const std::string& rest, UpdateManifest& manifest) {
    // The name is the last field and takes the rest of the line, so a name may hold spaces. The
    // flag must be exactly "0" or "1".
    std::string flag, size, crc, name, remainder;
    splitWord(rest, flag, remainder);
    splitWord(remainder, size, remainder);
    splitWord(remainder, crc, remainder);
    uint32_t sizeValue = 0;
    uint32_t crcValue = 0;
    if ((flag != "0" && flag != "1") || !readNumber(size, sizeValue) ||
        !readNumber(crc, crcValue) || !unescaped(remainder, name) || name.empty())
        return false;
    manifest.push_back(
        std::make_unique<ManifestEntry>(name, sizeValue, crcValue, flag == "1", true));
    return true;
}

bool readLine(const std::string& line, InstallMarker& marker) {
    std::string word, rest, name;
    splitWord(line, word, rest);
    // For phase, backup and package a repeated line overwrites the earlier one. Folder, file and
    // created lines append.
    if (word == "phase") {
        if (rest == "backup")
            marker.phase = MarkerPhase::Backup;
        else if (rest == "install")
            marker.phase = MarkerPhase::Install;
        else if (rest == "recorded")
            marker.phase = MarkerPhase::Recorded;
        else
            return false;
        return true;
    }
    if (word == "replaces") return readVersion(rest, marker.replacedVersion);
    if (word == "file") return readFileLine(rest, marker.manifest);
    // Only the package line may carry an empty name, because formatInstallMarker writes it even
    // when packageName is empty.
    if (!unescaped(rest, name) || (name.empty() && word != "package")) return false;
    if (word == "backup")
        marker.backupFolder = name;
    else if (word == "package")
        marker.packageName = name;
    else if (word == "folder")
        marker.manifest.push_back(std::make_unique<ManifestEntry>(name, 0, 0, false, false));
    else if (word == "created")
        marker.createdFolders.push_back(name);
    else
        return false;
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string formatInstallMarker(MarkerPhase phase, const MarkerContents& contents) {
    std::ostringstream out;
    out << kHeader << '\n';
    out << "phase " << phaseWord(phase) << '\n';
    // Nine digits bring back the very float that was written.
    char version[40];
    std::snprintf(version, sizeof version, "%.9g", static_cast<double>(contents.replacedVersion));
    out << "replaces " << version << '\n';
    out << "backup " << escaped(contents.backupFolder) << '\n';
    out << "package " << escaped(contents.packageName) << '\n';
    // The Backup phase lists nothing more, and parseInstallMarker refuses a Backup marker that
    // does.
    if (phase != MarkerPhase::Backup) {
        for (const auto& entry : contents.manifest) {
            if (entry->isFile)
                out << "file " << (entry->hasBackup ? 1 : 0) << ' ' << entry->size << ' '
                    << entry->crc << ' ' << escaped(entry->name) << '\n';
            else
                out << "folder " << escaped(entry->name) << '\n';
        }
        for (const auto& folder : contents.createdFolders)
            out << "created " << escaped(folder) << '\n';
    }
    // A marker cut short is not mistaken for a whole one.
    out << kEnd << '\n';
    return out.str();
}

bool parseInstallMarker(const std::string& text, InstallMarker& marker) {
    // The reset keeps nothing from an earlier marker; after a false return the marker may hold a
    // partial read.
    marker = InstallMarker();
    std::istringstream in(text);
    std::string line;
    // The header must match exactly, so a file with CRLF line ends fails here on its trailing
    // '\r'.
    if (!std::getline(in, line) || line != kHeader) return false;
    bool ended = false;
    bool hasPhase = false;
    bool hasVersion = false;
    while (std::getline(in, line)) {
        // The newline after "end" yields no further line, but any line that follows it, even an
        // empty one, makes the text fail.
        if (ended) return false;
        if (line == kEnd) {
            ended = true;
            continue;
        }
        if (!readLine(line, marker)) return false;
        hasPhase = hasPhase || startsWith(line, "phase ");
        hasVersion = hasVersion || startsWith(line, "replaces ");
    }
    if (!ended || !hasPhase || !hasVersion || marker.backupFolder.empty()) return false;
    return marker.phase != MarkerPhase::Backup ||
           (marker.manifest.empty() && marker.createdFolders.empty());
}

// "Backup_v1.100000" passes. "Backup_v" alone fails, and so does any name with a forward or back
// slash.
bool isBackupFolderName(const std::string& name) {
    return name.size() > kBackupPrefix.size() && startsWith(name, kBackupPrefix) &&
           name.find_first_of("/\\") == std::string::npos;
}

// The backup folder must end in '/' and have a backup folder's name before it. Each folder entry
// must lie under it, so the removal that walks the manifest deletes no folder outside the backup.
// An empty package name is allowed. Created folders get only the isSafeRelativePath check.
bool markerStaysInside(const InstallMarker& marker) {
    const std::string& folder = marker.backupFolder;
    if (folder.empty() || folder.back() != '/' ||
        !isBackupFolderName(folder.substr(0, folder.size() - 1)))
        return false;
    if (!marker.packageName.empty() && !isSafeRelativePath(marker.packageName)) return false;
    for (const auto& entry : marker.manifest) {
        if (!isSafeRelativePath(entry->name)) return false;
        if (!entry->isFile && !startsWith(entry->name, folder)) return false;
    }
    for (const auto& created : marker.createdFolders)
        if (!isSafeRelativePath(created)) return false;
    return true;
}

}  // namespace Update
