// Puts a session's time limits on its SOAP context: the library's own
// connect, receive and send time-outs, and a watch in the receive path that
// fails a transfer arriving too slowly. It sits below every reader of the
// answer, so it holds for every call whatever reads the bytes. Internal to
// the service client.
#pragma once

#include "webservice/time_limits.h"

struct soap;

namespace WebService {

// Call once, right after the context is initialised and before its first
// call. The watch lives in the context and ends with it (soap_done).
// False when the watch could not be attached (out of memory); the library's
// time-outs are set either way.
bool watchTransfers(struct soap* soap, const TimeLimits& limits);

}  // namespace WebService
