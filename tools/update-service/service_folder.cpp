#include "service_folder.h"

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "webservice/wire_text.h"

ServiceFolder::ServiceFolder(std::string folder, std::string requestLog)
    : folder_(std::move(folder)), requestLog_(std::move(requestLog)) {}

bool ServiceFolder::readOptional(const std::string& path, std::string& text) const {
    text.clear();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return !error;
    return Platform::readWholeFile(path, text);
}

bool ServiceFolder::news(std::string& text) const {
    return readOptional(folder_ + "/news.html", text);
}

bool ServiceFolder::updateInformation(float clientVersion, std::string& text) const {
    return readOptional(folder_ + "/updates/" + versionName(clientVersion) + ".txt", text);
}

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
    std::lock_guard<std::mutex> lock(appendLock_);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    out.flush();
    return static_cast<bool>(out);
}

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

std::string ServiceFolder::versionName(float version) {
    return WebService::formatWireFloat(version);
}
