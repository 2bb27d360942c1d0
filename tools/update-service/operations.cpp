// The service's four operations, called by the generated dispatcher on the
// connection's thread. soap->user is the UpdateServer answering.
#include <filesystem>
#include <fstream>

#include "service_folder.h"
#include "soapH.h"
#include "update_server.h"

namespace {

ServiceFolder& folderOf(struct soap* soap) {
    return static_cast<UpdateServer*>(soap->user)->folder();
}

std::string text(const char* value) { return value ? value : ""; }

// The library writes a text as Latin-1 bytes, each above 0x7F as the
// character of that code, unless told that the text is UTF-8 already; the
// mode is the connection's, so each answer sets it.
int answerText(struct soap* soap, bool read, const std::string& content, char*& result,
               TextEncoding encoding = TextEncoding::Latin1) {
    if (!read) return soap_receiver_fault(soap, "The service cannot read its folder", nullptr);
    if (encoding == TextEncoding::Utf8)
        soap_set_mode(soap, SOAP_C_UTFSTRING);
    else
        soap_clr_mode(soap, SOAP_C_UTFSTRING);
    result = soap_strdup(soap, content.c_str());
    return result ? SOAP_OK : soap->error;
}

// Reads the package straight into the answer's memory: the service holds
// one copy of it while the answer goes out.
int readPackage(struct soap* soap, const std::string& path, WireBytes& bytes) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return soap_sender_fault(soap, "No package for this update", nullptr);
    auto* data = static_cast<unsigned char*>(soap_malloc(soap, size ? size : 1));
    if (!data) return soap->error;
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size)))
        return soap_receiver_fault(soap, "The package cannot be read", nullptr);
    bytes.bytes = data;
    bytes.size = size;
    return SOAP_OK;
}

}  // namespace

int kestrelon1__isUpdateAvailable(struct soap* soap, char* gameId, char* platform, float version,
                                  struct kestrelon1__isUpdateAvailableResponse& response) {
    ServiceFolder& folder = folderOf(soap);
    folder.logRequest(
        {"isUpdateAvailable", text(gameId), text(platform), ServiceFolder::versionName(version)});
    std::string information;
    const bool read = folder.updateInformation(version, information);
    return answerText(soap, read, information, response._result);
}

int kestrelon1__getUpdate(struct soap* soap, int idUpdate,
                          struct kestrelon1__getUpdateResponse& response) {
    ServiceFolder& folder = folderOf(soap);
    folder.logRequest({"getUpdate", std::to_string(idUpdate)});
    return readPackage(soap, folder.packagePath(idUpdate), response._result);
}

int kestrelon1__getNews(struct soap* soap, char* gameId, char* platform, float version,
                        struct kestrelon1__getNewsResponse& response) {
    ServiceFolder& folder = folderOf(soap);
    folder.logRequest(
        {"getNews", text(gameId), text(platform), ServiceFolder::versionName(version)});
    std::string news;
    TextEncoding encoding = TextEncoding::Latin1;
    const bool read = folder.news(news, encoding);
    return answerText(soap, read, news, response._result, encoding);
}

int kestrelon1__setLogError(struct soap* soap, int idUpdate, float version, char* message,
                            struct kestrelon1__setLogErrorResponse& response) {
    ServiceFolder& folder = folderOf(soap);
    folder.logRequest({"setLogError", std::to_string(idUpdate), ServiceFolder::versionName(version),
                       text(message)});
    response._result = folder.appendError(idUpdate, version, text(message));
    return SOAP_OK;
}
