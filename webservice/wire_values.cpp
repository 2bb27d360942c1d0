// Serialisers of the five value types of the update service, used by the
// generated request and response serialisers on both sides of the wire.
//
// They replace the library's own because the service is older than the
// library's present defaults: a text goes out as Latin-1 through character
// references, a float with "%G" and "INF" from the largest float on, no value
// carries attributes, a result is checked against the type it announces, and
// a package is decoded straight into one buffer instead of being held twice,
// and one sent from a file is read block by block as it goes out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "soapH.h"
#include "webservice/wire_progress.h"
#include "webservice/wire_text.h"

namespace {

// The library's markers for markup met while reading character data.
constexpr soap_wchar kTagStart = -2;     // "<"
constexpr soap_wchar kEndTagStart = -3;  // "</"

// An element read may announce its type with xsi:type; none means "as
// expected". Any other type than the expected one is refused, so that a
// service answering with something else fails the call instead of being
// misread.
bool announcedTypeIs(struct soap* soap, const char* expected) {
    return !*soap->type || !soap_match_att(soap, soap->type, expected);
}

int refuseType(struct soap* soap) {
    soap->error = SOAP_TYPE;
    return soap->error;
}

// <tag> without any attribute: requests carry neither xsi:type nor ids.
int beginPlainElement(struct soap* soap, const char* tag) {
    return soap_element_begin_out(soap, tag, 0, nullptr);
}

int writePlainElement(struct soap* soap, const char* tag, const char* text) {
    if (beginPlainElement(soap, tag) || soap_send(soap, text)) return soap->error;
    return soap_element_end_out(soap, tag);
}

// The character data of the current element as 8-bit text in the context's
// memory; null on failure (soap->error says why).
char* readText(struct soap* soap) {
    std::string text;
    if (!WebService::readLatin1Text(soap, text)) return nullptr;
    char* copy = static_cast<char*>(soap_malloc(soap, text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// xsd:float, xsd:int and xsd:boolean share one shape: a value read in place,
// left as it is when the element is nil or empty-tagged, filled later when it
// is a reference to an element elsewhere in the body.
template <typename T>
T* readScalar(struct soap* soap, const char* tag, T* value, const char* expectedType, int typeId,
              bool (*parse)(struct soap*, const char*, T*)) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!announcedTypeIs(soap, expectedType)) {
        refuseType(soap);
        return nullptr;
    }
    value = static_cast<T*>(soap_id_enter(soap, soap->id, value, typeId, sizeof(T), nullptr,
                                          nullptr, nullptr, nullptr));
    if (!value) return nullptr;
    if (*soap->href == '#') {
        value = static_cast<T*>(soap_id_forward(soap, soap->href, value, 0, typeId, typeId,
                                                sizeof(T), 0, nullptr, nullptr));
    } else if (soap->body && !soap->null) {
        const char* text = readText(soap);
        if (!text) return nullptr;
        if (!parse(soap, text, value)) {
            refuseType(soap);
            return nullptr;
        }
    }
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return value;
}

bool parseFloat(struct soap* soap, const char* text, float* value) {
    return soap_s2float(soap, text, value) == SOAP_OK;
}

bool parseInt(struct soap* soap, const char* text, int* value) {
    return soap_s2int(soap, text, value) == SOAP_OK;
}

bool parseBoolean(struct soap*, const char* text, bool* value) {
    std::string word(text);
    const auto first = word.find_first_not_of(" \t\r\n");
    const auto last = word.find_last_not_of(" \t\r\n");
    word = first == std::string::npos ? "" : word.substr(first, last - first + 1);
    if (word == "true" || word == "1") {
        *value = true;
        return true;
    }
    if (word == "false" || word == "0") {
        *value = false;
        return true;
    }
    return false;
}

// --- xsd:base64Binary -------------------------------------------------------

constexpr int base64Value(soap_wchar c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// base64Value for every byte, and kBlank for the XML white space that may
// separate the characters of a value.
constexpr signed char kBlank = -2;
struct Base64Table {
    signed char value[256];
    constexpr Base64Table() : value() {
        for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(base64Value(c));
        value[static_cast<unsigned char>(' ')] = kBlank;
        value[static_cast<unsigned char>('\t')] = kBlank;
        value[static_cast<unsigned char>('\r')] = kBlank;
        value[static_cast<unsigned char>('\n')] = kBlank;
    }
};
constexpr Base64Table kBase64Table;

bool isBase64TypeName(const char* type) {
    const char* colon = std::strrchr(type, ':');
    const char* local = colon ? colon + 1 : type;
    return !std::strcmp(local, "base64Binary") || !std::strcmp(local, "base64");
}

// The decoded bytes live in one malloc'd buffer that the context owns through
// its list of managed objects, so that it is released with the rest of the
// context's memory. Growing it with realloc keeps a single copy of the
// package in memory at any time (large blocks are remapped, not copied).
int releaseDecodedBytes(struct soap*, struct soap_clist* entry) {
    std::free(entry->ptr);
    return SOAP_OK;
}

class DecodeBuffer {
public:
    explicit DecodeBuffer(size_t capacity) : capacity_(capacity ? capacity : 1) {
        data_ = static_cast<unsigned char*>(std::malloc(capacity_));
    }
    ~DecodeBuffer() { std::free(data_); }

    bool ok() const { return data_ != nullptr; }
    size_t size() const { return size_; }

    // Room for `count` more bytes; false when memory is exhausted.
    bool reserve(size_t count) {
        if (capacity_ - size_ >= count) return true;
        const size_t larger = capacity_ * 2 > size_ + count ? capacity_ * 2 : size_ + count;
        auto* grown = static_cast<unsigned char*>(std::realloc(data_, larger));
        if (!grown) return false;
        data_ = grown;
        capacity_ = larger;
        return true;
    }

    // After reserve().
    void put(unsigned char byte) { data_[size_++] = byte; }

    // Hands the buffer to the context; false when the context cannot take it.
    bool handOver(struct soap* soap, WireBytes& target) {
        if (size_ < capacity_ && size_ > 0) {
            if (auto* shrunk = static_cast<unsigned char*>(std::realloc(data_, size_)))
                data_ = shrunk;
        }
        struct soap_clist* entry = soap_link(soap, SOAP_TYPE_WireBytes, -1, releaseDecodedBytes);
        if (!entry) return false;
        entry->ptr = data_;
        target.bytes = data_;
        target.size = size_;
        data_ = nullptr;
        return true;
    }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_;
};

// The decoded bytes handed to the call's PackageSink block by block: memory
// stays one block whatever the package's size. Same interface as
// DecodeBuffer; false from reserve when the sink refuses the bytes.
class SinkBuffer {
public:
    explicit SinkBuffer(WebService::PackageSink& sink)
        : sink_(sink), block_(new unsigned char[WebService::kPackageSinkBlock]) {}
    ~SinkBuffer() { delete[] block_; }
    SinkBuffer(const SinkBuffer&) = delete;
    SinkBuffer& operator=(const SinkBuffer&) = delete;

    bool ok() const { return true; }
    size_t size() const { return passed_ + filled_; }

    bool reserve(size_t count) {
        if (WebService::kPackageSinkBlock - filled_ >= count) return true;
        return flush();
    }

    void put(unsigned char byte) { block_[filled_++] = byte; }

    bool handOver(struct soap*, WireBytes& target) {
        if (!flush()) return false;
        target.bytes = nullptr;
        target.size = passed_;
        return true;
    }

private:
    bool flush() {
        if (filled_ == 0) return true;
        if (!sink_.take(block_, filled_)) return false;
        passed_ += filled_;
        filled_ = 0;
        return true;
    }

    WebService::PackageSink& sink_;
    unsigned char* block_;
    size_t filled_ = 0;
    size_t passed_ = 0;
};

// The base64 text holds at most the whole message, and decodes to three
// quarters of its length; a message of unknown length starts small and grows.
// The announced length is the peer's word: never more than the context will
// read (the client's calls refuse such an answer before it gets here).
size_t decodedSizeBound(const struct soap* soap) {
    ULONG64 announced = soap->length;
    if (soap->recv_maxlength && announced > soap->recv_maxlength) announced = soap->recv_maxlength;
    if (announced == 0 || announced > SIZE_MAX / 3) return 64 * 1024;
    return static_cast<size_t>(announced / 4 * 3 + 3);
}

// Tells the call's observer, if any, each time another step of the package
// has been decoded. Costs one comparison per group of four characters.
class ProgressTicker {
public:
    explicit ProgressTicker(const struct soap* soap)
        : progress_(WebService::currentReceiveProgress()),
          expected_(soap->length / 4 * 3),
          next_(WebService::kReceiveProgressStep) {}

    void decoded(size_t size) {
        if (progress_ == nullptr || size < next_) return;
        next_ = size + WebService::kReceiveProgressStep;
        progress_->onReceived(size, expected_);
    }

private:
    WebService::ReceiveProgress* const progress_;
    const uint64_t expected_;
    uint64_t next_;
};

// Groups of four base64 characters into three bytes.
template <typename Output>
class Base64Decoder {
public:
    explicit Base64Decoder(Output& out) : out_(out) {}

    bool atGroupStart() const { return count_ == 0; }

    // Four characters' values, 24 bits, at a group's start.
    bool addGroup(unsigned long bits) {
        if (!out_.reserve(3)) return false;
        out_.put((bits >> 16) & 0xFF);
        out_.put((bits >> 8) & 0xFF);
        out_.put(bits & 0xFF);
        return true;
    }

    bool add(int value) {
        group_ = (group_ << 6) | static_cast<unsigned long>(value);
        if (++count_ < 4) return true;
        count_ = 0;
        if (!out_.reserve(3)) return false;
        out_.put((group_ >> 16) & 0xFF);
        out_.put((group_ >> 8) & 0xFF);
        out_.put(group_ & 0xFF);
        group_ = 0;
        return true;
    }

    // A last group of two or three characters carries one or two bytes.
    bool finish() {
        if (count_ < 2) return true;
        if (!out_.reserve(2)) return false;
        if (count_ == 2) {
            out_.put((group_ >> 4) & 0xFF);
        } else {
            out_.put((group_ >> 10) & 0xFF);
            out_.put((group_ >> 2) & 0xFF);
        }
        return true;
    }

private:
    Output& out_;
    unsigned long group_ = 0;
    int count_ = 0;
};

// Decodes the run of base64 characters and blanks that the receive buffer
// holds, without a call per character: for these the library's reader would
// hand out each byte as it stands. Stops in front of anything else (markup,
// a reference, "=") and at the buffer's end, where the library's reader takes
// over. Only while the reader has no character pushed back and is outside a
// CDATA section. False when memory is exhausted.
template <typename Decoder>
bool decodeBufferedRun(struct soap* soap, Decoder& decoder) {
    if (soap->ahead || soap->cdata) return true;
    const unsigned char* const buffer = reinterpret_cast<const unsigned char*>(soap->buf);
    size_t at = soap->bufidx;
    bool ok = true;
    const signed char* const table = kBase64Table.value;
    for (; at < soap->buflen; ++at) {
        // Between line breaks the text is whole groups of four: those are
        // decoded a group at a time, most of the package's bytes.
        if (decoder.atGroupStart()) {
            for (; soap->buflen - at >= 4; at += 4) {
                const int a = table[buffer[at]], b = table[buffer[at + 1]],
                          c = table[buffer[at + 2]], d = table[buffer[at + 3]];
                if ((a | b | c | d) < 0) break;
                const unsigned long bits =
                    (static_cast<unsigned long>(a) << 18) | (static_cast<unsigned long>(b) << 12) |
                    (static_cast<unsigned long>(c) << 6) | static_cast<unsigned long>(d);
                if (!decoder.addGroup(bits)) {
                    soap->bufidx = at;
                    return false;
                }
            }
            if (at == soap->buflen) break;
        }
        const int value = table[buffer[at]];
        if (value == kBlank) continue;
        if (value < 0) break;
        if (!decoder.add(value)) {
            ok = false;
            break;
        }
    }
    soap->bufidx = at;
    return ok;
}

// Decodes the element's character data into `buffer`: every character
// outside the base64 alphabet (line breaks, blanks, anything else) is
// skipped, and "=" ends the data. Leaves the reader in front of the end tag.
template <typename Output>
bool decodeBase64Into(struct soap* soap, Output& buffer, WireBytes& target) {
    if (!buffer.ok()) {
        soap->error = SOAP_EOM;
        return false;
    }
    ProgressTicker ticker(soap);
    Base64Decoder<Output> decoder(buffer);
    bool ended = false;
    for (;;) {
        if (!ended && !decodeBufferedRun(soap, decoder)) {
            soap->error = SOAP_EOM;
            return false;
        }
        ticker.decoded(buffer.size());
        const soap_wchar c = soap_get(soap);
        if (c == EOF || c == kTagStart || c == kEndTagStart) {
            soap_unget(soap, c);
            break;
        }
        if (ended) continue;
        if (c == '=') {
            ended = true;
            continue;
        }
        const int value = base64Value(c);
        if (value >= 0 && !decoder.add(value)) {
            soap->error = SOAP_EOM;
            return false;
        }
    }
    if (!decoder.finish() || !buffer.handOver(soap, target)) {
        soap->error = SOAP_EOM;
        return false;
    }
    return true;
}

bool decodeBase64(struct soap* soap, WireBytes& target) {
    if (WebService::PackageSink* sink = WebService::currentPackageSink()) {
        SinkBuffer buffer(*sink);
        return decodeBase64Into(soap, buffer, target);
    }
    DecodeBuffer buffer(decodedSizeBound(soap));
    return decodeBase64Into(soap, buffer, target);
}

// Blocks of a multiple of three bytes encode to whole groups of four
// characters, so the blocks' base64 texts, one after the other, are the
// base64 text of the whole. The library's writer takes an int count: blocks
// also carry values beyond 2 GiB.
constexpr size_t kBase64Block = 3 * 16 * 1024;

int putBase64Blocks(struct soap* soap, const unsigned char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        const size_t block = size - done < kBase64Block ? size - done : kBase64Block;
        if (soap_putbase64(soap, bytes + done, static_cast<int>(block))) return soap->error;
        done += block;
    }
    return SOAP_OK;
}

// The first `size` bytes of `source`, one block in memory at a time. The
// library writes an answer twice, once only to count its length and once to
// send it: the count needs no bytes (base64's length follows from theirs), so
// only the sending pass reads the file, from its start. A file that ends
// early fails the answer, whose length has gone out already.
int putBase64FromFile(struct soap* soap, std::FILE* source, size_t size) {
    std::vector<unsigned char> block(size < kBase64Block ? size : kBase64Block);
    const bool counting = (soap->mode & SOAP_IO_LENGTH) != 0;
    if (!counting && std::fseek(source, 0, SEEK_SET) != 0) return soap->error = SOAP_EOF;
    for (size_t done = 0; done < size;) {
        const size_t wanted = size - done < block.size() ? size - done : block.size();
        if (!counting && std::fread(block.data(), 1, wanted, source) != wanted)
            return soap->error = SOAP_EOF;
        if (soap_putbase64(soap, block.data(), static_cast<int>(wanted))) return soap->error;
        done += wanted;
    }
    return SOAP_OK;
}

}  // namespace

// --- xsd:string --------------------------------------------------------------

void soap_default_xsd__string(struct soap*, char** a) { *a = nullptr; }

void soap_serialize_xsd__string(struct soap*, char* const*) {}

int soap_out_xsd__string(struct soap* soap, const char* tag, int, char* const* a, const char*) {
    if (beginPlainElement(soap, tag)) return soap->error;
    if (*a) {
        // The local service marks a context whose texts are UTF-8.
        const std::string escaped = WebService::escapeText(*a, (soap->mode & SOAP_C_UTFSTRING)
                                                                   ? WebService::TextBytes::Utf8
                                                                   : WebService::TextBytes::Latin1);
        if (soap_send_raw(soap, escaped.data(), escaped.size())) return soap->error;
    }
    return soap_element_end_out(soap, tag);
}

char** soap_in_xsd__string(struct soap* soap, const char* tag, char** a, const char*) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!announcedTypeIs(soap, "xsd:string")) {
        refuseType(soap);
        return nullptr;
    }
    a = static_cast<char**>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_xsd__string, sizeof(char*),
                                          nullptr, nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    if (*soap->href == '#') {
        a = static_cast<char**>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_xsd__string,
                                                SOAP_TYPE_xsd__string, sizeof(char*), 0, nullptr,
                                                nullptr));
    } else if (soap->null) {
        *a = nullptr;
    } else if (soap->body) {
        if (!(*a = readText(soap))) return nullptr;
    } else {
        *a = soap_strdup(soap, "");
    }
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

// --- xsd:float ---------------------------------------------------------------

void soap_default_xsd__float(struct soap*, float* a) { *a = 0; }

int soap_out_xsd__float(struct soap* soap, const char* tag, int, const float* a, const char*) {
    return writePlainElement(soap, tag, WebService::formatWireFloat(*a).c_str());
}

float* soap_in_xsd__float(struct soap* soap, const char* tag, float* a, const char*) {
    return readScalar<float>(soap, tag, a, "xsd:float", SOAP_TYPE_xsd__float, parseFloat);
}

// --- xsd:int -----------------------------------------------------------------

void soap_default_xsd__int(struct soap*, int* a) { *a = 0; }

int soap_out_xsd__int(struct soap* soap, const char* tag, int, const int* a, const char*) {
    return writePlainElement(soap, tag, std::to_string(*a).c_str());
}

int* soap_in_xsd__int(struct soap* soap, const char* tag, int* a, const char*) {
    return readScalar<int>(soap, tag, a, "xsd:int", SOAP_TYPE_xsd__int, parseInt);
}

// --- xsd:boolean -------------------------------------------------------------

void soap_default_xsd__boolean(struct soap*, bool* a) { *a = false; }

int soap_out_xsd__boolean(struct soap* soap, const char* tag, int, const bool* a, const char*) {
    return writePlainElement(soap, tag, *a ? "true" : "false");
}

bool* soap_in_xsd__boolean(struct soap* soap, const char* tag, bool* a, const char*) {
    return readScalar<bool>(soap, tag, a, "xsd:boolean", SOAP_TYPE_xsd__boolean, parseBoolean);
}

// --- xsd:base64Binary --------------------------------------------------------

void soap_default_xsd__base64Binary(struct soap*, struct WireBytes* a) {
    a->bytes = nullptr;
    a->size = 0;
    a->source = nullptr;
}

void soap_serialize_xsd__base64Binary(struct soap*, const struct WireBytes*) {}

int soap_out_xsd__base64Binary(struct soap* soap, const char* tag, int, const struct WireBytes* a,
                               const char*) {
    if (beginPlainElement(soap, tag)) return soap->error;
    const int written = a->source ? putBase64FromFile(soap, a->source, a->size)
                                  : putBase64Blocks(soap, a->bytes, a->size);
    if (written != SOAP_OK) return written;
    return soap_element_end_out(soap, tag);
}

struct WireBytes* soap_in_xsd__base64Binary(struct soap* soap, const char* tag, struct WireBytes* a,
                                            const char*) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (*soap->type && !isBase64TypeName(soap->type)) {
        refuseType(soap);
        return nullptr;
    }
    a = static_cast<WireBytes*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_xsd__base64Binary,
                                              sizeof(WireBytes), nullptr, nullptr, nullptr,
                                              nullptr));
    if (!a) return nullptr;
    if (*soap->href == '#') {
        a = static_cast<WireBytes*>(
            soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_xsd__base64Binary,
                            SOAP_TYPE_xsd__base64Binary, sizeof(WireBytes), 0, nullptr, nullptr));
    } else {
        soap_default_xsd__base64Binary(soap, a);
        if (soap->body && !soap->null && !decodeBase64(soap, *a)) return nullptr;
    }
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}
