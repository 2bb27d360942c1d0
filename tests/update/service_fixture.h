// A temporary installation folder (the current folder) served by the real
// local update service on 127.0.0.1, whose folder lies outside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "update_fixture.h"
#include "webservice/local_service.h"
#include "webservice/session.h"

// Initialises the session library's TLS once, before the first test of the program runs.
class TlsEnvironment : public testing::Environment {
public:
    void SetUp() override { WebService::Session::initialiseTls(); }
};
// An inline variable is defined once across every file that includes this header, so the
// environment is registered only once, during static initialisation.
inline testing::Environment* const tlsEnvironment =
    testing::AddGlobalTestEnvironment(new TlsEnvironment);

class ServiceFixture : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/launcher-service-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        serviceFolder_ = pattern;
        UpdateServiceOptions options;
        options.folder = serviceFolder_;
        // The throttle is read only here, so a test must set serviceThrottle before this SetUp
        // runs.
        options.throttleBytesPerSecond = serviceThrottle;
        options.requestLog = servicePath("requests.log");
        service_ = std::make_unique<LocalService>(options);
        ASSERT_TRUE(service_->opened()) << service_->error();
        // Game.dat is rewritten at version 1.0 so that it points to this service's URL.
        writeFile("Game.dat", gameDat("1.0", service_->url()));
    }

    void TearDown() override {
        // The service is destroyed first, so its folder is removed only after the service is gone.
        service_.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(serviceFolder_, ignored);
        UpdateFixture::TearDown();
    }

    // Set before SetUp runs: how fast the service answers (0: at once).
    size_t serviceThrottle = 0;

    std::string url() const { return service_->url(); }
    const std::string& serviceFolder() const { return serviceFolder_; }
    std::string servicePath(const std::string& name) const { return serviceFolder_ + "/" + name; }

    // The operations the service was asked for, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> operations;
        std::istringstream log(readFile(servicePath("requests.log")));
        for (std::string line; std::getline(log, line);)
            operations.push_back(line.substr(0, line.find('\t')));
        return operations;
    }

    // Every error report the service received, as "<id>\t<version>\t<text>"
    // (the log's escapes undone).
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        std::istringstream log(readFile(servicePath("errors.log")));
        for (std::string line; std::getline(log, line);) {
            std::string plain;
            for (size_t i = 0; i < line.size(); ++i) {
                // A backslash at the very end of a line has nothing to escape, so it is kept as
                // is.
                if (line[i] != '\\' || i + 1 == line.size()) {
                    plain += line[i];
                    continue;
                }
                const char escaped = line[++i];
                plain += escaped == 't'   ? '\t'
                         : escaped == 'n' ? '\n'
                         : escaped == 'r' ? '\r'
                                          : escaped;
            }
            lines.push_back(plain);
        }
        return lines;
    }

private:
    std::string serviceFolder_;
    std::unique_ptr<LocalService> service_;
};
