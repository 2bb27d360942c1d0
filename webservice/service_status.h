// What the service's call operations return. Callers test for kServiceOk and
// nothing else: every other value is the SOAP library's own error code
// (transport, TLS, HTTP, XML, fault, type or memory), passed through
// unchanged so that a log or a test can tell them apart.
#pragma once

namespace WebService {

enum ServiceStatus : int {
    kServiceOk = 0,  // the whole exchange succeeded; the response holds the answer
};

}  // namespace WebService
