// The in-memory form of an xsd:base64Binary value on the wire: bytes in the
// SOAP context's memory and their count. Declared here rather than by the
// generated code so that both the serialisers and their callers can name it.
#pragma once

#include <cstddef>

struct WireBytes {
    unsigned char* bytes;
    size_t size;
};
