// Whatever bytes come back over the connection, read by each of the four
// operations as its answer. The bytes arrive through the SOAP library's own
// receive hook; no socket is ever opened.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "webservice/service.h"
#include "webservice/session.h"

namespace {

const char* const kEndpoint = "http://127.0.0.1:9/Harrowfield/QuillFasternSessionFacade";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    Fuzz::useSessionsWithoutTls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace WebService;
    // One session for all four, as a task uses one for several calls: what one
    // answer leaves in the context must not hurt the next call.
    auto session = std::make_unique<Session>();
    struct soap* soap = &session->soap;

    Fuzz::answerWith(soap, data, size);
    isUpdateAvailableResponse available;
    isUpdateAvailable(soap, kEndpoint, "", "game", kPlatformName, 1.0f, available);

    Fuzz::answerWith(soap, data, size);
    getUpdateResponse package;
    if (getUpdate(soap, kEndpoint, "", 7, package, size) == 0 && package.size > 0) {
        // The bytes must really be there: ASan reports a read past them.
        volatile unsigned char last = package.bytes[package.size - 1];
        (void)last;
    }

    Fuzz::answerWith(soap, data, size);
    getNewsResponse news;
    getNews(soap, kEndpoint, "", "game", kPlatformName, 1.0f, news);

    Fuzz::answerWith(soap, data, size);
    setLogErrorResponse logged;
    setLogError(soap, kEndpoint, "", 7, 1.0f, "text", logged);
    return 0;
}
