// The namespace table of every SOAP context in the program. The library finds
// it by this global name when a context is initialised.
#include <stdsoap2.h>

#include "service_settings.h"

// Requests carry the second column; responses may also match the third, a
// pattern ("*" any run, "-" any character, case ignored), so SOAP 1.2
// envelopes and other years of XML Schema are read like SOAP 1.1. The
// service's own namespace must match exactly.
struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"kestrelon1", LAUNCHER_SERVICE_NAMESPACE, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
