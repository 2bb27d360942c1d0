// The four call operations of the update service. Each one is a single
// exchange over a fresh connection: count the request, send it, read the
// answer, close.
#include "webservice/service.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service_settings.h"
#include "soapH.h"
#include "webservice/wire_progress.h"

namespace WebService {

const char* const kPlatformName = "Windows";

namespace {

// --- HTTP request head ---------------------------------------------------

using HeaderWriter = int (*)(struct soap*, const char*, const char*);

// The library's own header writer, found in the first context we adjust.
// Every context starts with the same one.
std::atomic<HeaderWriter> libraryHeaderWriter{nullptr};

// The service expects the head of the original client: the host followed by
// its port whenever the port is not 80 (the library leaves out 443 for
// https), and no Accept-Encoding (the library offers compression, which the
// service was never asked to speak). Everything else is the library's.
int writeHeader(struct soap* soap, const char* key, const char* value) {
    const HeaderWriter write = libraryHeaderWriter.load();
    if (key && !std::strcmp(key, "Accept-Encoding")) return SOAP_OK;
    if (key && value && !std::strcmp(key, "Host") && soap->port != 80) {
        const std::string suffix = ":" + std::to_string(soap->port);
        const std::string host(value);
        const bool hasPort = host.size() > suffix.size() &&
                             host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!hasPort) return write(soap, key, (host + suffix).c_str());
    }
    return write(soap, key, value);
}

void useOurHeaderWriter(struct soap* soap) {
    if (soap->fposthdr == writeHeader) return;
    HeaderWriter expected = nullptr;
    libraryHeaderWriter.compare_exchange_strong(expected, soap->fposthdr);
    soap->fposthdr = writeHeader;
}

// --- HTTP answer head ------------------------------------------------------

using HeaderParser = int (*)(struct soap*, const char*, const char*);

// The library's own parser of the answer's head lines, found as above.
std::atomic<HeaderParser> libraryHeaderParser{nullptr};

// Whether the status line of the answer being read (the library keeps it
// while it reads the head's other lines) says anything but success.
bool isErrorAnswer(const struct soap* soap) {
    const char* space = std::strchr(soap->msgbuf, ' ');
    if (space == nullptr) return true;
    const unsigned long status = std::strtoul(space + 1, nullptr, 10);
    return status < 200 || status > 299;
}

// The library believes the length an answer's head announces: it reads the
// body of an HTTP error into one buffer of that size while it still parses
// the head, and the base64 reader sizes its buffer by it. So a length beyond
// the call's bound ends the answer at the head line that announces it, and an
// error page, which only tells why the call failed, may announce no more
// than kEnvelopeAllowance.
int parseHeader(struct soap* soap, const char* key, const char* value) {
    if (key && value && !soap_tag_cmp(key, "Content-Length") && soap->recv_maxlength) {
        const char* digits = value;
        while (*digits == ' ' || *digits == '\t') ++digits;
        errno = 0;
        char* end = nullptr;
        const unsigned long long announced = std::strtoull(digits, &end, 10);
        uint64_t bound = soap->recv_maxlength;
        if (isErrorAnswer(soap) && bound > kEnvelopeAllowance) bound = kEnvelopeAllowance;
        if (*digits == '-' || errno == ERANGE || announced > bound) return SOAP_LENGTH;
    }
    return libraryHeaderParser.load()(soap, key, value);
}

void useOurHeaderParser(struct soap* soap) {
    if (soap->fparsehdr == parseHeader) return;
    HeaderParser expected = nullptr;
    libraryHeaderParser.compare_exchange_strong(expected, soap->fparsehdr);
    soap->fparsehdr = parseHeader;
}

// --- One exchange ----------------------------------------------------------

// The generated pieces of one operation.
template <typename Request, typename Response>
struct Operation {
    const char* requestTag;
    const char* responseTag;
    void (*serialize)(struct soap*, const Request*);
    int (*put)(struct soap*, const Request*, const char*, const char*);
    void (*reset)(struct soap*, Response*);
    Response* (*get)(struct soap*, Response*, const char*, const char*);
};

// Envelope, body and request element, and nothing after the closing
// envelope tag: the library's envelope end would add a line break that the
// service's layout does not have.
template <typename Request, typename Response>
int writeRequest(struct soap* soap, const Operation<Request, Response>& op,
                 const Request& request) {
    if (soap_envelope_begin_out(soap) || soap_body_begin_out(soap) ||
        op.put(soap, &request, op.requestTag, "") || soap_body_end_out(soap) ||
        soap_element_end_out(soap, "SOAP-ENV:Envelope"))
        return soap->error;
    soap->part = SOAP_END_ENVELOPE;
    return SOAP_OK;
}

// Steps 1 to 3: literal style, a fresh message, and its length counted
// before anything is sent (the context neither buffers nor chunks).
template <typename Request, typename Response>
int prepareRequest(struct soap* soap, const Operation<Request, Response>& op,
                   const Request& request) {
    soap->encodingStyle = nullptr;
    soap_begin(soap);
    // The reset restores the default (SOAP encoding): literal again.
    soap->encodingStyle = nullptr;
    op.serialize(soap, &request);
    if (soap_begin_count(soap)) return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) && writeRequest(soap, op, request)) return soap->error;
    return soap_end_count(soap);
}

// Step 4: connect (TLS for https), head, then the request a second time.
template <typename Request, typename Response>
int sendRequest(struct soap* soap, const char* endpoint, const char* action,
                const Operation<Request, Response>& op, const Request& request) {
    useOurHeaderWriter(soap);
    useOurHeaderParser(soap);
    if (soap_connect(soap, endpoint, action) || writeRequest(soap, op, request) ||
        soap_end_send(soap))
        return soap->error;
    return SOAP_OK;
}

// Steps 6 to 8: head, envelope, optional header, body, response element (or
// a Fault in its place), the ends, and the end of the message.
template <typename Request, typename Response>
int readResponse(struct soap* soap, const Operation<Request, Response>& op, Response& response) {
    if (soap_begin_recv(soap)) return soap->error;
    if (soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
        return soap->error;
    op.get(soap, &response, op.responseTag, nullptr);
    if (soap->error) {
        // Whatever stands in the response element's place is read as a
        // Fault; the call fails either way.
        return soap_recv_fault(soap, 0);
    }
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap->error;
    return SOAP_OK;
}

// For an empty endpoint the library would write the request to the standard
// output and wait for the answer on the standard input, with no time limit:
// only web addresses are called.
bool startsWithIgnoringCase(const char* text, const char* lowerPrefix) {
    for (; *lowerPrefix != '\0'; ++text, ++lowerPrefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != *lowerPrefix) return false;
    return true;
}

bool isWebAddress(const char* endpoint) {
    return startsWithIgnoringCase(endpoint, "http://") ||
           startsWithIgnoringCase(endpoint, "https://");
}

template <typename Request, typename Response>
int exchange(struct soap* soap, const char* endpoint, const char* action,
             const Operation<Request, Response>& op, const Request& request, Response& response,
             uint64_t answerBound) {
    soap->recv_maxlength = answerBound;
    if (!endpoint) endpoint = LAUNCHER_DEFAULT_ENDPOINT;
    // A null action would leave out the SOAPAction header altogether.
    if (!action) action = "";
    int status =
        isWebAddress(endpoint) ? prepareRequest(soap, op, request) : (soap->error = SOAP_TCP_ERROR);
    if (status == SOAP_OK) status = sendRequest(soap, endpoint, action, op, request);
    // Step 5: the response record starts from its default, also on failure.
    op.reset(soap, &response);
    if (status == SOAP_OK) status = readResponse(soap, op, response);
    // The connection never outlives the call, whatever happened.
    soap_closesock(soap);
    return status;
}

const Operation<struct kestrelon1__isUpdateAvailable, kestrelon1__isUpdateAvailableResponse>
    kIsUpdateAvailable{"kestrelon1:isUpdateAvailable",
                       "kestrelon1:isUpdateAvailableResponse",
                       soap_serialize_kestrelon1__isUpdateAvailable,
                       soap_put_kestrelon1__isUpdateAvailable,
                       soap_default_kestrelon1__isUpdateAvailableResponse,
                       soap_get_kestrelon1__isUpdateAvailableResponse};

const Operation<struct kestrelon1__getUpdate, kestrelon1__getUpdateResponse> kGetUpdate{
    "kestrelon1:getUpdate",
    "kestrelon1:getUpdateResponse",
    soap_serialize_kestrelon1__getUpdate,
    soap_put_kestrelon1__getUpdate,
    soap_default_kestrelon1__getUpdateResponse,
    soap_get_kestrelon1__getUpdateResponse};

const Operation<struct kestrelon1__getNews, kestrelon1__getNewsResponse> kGetNews{
    "kestrelon1:getNews",
    "kestrelon1:getNewsResponse",
    soap_serialize_kestrelon1__getNews,
    soap_put_kestrelon1__getNews,
    soap_default_kestrelon1__getNewsResponse,
    soap_get_kestrelon1__getNewsResponse};

const Operation<struct kestrelon1__setLogError, kestrelon1__setLogErrorResponse> kSetLogError{
    "kestrelon1:setLogError",
    "kestrelon1:setLogErrorResponse",
    soap_serialize_kestrelon1__setLogError,
    soap_put_kestrelon1__setLogError,
    soap_default_kestrelon1__setLogErrorResponse,
    soap_get_kestrelon1__setLogErrorResponse};

// The library's records hold mutable pointers; the texts are only read.
char* wireText(const std::string& text) { return const_cast<char*>(text.c_str()); }

// A text result may be absent (nil, or never read): callers get an empty text.
std::string resultText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

int isUpdateAvailable(struct soap* soap, const char* endpoint, const char* action,
                      std::string String_1, std::string String_2, float Float_3,
                      isUpdateAvailableResponse& response) {
    struct kestrelon1__isUpdateAvailable request;
    request.String_USCORE1 = wireText(String_1);
    request.String_USCORE2 = wireText(String_2);
    request.Float_USCORE3 = Float_3;
    kestrelon1__isUpdateAvailableResponse wire;
    const int status =
        exchange(soap, endpoint, action, kIsUpdateAvailable, request, wire, kAnswerBound);
    response.result = resultText(wire._result);
    return status;
}

uint64_t packageAnswerBound(uint64_t packageSize) {
    const uint64_t base64 = (packageSize + 2) / 3 * 4;
    const uint64_t lineBreaks = (base64 + 63) / 64 * 2;
    return base64 + lineBreaks + kEnvelopeAllowance;
}

int getUpdate(struct soap* soap, const char* endpoint, const char* action, int Integer_1,
              getUpdateResponse& response, uint64_t packageSize, ReceiveProgress* progress,
              PackageSink* sink) {
    struct kestrelon1__getUpdate request;
    request.Integer_USCORE1 = Integer_1;
    kestrelon1__getUpdateResponse wire;
    const ReceiveProgressScope observed(progress);
    const PackageSinkScope stored(sink);
    const int status = exchange(soap, endpoint, action, kGetUpdate, request, wire,
                                packageAnswerBound(packageSize));
    response.bytes = wire._result.bytes;
    response.size = wire._result.size;
    return status;
}

int getNews(struct soap* soap, const char* endpoint, const char* action, std::string String_1,
            std::string String_2, float Float_3, getNewsResponse& response) {
    struct kestrelon1__getNews request;
    request.String_USCORE1 = wireText(String_1);
    request.String_USCORE2 = wireText(String_2);
    request.Float_USCORE3 = Float_3;
    kestrelon1__getNewsResponse wire;
    const int status = exchange(soap, endpoint, action, kGetNews, request, wire, kAnswerBound);
    response.result = resultText(wire._result);
    return status;
}

int setLogError(struct soap* soap, const char* endpoint, const char* action, int Integer_1,
                float Float_2, std::string String_3, setLogErrorResponse& response) {
    struct kestrelon1__setLogError request;
    request.Integer_USCORE1 = Integer_1;
    request.Float_USCORE2 = Float_2;
    request.String_USCORE3 = wireText(String_3);
    kestrelon1__setLogErrorResponse wire;
    const int status = exchange(soap, endpoint, action, kSetLogError, request, wire, kAnswerBound);
    response.result = wire._result;
    return status;
}

}  // namespace WebService
