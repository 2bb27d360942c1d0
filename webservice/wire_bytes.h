// The in-memory form of an xsd:base64Binary value on the wire: bytes in the
// SOAP context's memory and their count. Declared here rather than by the
// generated code so that both the serialisers and their callers can name it.
#pragma once

#include <cstddef>
#include <cstdio>

struct WireBytes {
    unsigned char* bytes;
    size_t size;
    // Sending only: when set, the `size` bytes are read from this file's
    // start as they go out, instead of from `bytes`, so that an answer of
    // any size costs no more memory than one block. Whoever sets it closes
    // it once the answer has been sent. Received values leave it null.
    std::FILE* source = nullptr;
};
