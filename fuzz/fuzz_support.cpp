/*
 * Gives each fuzz target a private scratch folder in the system temporary folder, entered as the
 * current folder and removed at exit, and rewires a gSOAP context so that its calls either fail at
 * connect or read a fixed byte buffer as the service's answer. The rewiring swaps the context's
 * own fopen, fsend, frecv and fclose hooks. The file-level folder and answer are shared by all
 * calls. answerWith must come before every call that should read the data.
 */
#include "fuzz/fuzz_support.h"

#include <stdsoap2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/notifier.h"
#include "update/pauses.h"
#include "webservice/session.h"

namespace Fuzz {

namespace {

std::string folder;

// Runs at exit; errors are ignored because nothing could act on them then.
void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Never a real descriptor: a call that reached the socket itself would fail
// with EBADF instead of touching anything of this process.
constexpr SOAP_SOCKET kNoSocket = 0x3fffffff;

struct Answer {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t read = 0;
};
// `read` counts bytes already handed out; at 10 bytes and 4-byte reads receiveAnswer returns 4, 4,
// 2, then 0, which gSOAP takes as the end of the stream.
Answer answer;  // the fuzzers are single-threaded

SOAP_SOCKET refuse(struct soap* soap, const char*, const char*, int) {
    soap->error = SOAP_TCP_ERROR;
    return SOAP_INVALID_SOCKET;
}

SOAP_SOCKET pretendToConnect(struct soap*, const char*, const char*, int) { return kNoSocket; }

int sendNowhere(struct soap*, const char*, size_t) { return SOAP_OK; }

size_t receiveAnswer(struct soap*, char* buffer, size_t length) {
    const size_t count = std::min(length, answer.size - answer.read);
    if (count > 0) std::memcpy(buffer, answer.data + answer.read, count);
    answer.read += count;
    return count;
}

// Marks the context as holding no socket, as a real close would.
int closeNothing(struct soap* soap) {
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

}  // namespace

void enterScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/launcher-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, hence the writable buffer.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("launcher fuzz: scratch folder");
        std::abort();
    }
    folder = pattern;
    std::atexit(removeScratchFolder);
    Notifier::setPostPauseForTesting(0);
    Update::setPausesForTesting(0);
}

void useSessionsWithoutTls() {
    WebService::Session::initialiseTls();
    WebService::Session::setTlsPreparationFailsForTesting(true);
}

const std::string& scratchFolder() { return folder; }

void writeFileOrDie(const std::string& path, const unsigned char* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0) {
        std::perror("launcher fuzz: write");
        std::abort();
    }
}

void refuseConnections(struct soap* soap) { soap->fopen = refuse; }

void answerWith(struct soap* soap, const uint8_t* data, size_t size) {
    // Resets `read`, so each call replays the data from the start.
    answer = Answer{data, size, 0};
    soap->fopen = pretendToConnect;
    soap->fsend = sendNowhere;
    soap->frecv = receiveAnswer;
    soap->fclose = closeNothing;
}

}  // namespace Fuzz
