// Fetching a package from a plain web server or a CDN with HTTP GET, resuming
// a partial download with a Range request.
//
// Only http and https are followed, redirects included (at most a few hops).
// https trusts what the service session trusts: OpenSSL's default locations,
// SSL_CERT_FILE and SSL_CERT_DIR honoured, the server's name checked. Proxies
// come from the environment (http_proxy, https_proxy, no_proxy), as for any
// command-line client.
//
// Called on a task thread; each call stands alone and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace WebService {

// Where the bytes go. The download calls start() once, when the server's
// answer shows where its body begins, then write() for each stretch of it.
class UrlDownloadSink {
public:
    virtual ~UrlDownloadSink() = default;

    // `offset` is the resume offset that was asked for when the server
    // honoured the Range request, and 0 when it sends the whole package
    // (the sink then starts over). False stops the download.
    virtual bool start(uint64_t offset) = 0;

    // The next `size` bytes of the body. False stops the download.
    virtual bool write(const char* data, size_t size) = 0;
};

enum class UrlDownloadResult {
    Complete,       // the server sent the whole body, `total` bytes in all
    TooLong,        // the server sent or announced more than `total` bytes
    Short,          // the body ended before `total` bytes
    HttpError,      // an HTTP status other than 200 or 206 (404, 500, ...)
    ConnectFailed,  // no connection, TLS refused, a time limit, a cut-off
    NotAllowed,     // the URL is not http or https
    SinkStopped,    // start() or write() said stop (a full disk, ...)
};

// Asks `url` for the package from `resumeFrom` on (0: all of it) and hands
// the body to `sink`. `total` is the package's announced size: no more than
// that is ever accepted. `httpStatus` receives the server's last status
// (0 when none arrived).
UrlDownloadResult downloadUrl(const std::string& url, uint64_t resumeFrom, uint64_t total,
                              UrlDownloadSink& sink, long& httpStatus);

// Whether `url` is one that downloadUrl may fetch: http:// or https://
// followed by a host, with no control characters or spaces.
bool isDownloadableUrl(const std::string& url);

}  // namespace WebService
