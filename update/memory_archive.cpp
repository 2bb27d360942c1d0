/*
 * Lets minizip read a zip archive held in a std::string. openArchiveInMemory fills minizip's
 * 64-bit file-function table with callbacks that work on a Stream, a read cursor over the caller's
 * bytes. Each open allocates a Stream, and closeStream frees it. The string must outlive the
 * returned unzFile, since every Stream points at it. Only reading is supported.
 */
#include "update/memory_archive.h"

#include <cstring>

namespace Update {

namespace {

struct Stream {
    const std::string* bytes;
    ZPOS64_T position;
};

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int mode) {
    // Any mode other than plain read yields null, which minizip treats as a failed open.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new Stream{static_cast<const std::string*>(opaque), 0};
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    Stream& s = *static_cast<Stream*>(stream);
    const ZPOS64_T total = s.bytes->size();
    if (s.position >= total) return 0;
    const ZPOS64_T left = total - s.position;
    // For example, with 100 bytes, position 90 and a request for 32, ten bytes are copied and the
    // position becomes 100. The next read returns 0, which is end of data.
    const uLong count = left < size ? static_cast<uLong>(left) : size;
    std::memcpy(buffer, s.bytes->data() + s.position, count);
    s.position += count;
    return count;
}

// Writing copies nothing and returns 0.
uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) {
    return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Stream& s = *static_cast<Stream*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s.position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s.bytes->size(); break;
        default: return -1;
    }
    // Beyond the end is refused; offsets are unsigned, so no seek goes back.
    if (base > s.bytes->size() || offset > s.bytes->size() - base) return -1;
    // A seek from the end with offset 0 lands exactly at size, which the check above allows.
    s.position = base + offset;
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf stream) {
    delete static_cast<Stream*>(stream);
    return 0;
}

// No stream error is ever reported. Failures show up only through the return values of read and
// seek.
int ZCALLBACK streamError(voidpf, voidpf) { return 0; }

}  // namespace

unzFile openArchiveInMemory(const std::string& bytes) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = streamError;
    // The cast only fits the void pointer slot. openStream reads the string through a const
    // pointer.
    functions.opaque = const_cast<std::string*>(&bytes);
    // minizip keeps its own copy of `functions`; the name is only passed on
    // to openStream, which does not need it.
    return unzOpen2_64("package", &functions);
}

}  // namespace Update
