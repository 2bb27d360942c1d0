// The local update service run inside the test, on 127.0.0.1 and a free
// port, serving a folder the test fills. Stops when destroyed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "update_server.h"

class LocalService {
public:
    explicit LocalService(UpdateServiceOptions options) {
        options.address = "127.0.0.1";
        options.port = 0;
        server_ = std::make_unique<UpdateServer>(options);
        opened_ = server_->open(error_);
        if (opened_) thread_ = std::thread([this] { server_->run(); });
    }

    ~LocalService() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }
    std::string url() const { return server_->url(); }
    int port() const { return server_->port(); }

private:
    std::unique_ptr<UpdateServer> server_;
    bool opened_ = false;
    std::string error_;
    std::thread thread_;
};
