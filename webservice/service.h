// The update service's four operations, client side.
//
// Each call blocks its thread until the exchange is over and returns 0 when
// the whole exchange succeeded, otherwise the SOAP library's error code (see
// webservice/service_status.h for the names callers may use). The connection
// is closed at the end of every call. A null endpoint means the built-in
// default endpoint, a null action the empty action.
//
// Texts are Latin-1 bytes both ways: a text is sent up to its first NUL byte,
// and a character of an answer beyond U+00FF arrives as "?". Result texts are
// copied into the response record; package bytes stay in the context's
// memory (see getUpdateResponse). The record is reset to its default before
// the answer is read, so after a failure it holds the default or what was
// read so far; callers look only at the status.
//
// Any thread may call, each with a context of its own (one call at a time per
// context). Session::initialiseTls() must have run before the first call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "webservice/package_sink.h"
#include "webservice/receive_progress.h"

struct soap;

namespace WebService {

struct isUpdateAvailableResponse {
    std::string result;  // the update information; empty: no update
};

struct getNewsResponse {
    std::string result;  // an HTML fragment; empty: no news
};

// The package bytes, decoded straight into memory owned by the SOAP context:
// valid until the context's memory is freed (at the latest when the session
// ends). The package exists once in memory. With a PackageSink the bytes go
// to the sink instead: `bytes` stays null and `size` counts what it took.
struct getUpdateResponse {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

struct setLogErrorResponse {
    bool result = false;
};

int isUpdateAvailable(struct soap* soap, const char* endpoint, const char* action,
                      std::string String_1, std::string String_2, float Float_3,
                      isUpdateAvailableResponse& response);

// `packageSize`: the size that the update information announced for this
// package. The answer may take at most packageAnswerBound(packageSize) bytes;
// a longer one, or one announcing a greater length, fails the call before
// anything of its size is allocated. `progress`, when given, hears how far
// the package has arrived while the call runs (see ReceiveProgress); the
// call does not keep it. `sink`, when given, takes the package's bytes as
// they arrive, and nothing of the package is held in memory.
int getUpdate(struct soap* soap, const char* endpoint, const char* action, int Integer_1,
              getUpdateResponse& response, uint64_t packageSize,
              ReceiveProgress* progress = nullptr, PackageSink* sink = nullptr);

int getNews(struct soap* soap, const char* endpoint, const char* action, std::string String_1,
            std::string String_2, float Float_3, getNewsResponse& response);

int setLogError(struct soap* soap, const char* endpoint, const char* action, int Integer_1,
                float Float_2, std::string String_3, setLogErrorResponse& response);

// How many bytes an answer may take, HTTP head included, before the call
// gives up on it as broken: the service decides what we allocate for its
// answers, so a broken or hostile one must not be able to claim gigabytes.
//
// Every answer but a package: the update information lists each file of an
// update in about a hundred bytes, so 8 MiB leaves room for some 80,000
// files; news and error-log acknowledgements are far smaller still.
constexpr uint64_t kAnswerBound = 8 * 1024 * 1024;

// A package answer: the package's base64 text, with room for a CR LF after
// every 64 characters (base64 written in lines is read too, and 64 is the
// shortest line length in common use: PEM's; mail's is 76), plus
// kEnvelopeAllowance for the HTTP head and the envelope around it.
uint64_t packageAnswerBound(uint64_t packageSize);
constexpr uint64_t kEnvelopeAllowance = 64 * 1024;

// The platform name sent with every availability check and news request.
extern const char* const kPlatformName;  // "Windows": the service knows no other

}  // namespace WebService
