// Shared pieces of the service client's tests: the one-time TLS set-up that
// the launcher does at start-up, and SOAP answers as a service would write
// them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service_settings.h"
#include "webservice/session.h"

class ServiceEnvironment : public testing::Environment {
public:
    void SetUp() override { WebService::Session::initialiseTls(); }
};

// Registered once per test program, before main runs the tests.
inline testing::Environment* const serviceEnvironment =
    testing::AddGlobalTestEnvironment(new ServiceEnvironment);

constexpr const char* kSoap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12Envelope = "http://www.w3.org/2003/05/soap-envelope";

// A response envelope whose body holds `body`; the prefix "ns1" is bound to
// `serviceNamespace`, "xsi" and "xsd" to XML Schema of 2001.
inline std::string soapAnswer(
    const std::string& body, const std::string& serviceNamespace = LAUNCHER_SERVICE_NAMESPACE,
    const std::string& envelopeNamespace = kSoap11Envelope,
    const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") {
    return declaration + "<env:Envelope xmlns:env=\"" + envelopeNamespace +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"" +
           serviceNamespace + "\"><env:Body>" + body + "</env:Body></env:Envelope>";
}

// Sessions are large and live on the heap, as in the launcher.
inline std::unique_ptr<WebService::Session> newSession() {
    return std::make_unique<WebService::Session>();
}
