// https: the session trusts what OpenSSL's default locations trust (here a
// test CA made for the run and named by SSL_CERT_FILE) and nothing else, and
// only for the host the certificate names.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "webservice/local_service.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"

namespace {

using namespace WebService;

// Keys and certificates are made afresh for each run, never stored.
class TestCertificates {
public:
    TestCertificates() {
        char pattern[] = "/tmp/launcher-tls-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        ready_ = makeAuthority("trusted") && makeAuthority("stranger") &&
                 makeServer("localhost-ip", "trusted", "127.0.0.1", "IP:127.0.0.1") &&
                 makeServer("other-host", "trusted", "other.example", "DNS:other.example") &&
                 makeServer("stranger-signed", "stranger", "127.0.0.1", "IP:127.0.0.1");
    }
    // Removes the folder only if mkdtemp made it. The error_code overload reports a failure there
    // instead of throwing from the destructor.
    ~TestCertificates() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    bool ready() const { return ready_; }
    // Every key, certificate, request and extension file lives directly in the folder as its name
    // plus a suffix, e.g. trusted.pem and trusted.key.
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

private:
    // All openssl output is discarded; only a zero status from the shell counts as success.
    bool run(const std::string& command) const {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // A self-signed certificate on a new P-256 key, unencrypted (-nodes) and valid for two days.
    bool makeAuthority(const std::string& name) const {
        return run(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -days 2 -subj '/CN=Launcher test CA " +
            name +
            "'"
            " -keyout " +
            file(name + ".key") + " -out " + file(name + ".pem"));
    }

    bool makeServer(const std::string& name, const std::string& authority,
                    const std::string& commonName, const std::string& altName) const {
        // The extension file marks the certificate as no authority and carries the name that the
        // host check compares against, either an IP entry or a DNS entry.
        std::ofstream(file(name + ".ext")) << "basicConstraints=CA:FALSE\n"
                                           << "subjectAltName=" << altName << "\n";
        // Two steps: a key and a signing request with the common name, then the authority signs
        // that request with the extension file. -CAcreateserial writes a serial file beside the
        // authority's files.
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                   " -subj '/CN=" +
                   commonName + "' -keyout " + file(name + ".key") + " -out " +
                   file(name + ".csr")) &&
               run("openssl x509 -req -days 2 -in " + file(name + ".csr") + " -CA " +
                   file(authority + ".pem") + " -CAkey " + file(authority + ".key") +
                   " -CAcreateserial -extfile " + file(name + ".ext") + " -out " +
                   file(name + ".pem"));
    }

    std::string folder_;
    bool ready_ = false;
};

class TlsTest : public testing::Test {
protected:
    // The certificates are made once and shared by all three tests, since each set costs several
    // openssl runs.
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    void SetUp() override {
        // Fails each test rather than the suite set-up when openssl was missing or failed.
        ASSERT_TRUE(certificates->ready()) << "openssl could not make the test certificates";
        char pattern[] = "/tmp/launcher-tls-service-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        serviceFolder = pattern;
        std::ofstream(serviceFolder + "/news.html") << "Secure news";
        // newsOverHttps overwrites SSL_CERT_FILE. Its prior value, or its absence, is kept here so
        // that TearDown can put it back and later tests see the environment unchanged.
        const char* previous = std::getenv("SSL_CERT_FILE");
        hadCertFile = previous != nullptr;
        if (previous) previousCertFile = previous;
    }

    void TearDown() override {
        if (hadCertFile) {
            setenv("SSL_CERT_FILE", previousCertFile.c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
        std::error_code ignored;
        std::filesystem::remove_all(serviceFolder, ignored);
    }

    // Serves https with the named server certificate; the session trusts the
    // named authority only. Returns the status of a getNews call.
    int newsOverHttps(const std::string& server, const std::string& trusted, std::string& news) {
        // The service presents the named server's certificate and key, and serves news.html from
        // this test's folder.
        UpdateServiceOptions options;
        options.folder = serviceFolder;
        options.certificateFile = certificates->file(server + ".pem");
        options.keyFile = certificates->file(server + ".key");
        LocalService service(options);
        EXPECT_TRUE(service.opened()) << service.error();
        // Without a running service there is nothing to call. -1 is returned, and the failed
        // expectation above marks the test.
        if (!service.opened()) return -1;
        // Set after the service has opened and before the session is made. The file holds only the
        // named authority's certificate, so the other authority is not trusted.
        setenv("SSL_CERT_FILE", certificates->file(trusted + ".pem").c_str(), 1);
        auto session = newSession();
        // Checked as well, so that a refusal below cannot come from a session whose TLS set-up
        // failed.
        EXPECT_TRUE(session->sslReady);
        getNewsResponse response;
        const int status =
            getNews(&session->soap, service.url().c_str(), "", "g", kPlatformName, 1.0f, response);
        news = response.result;
        return status;
    }

    static TestCertificates* certificates;
    std::string serviceFolder;
    bool hadCertFile = false;
    std::string previousCertFile;
};

TestCertificates* TlsTest::certificates = nullptr;

TEST_F(TlsTest, TrustedServerForThisHostAnswers) {
    std::string news;
    ASSERT_EQ(newsOverHttps("localhost-ip", "trusted", news), kServiceOk);
    EXPECT_EQ(news, "Secure news");
}

TEST_F(TlsTest, ServerOfAnUntrustedAuthorityIsRefused) {
    std::string news;
    EXPECT_NE(newsOverHttps("stranger-signed", "trusted", news), kServiceOk);
    // No part of the news may arrive when the certificate is refused.
    EXPECT_EQ(news, "");
}

TEST_F(TlsTest, CertificateForAnotherHostIsRefused) {
    std::string news;
    EXPECT_NE(newsOverHttps("other-host", "trusted", news), kServiceOk);
    EXPECT_EQ(news, "");
}

}  // namespace
