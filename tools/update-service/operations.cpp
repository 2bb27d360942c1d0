// The service's four operations, called by the generated dispatcher on the
// connection's thread. soap->user is the UpdateServer answering.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// The context closes the package with the rest of the answer's resources,
// once the answer has been sent or has failed.
int closePackage(struct soap*, struct soap_clist* entry) {
    std::fclose(static_cast<std::FILE*>(entry->ptr));
    return SOAP_OK;
}

// Opens the package for the answer, which reads it block by block as it goes
// out: however many launchers download at once, the service holds no
// package in memory. The size is the open file's, so a package published
// anew meanwhile (renamed into place) is sent whole, old or new. Not
// blocking on open: a pipe in the package's place must not hold the thread.
int openPackage(struct soap* soap, const std::string& path, WireBytes& bytes) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return soap_sender_fault(soap, "No package for this update", nullptr);
    struct stat info {};
    std::FILE* file = nullptr;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        !(file = fdopen(descriptor, "rb"))) {
        close(descriptor);
        return soap_receiver_fault(soap, "The package cannot be read", nullptr);
    }
    struct soap_clist* entry = soap_link(soap, SOAP_TYPE_WireBytes, -1, closePackage);
    if (!entry) {
        std::fclose(file);
        return soap->error ? soap->error : SOAP_EOM;
    }
    entry->ptr = file;
    bytes.source = file;
    bytes.size = static_cast<size_t>(info.st_size);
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
    return openPackage(soap, folder.packagePath(idUpdate), response._result);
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
