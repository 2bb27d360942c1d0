#include "update/package_file.h"

#include <cstring>
#include <memory>

#include "update/signature.h"

namespace Update {

namespace {

// minizip reads headers a few bytes at a time: those reads are served from
// a buffer of this size, larger ones go straight to the file.
constexpr size_t kStreamBuffer = 64 * 1024;

// One minizip stream: the shared file, this handle's own position and the
// bytes it read ahead.
struct Stream {
    explicit Stream(const Platform::FileReader* reader) : file(reader) {}

    const Platform::FileReader* file;
    ZPOS64_T position = 0;
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[kStreamBuffer]};
    ZPOS64_T bufferStart = 0;
    size_t buffered = 0;
};

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new Stream(static_cast<const Platform::FileReader*>(opaque));
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    Stream& s = *static_cast<Stream*>(stream);
    if (size >= kStreamBuffer) {
        const long long got = s.file->readAt(s.position, buffer, size);
        if (got <= 0) return 0;
        s.position += static_cast<ZPOS64_T>(got);
        return static_cast<uLong>(got);
    }
    if (s.position < s.bufferStart || s.position + size > s.bufferStart + s.buffered) {
        const long long got = s.file->readAt(s.position, s.buffer.get(), kStreamBuffer);
        s.bufferStart = s.position;
        s.buffered = got > 0 ? static_cast<size_t>(got) : 0;
    }
    const size_t offset = static_cast<size_t>(s.position - s.bufferStart);
    const size_t available = s.buffered > offset ? s.buffered - offset : 0;
    const size_t count = available < size ? available : size;
    std::memcpy(buffer, s.buffer.get() + offset, count);
    s.position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) {
    return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Stream& s = *static_cast<Stream*>(stream);
    const ZPOS64_T size = s.file->size();
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s.position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = size; break;
        default: return -1;
    }
    // Beyond the end is refused; offsets are unsigned, so no seek goes back.
    if (base > size || offset > size - base) return -1;
    s.position = base + offset;
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf stream) {
    delete static_cast<Stream*>(stream);
    return 0;
}

int ZCALLBACK streamError(voidpf, voidpf) { return 0; }

}  // namespace

bool PackageFile::open(const std::string& path) { return file_.open(path); }

void PackageFile::close() { file_.close(); }

std::string PackageFile::sha256Hex() const {
    Sha256 digest;
    constexpr size_t kBlock = 256 * 1024;
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    uint64_t offset = 0;
    for (;;) {
        const long long got = file_.readAt(offset, block.get(), kBlock);
        if (got < 0) return {};
        if (got == 0) break;
        digest.add(block.get(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    return digest.hex();
}

unzFile PackageFile::openArchive() const {
    if (!file_.isOpen()) return nullptr;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = streamError;
    functions.opaque = const_cast<Platform::FileReader*>(&file_);
    // minizip keeps its own copy of `functions`; the name is only passed on
    // to openStream, which does not need it.
    return unzOpen2_64("package", &functions);
}

}  // namespace Update
