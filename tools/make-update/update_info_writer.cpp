#include "update_info_writer.h"

namespace {

// The reader goes on after an entry only while its closing "</crc>" starts
// more than 50 characters before the end of the text.
constexpr size_t kReaderLookAhead = 50;

std::string entryText(const PublishedFile& file) {
    return "<file><name>" + file.name + "</name><size>" + std::to_string(file.size) +
           "</size><crc>" + std::to_string(file.crc) + "</crc></file>\n";
}

std::string element(const char* tag, const std::string& value) {
    if (value.empty()) return std::string();
    return std::string("<") + tag + ">" + value + "</" + tag + ">\n";
}

}  // namespace

std::string updateInfoText(int32_t idUpdate, const std::string& version,
                           const PublishedFile& package, const std::vector<PublishedFile>& files) {
    std::string text = "<updateInfo>\n<idUpdate>" + std::to_string(idUpdate) +
                       "</idUpdate>\n<version>" + version + "</version>\n";
    text += entryText(package);
    size_t previousCrcEnd = text.rfind("</crc>");
    for (const PublishedFile& file : files) {
        std::string entry = entryText(file);
        const size_t crcEnd = text.size() + entry.rfind("</crc>");
        // Short names would leave the previous entry too close to the end of
        // a text that stopped here; spaces between entries are ignored.
        if (crcEnd - previousCrcEnd <= kReaderLookAhead)
            entry.insert(0, kReaderLookAhead + 1 - (crcEnd - previousCrcEnd), ' ');
        text += entry;
        previousCrcEnd = text.rfind("</crc>");
    }
    text += "</updateInfo>\n";
    return text;
}

std::string withLeadingElements(const std::string& info, const LeadingElements& elements) {
    const size_t idUpdate = info.find("<idUpdate>");
    if (idUpdate == std::string::npos) return info;
    const std::string leading =
        element("fromVersion", elements.fromVersion) + element("packageUrl", elements.packageUrl) +
        element("sha256", elements.packageSha256) + element("gameId", elements.gameId);
    if (leading.empty()) return info;
    std::string text = info;
    text.insert(idUpdate, "\n" + leading);
    return text;
}
