// A real nginx (Debian's nginx-light) serving a folder on 127.0.0.1, as a
// studio's CDN or web server would serve packages. Started by the test with a
// configuration of its own in a temporary folder; it dies with the test's
// process (parent-death signal) and is stopped by its PID when destroyed.
//
// Its access log records each request's status, Range header and bytes sent,
// so a test can tell a resumed download from a full one.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

class NginxServer {
public:
    struct Options {
        std::string root;          // the folder served at /
        std::string limitRate;     // nginx's limit_rate ("200k"); empty: no limit
        bool ignoreRange = false;  // answer every request with the whole file
    };

    static constexpr const char* kProgram = "/usr/sbin/nginx";

    static bool available() { return access(kProgram, X_OK) == 0; }

    explicit NginxServer(const Options& options) {
        char pattern[] = "/tmp/launcher-nginx-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        // A free port can be taken by someone else before nginx binds it:
        // try a few.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start(options);
    }

    ~NginxServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

    // One line per request: "<status> <range header or -> <body bytes> <uri>".
    std::vector<std::string> accessLog() const {
        std::vector<std::string> lines;
        std::ifstream in(folder_ + "/access.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string errorLog() const {
        std::ifstream in(folder_ + "/error.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void writeConfig(const Options& options) const {
        std::ofstream conf(folder_ + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << folder_ << "/nginx.pid;\n"
             << "error_log " << folder_ << "/error.log warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format probe '$status $http_range $body_bytes_sent $uri';\n"
             << "  access_log " << folder_ << "/access.log probe;\n"
             << "  client_body_temp_path " << folder_ << "/body;\n"
             << "  proxy_temp_path " << folder_ << "/proxy;\n"
             << "  fastcgi_temp_path " << folder_ << "/fastcgi;\n"
             << "  uwsgi_temp_path " << folder_ << "/uwsgi;\n"
             << "  scgi_temp_path " << folder_ << "/scgi;\n"
             << "  types { application/zip zip; }\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << options.root << ";\n"
             << (options.limitRate.empty() ? "" : "    limit_rate " + options.limitRate + ";\n")
             << (options.ignoreRange ? "    max_ranges 0;\n" : "") << "  }\n"
             << "}\n";
    }

    void start(const Options& options) {
        port_ = freeLoopbackPort();
        if (port_ == 0) return;
        writeConfig(options);
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string conf = folder_ + "/nginx.conf";
            execl(kProgram, kProgram, "-p", folder_.c_str(), "-e", (folder_ + "/error.log").c_str(),
                  "-c", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child < 0) return;
        // Up when the port answers; gone when it failed to bind.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(child, nullptr, WNOHANG) == child) return;
            if (answers()) {
                pid_ = child;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

    bool answers() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};
