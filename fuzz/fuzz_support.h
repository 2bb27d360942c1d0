// What every fuzz target shares: a private scratch folder as the current
// folder (the code under test works with relative paths), removed at exit, and
// no pauses between posted messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct soap;

namespace Fuzz {

// Creates the scratch folder, enters it and turns the product's pauses off.
// Call once, from LLVMFuzzerInitialize.
void enterScratchFolder();

// For targets that make service sessions: the TLS library set up once, as
// the launcher does, and no session preparing a TLS context of its own,
// which nothing here needs. Call once, from LLVMFuzzerInitialize.
void useSessionsWithoutTls();

// The scratch folder's absolute path.
const std::string& scratchFolder();

// Writes `size` bytes to `path` (relative to the current folder), replacing
// the file. Aborts when that fails: a fuzz run on a broken scratch folder
// finds nothing.
void writeFileOrDie(const std::string& path, const unsigned char* data, size_t size);

// Makes every call on `soap` fail at its connect step: the code under test
// may report to the service, but no connection is ever attempted.
void refuseConnections(struct soap* soap);

// Makes the next call on `soap` "connect" to nothing, send into nothing and
// receive `size` bytes of `data` (then the end of the stream) as the
// service's whole HTTP answer. `data` must outlive the call.
void answerWith(struct soap* soap, const uint8_t* data, size_t size);

}  // namespace Fuzz
