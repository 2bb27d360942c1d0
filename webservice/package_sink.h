// Where getUpdate puts the package's bytes as they are decoded, for a caller
// that stores them on disk instead of holding the package in memory.
#pragma once

#include <cstddef>

namespace WebService {

class PackageSink {
public:
    virtual ~PackageSink() = default;

    // Called on the thread that called getUpdate, from inside that call,
    // with the next decoded bytes, in order, in blocks of at most
    // kPackageSinkBlock. False stops the call, which then fails; the sink
    // knows why. Must not call into the same session.
    virtual bool take(const unsigned char* bytes, size_t size) = 0;
};

constexpr size_t kPackageSinkBlock = 256 * 1024;

}  // namespace WebService
