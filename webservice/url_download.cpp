#include "webservice/url_download.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "webservice/time_limits.h"

namespace WebService {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects a CDN may need (a bucket name to a region, http to https), and
// no loop can keep us for long.
constexpr long kMaxRedirects = 5;

struct Transfer {
    UrlDownloadSink& sink;
    uint64_t resumeFrom;
    uint64_t total;
    uint64_t expected = 0;  // bytes of the body still allowed
    uint64_t received = 0;
    bool started = false;
    bool tooLong = false;
    bool sinkStopped = false;
    bool wrongRange = false;
    long status = 0;
    uint64_t rangeStart = UINT64_MAX;  // from Content-Range, when one came
};

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body's first bytes tell the sink where they go: a 206 continues the
// partial file, a 200 replaces it.
bool startBody(Transfer& transfer, CURL* curl) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    const bool resumed = transfer.status == 206 && transfer.resumeFrom > 0;
    // A part that does not begin where ours ends would be stored in the
    // wrong place.
    if (transfer.status == 206 && transfer.rangeStart != transfer.resumeFrom) {
        transfer.wrongRange = true;
        return false;
    }
    const uint64_t offset = resumed ? transfer.resumeFrom : 0;
    transfer.expected = transfer.total - offset;
    transfer.started = true;
    if (!transfer.sink.start(offset)) {
        transfer.sinkStopped = true;
        return false;
    }
    return true;
}

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (bytes == 0) return 0;
    if (transfer.received + bytes > transfer.expected) {
        transfer.tooLong = true;
        return 0;
    }
    if (!transfer.sink.write(data, bytes)) {
        transfer.sinkStopped = true;
        return 0;
    }
    transfer.received += bytes;
    return bytes;
}

struct BodyStart {
    Transfer* transfer;
    CURL* curl;
};

// Called for the first body bytes only; wraps receiveBody so that the sink
// learns the offset before any byte arrives.
size_t receiveFirst(char* data, size_t size, size_t count, void* user) {
    auto& start = *static_cast<BodyStart*>(user);
    Transfer& transfer = *start.transfer;
    if (!transfer.started) {
        long status = 0;
        curl_easy_getinfo(start.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206) return size * count;  // an error page: dropped
        if (!startBody(transfer, start.curl)) return 0;
    }
    return receiveBody(data, size, count, &transfer);
}

// Notes where a 206's part begins ("Content-Range: bytes 100-199/200"). The
// status line of every answer (a redirect's too) starts the record afresh.
size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) transfer.rangeStart = UINT64_MAX;
    static const char kContentRange[] = "content-range: bytes ";
    if (line.size() > sizeof kContentRange) {
        std::string head = line.substr(0, sizeof kContentRange - 1);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == kContentRange) {
            const char* digits = line.c_str() + sizeof kContentRange - 1;
            char* end = nullptr;
            errno = 0;
            const unsigned long long start = std::strtoull(digits, &end, 10);
            if (end != digits && *end == '-' && errno == 0) transfer.rangeStart = start;
        }
    }
    return bytes;
}

// The same trust as the SOAP session: OpenSSL's own default locations, or
// what SSL_CERT_FILE and SSL_CERT_DIR name.
void trustLikeTheSession(CURL* curl) {
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    curl_easy_setopt(curl, CURLOPT_CAINFO, file ? file : X509_get_default_cert_file());
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir ? dir : X509_get_default_cert_dir());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Watches the transfer once a second or so: nothing for the silence limit,
// or too little in a stretch of the trickle window, ends it.
struct Watch {
    TimeLimits limits;
    Clock::time_point lastByte = Clock::now();
    Clock::time_point windowStart = Clock::now();
    curl_off_t lastTotal = 0;
    curl_off_t windowBytes = 0;
};

int watchProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto& watch = *static_cast<Watch*>(user);
    const auto now = Clock::now();
    if (downloaded > watch.lastTotal) {
        watch.windowBytes += downloaded - watch.lastTotal;
        watch.lastTotal = downloaded;
        watch.lastByte = now;
    }
    if (now - watch.lastByte >= watch.limits.silence) return 1;
    if (now - watch.windowStart >= watch.limits.lowSpeedWindow) {
        if (watch.windowBytes < static_cast<curl_off_t>(watch.limits.lowSpeedBytes)) return 1;
        watch.windowStart = now;
        watch.windowBytes = 0;
    }
    return 0;
}

void setTimeLimits(CURL* curl, Watch& watch) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(watch.limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
}

UrlDownloadResult resultOf(CURLcode code, const Transfer& transfer) {
    if (transfer.sinkStopped) return UrlDownloadResult::SinkStopped;
    if (transfer.wrongRange) return UrlDownloadResult::HttpError;
    if (transfer.tooLong) return UrlDownloadResult::TooLong;
    if (transfer.status != 0 && transfer.status != 200 && transfer.status != 206)
        return UrlDownloadResult::HttpError;
    if (code != CURLE_OK) return UrlDownloadResult::ConnectFailed;
    if (!transfer.started) {
        // A 200 or 206 with an empty body: an empty package is complete.
        return transfer.total == transfer.resumeFrom || transfer.total == 0
                   ? UrlDownloadResult::Complete
                   : UrlDownloadResult::Short;
    }
    return transfer.received == transfer.expected ? UrlDownloadResult::Complete
                                                  : UrlDownloadResult::Short;
}

}  // namespace

bool isDownloadableUrl(const std::string& url) {
    const bool http = url.rfind("http://", 0) == 0;
    const bool https = url.rfind("https://", 0) == 0;
    if (!http && !https) return false;
    const size_t hostStart = http ? 7 : 8;
    if (url.size() <= hostStart || url[hostStart] == '/') return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

UrlDownloadResult downloadUrl(const std::string& url, uint64_t resumeFrom, uint64_t total,
                              UrlDownloadSink& sink, long& httpStatus) {
    httpStatus = 0;
    if (!isDownloadableUrl(url)) return UrlDownloadResult::NotAllowed;
    if (resumeFrom >= total) resumeFrom = 0;
    initialiseCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return UrlDownloadResult::ConnectFailed;

    Transfer transfer{sink, resumeFrom, total};
    BodyStart start{&transfer, curl};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
    // A package is stored as it was published: no content decoding.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(total));
    // A Range header of our own rather than curl's resume: a server that
    // ignores it then simply sends the whole package, which replaces the part.
    const std::string range = std::to_string(resumeFrom) + "-";
    if (resumeFrom > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveFirst);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &start);
    trustLikeTheSession(curl);
    Watch watch{timeLimits()};
    setTimeLimits(curl, watch);

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    // Announced beyond the package: curl refuses before the body.
    const bool announcedTooMuch = code == CURLE_FILESIZE_EXCEEDED;
    curl_easy_cleanup(curl);
    httpStatus = transfer.status;
    if (announcedTooMuch) return UrlDownloadResult::TooLong;
    return resultOf(code, transfer);
}

}  // namespace WebService
