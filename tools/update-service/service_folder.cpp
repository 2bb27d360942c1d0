/*
 * Reads and writes the files of the folder the service answers from: the optional news text, the
 * update information for each client version, package paths and an error log, plus an optional
 * request log. A client's float version becomes a file name through versionName, so it selects
 * updates/<name>.txt. Both logs go through appendLine, which escapes each field and writes under
 * one shared lock, so lines written through this object do not interleave.
 */
#include "service_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "webservice/wire_text.h"

namespace {

const char* const kStandardOutput = "-";

}  // namespace

ServiceFolder::ServiceFolder(std::string folder, std::string requestLog)
    : folder_(std::move(folder)), requestLog_(std::move(requestLog)) {}

bool ServiceFolder::readOptional(const std::string& path, std::string& text) const {
    text.clear();
    std::error_code error;
    // A missing file reads as empty text and succeeds. Only a failure to check whether the file
    // exists, or to read one that does, returns false.
    if (!std::filesystem::exists(path, error)) return !error;
    return Platform::readWholeFile(path, text);
}

bool ServiceFolder::news(std::string& text, TextEncoding& encoding) const {
    encoding = TextEncoding::Latin1;
    if (!readOptional(folder_ + "/news.html", text)) return false;
    // Text that is not valid UTF-8 goes out as Latin-1. Valid UTF-8, plain ASCII included, is
    // marked as UTF-8 and loses a leading byte order mark.
    if (!isUtf8(text)) return true;
    encoding = TextEncoding::Utf8;
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        text.erase(0, kByteOrderMark.size());
    return true;
}

// Checks one sequence at a time and rejects stray continuation bytes, cut-off sequences, overlong
// forms, codes above 0x10FFFF and surrogates. For example, C3 A9 gives code 0xE9, which is at
// least 0x80, so it passes; C0 80 gives 0, which is below 0x80, so it fails.
bool ServiceFolder::isUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The sequence's length, the lead byte's share of the code, and the
        // smallest code that needs that length.
        size_t length = 4;
        // These defaults serve the four-byte leads F0 to F7; a lead byte that matches no pattern
        // is rejected below.
        unsigned long code = lead & 0x07u;
        unsigned long least = 0x10000;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8) != 0xF0) {
            return false;
        }
        if (static_cast<size_t>(end - p) < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

bool ServiceFolder::updateInformation(float clientVersion, std::string& text) const {
    return readOptional(folder_ + "/updates/" + versionName(clientVersion) + ".txt", text);
}

// Only builds the path; whether the package exists is found out when the caller opens it.
std::string ServiceFolder::packagePath(int idUpdate) const {
    return folder_ + "/packages/" + std::to_string(idUpdate) + ".zip";
}

bool ServiceFolder::appendError(int idUpdate, float version, const std::string& text) {
    return appendLine(folder_ + "/errors.log",
                      {std::to_string(idUpdate), versionName(version), text});
}

void ServiceFolder::logRequest(const std::vector<std::string>& fields) {
    if (!requestLog_.empty()) appendLine(requestLog_, fields);
}

bool ServiceFolder::appendLine(const std::string& path, const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& field : fields) line += (line.empty() ? "" : "\t") + logField(field);
    line += '\n';
    // The line is built before locking, so the lock covers only the write itself.
    std::lock_guard<std::mutex> lock(appendLock_);
    // "-": a supervisor such as systemd's journal takes the lines and stamps
    // each with its time.
    if (path == kStandardOutput)
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
               std::fflush(stdout) == 0;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    out.flush();
    return static_cast<bool>(out);
}

// Escaping the backslash itself keeps fields distinguishable: a real tab is written as \t, while a
// literal backslash followed by t is written as \\t.
std::string ServiceFolder::logField(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Uses the wire's own float formatting, so the file name matches the version as a client sends it.
std::string ServiceFolder::versionName(float version) {
    return WebService::formatWireFloat(version);
}
