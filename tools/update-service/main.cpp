// update-service: a local stand-in for the game's update web service.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "update_server.h"

namespace {

// Prefixes every usage error the parser reports and names the program for printVersion.
const char* const kProgram = "update-service";

// Printed to standard output by --help; the options it lists are the ones parse accepts.
const char kUsage[] =
    "Usage: update-service [options]\n"
    "       update-service --help | --version\n"
    "\n"
    "Serves the launcher's update service (getNews, isUpdateAvailable, getUpdate,\n"
    "setLogError) from a folder, until it is stopped (Ctrl-C, or kill).\n"
    "\n"
    "Options:\n"
    "  --folder DIR         the folder to serve (default: the current folder)\n"
    "  --address ADDR       the address to listen on (default: 127.0.0.1)\n"
    "  --port N             the port to listen on (default: 8080; 0: any free port)\n"
    "  --cert FILE          serve https with this PEM certificate (chain)...\n"
    "  --key FILE           ...and this PEM private key; both are needed\n"
    "  --request-log FILE   append one line per call: the operation and its values,\n"
    "                       separated by tabs; FILE - is standard output\n"
    "  --throttle N         send answers at about N bytes per second, to watch a\n"
    "                       client's progress (default: as fast as possible)\n"
    "  --help               show this text\n"
    "  --version            show the program's version\n"
    "\n"
    "The folder:\n"
    "  news.html                the news text for getNews (missing: no news)\n"
    "  updates/<version>.txt    the update information isUpdateAvailable offers a\n"
    "                           client of that version (missing: no update); the\n"
    "                           version is named as the client sends it, C's \"%G\":\n"
    "                           updates/1.txt, updates/1.5.txt, updates/0.txt\n"
    "  packages/<idUpdate>.zip  the package getUpdate sends for that update id\n"
    "  errors.log               setLogError appends <idUpdate> TAB <version> TAB <text>\n"
    "\n"
    "In every log line a backslash, tab, line feed and carriage return inside a value\n"
    "are written as \\\\, \\t, \\n and \\r.\n"
    "\n"
    "GET /health answers \"ok\" (status 200) while the folder can be read, 503\n"
    "otherwise.\n"
    "\n"
    "Once listening it prints one line to standard output:\n"
    "  update-service: serving <folder> at <url>\n";

// Moves i onto the option's value so the caller's loop does not read that value as another option.
// When the option is the last argument, it reports a usage error instead and leaves i unchanged.
bool takeValue(int argc, char** argv, int& i, std::string& value) {
    if (i + 1 >= argc) {
        CommandLine::usageError(kProgram, std::string(argv[i]) + " needs a value");
        return false;
    }
    value = argv[++i];
    return true;
}

// Accepts only a whole decimal number above 0. The empty check is needed because strtoull then
// stops at the start, so *end is already the terminating null. The "-" check is needed because
// strtoull would wrap "-1" to a huge positive value.
bool parseRate(const std::string& text, size_t& rate) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || value == 0) return false;
    rate = static_cast<size_t>(value);
    return true;
}

// Accepts 0 to 65535 with nothing after the digits: "80" passes, "80x" fails at *end, and "" fails
// on the empty check. 0 is kept, since the usage gives it the meaning any free port.
bool parsePort(const std::string& text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

enum ParseResult { kParsed, kHelp, kVersion, kBadUsage };

// Reads the arguments left to right and stops at the first one that settles the outcome, so --help
// or --version wins only if no bad option comes before it. An option given twice keeps its last
// value, and options never given keep the values UpdateServiceOptions starts with.
ParseResult parse(int argc, char** argv, UpdateServiceOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::string value;
        if (option == "--help" || option == "-h") return kHelp;
        if (option == "--version") return kVersion;
        if (option == "--folder" || option == "--address" || option == "--port" ||
            option == "--cert" || option == "--key" || option == "--request-log" ||
            option == "--throttle") {
            if (!takeValue(argc, argv, i, value)) return kBadUsage;
        } else {
            CommandLine::usageError(kProgram, "unknown option " + option);
            return kBadUsage;
        }
        // Every option that reaches this point went through takeValue, so value holds its
        // argument.
        if (option == "--folder") options.folder = value;
        if (option == "--address") options.address = value;
        if (option == "--cert") options.certificateFile = value;
        if (option == "--key") options.keyFile = value;
        if (option == "--request-log") options.requestLog = value;
        if (option == "--port" && !parsePort(value, options.port)) {
            CommandLine::usageError(kProgram, "bad port " + value + " (0 to 65535)");
            return kBadUsage;
        }
        if (option == "--throttle" && !parseRate(value, options.throttleBytesPerSecond)) {
            CommandLine::usageError(kProgram, "bad rate " + value + " (bytes per second, above 0)");
            return kBadUsage;
        }
    }
    return kParsed;
}

}  // namespace

int main(int argc, char** argv) {
    UpdateServiceOptions options;
    // Help and version are answered without opening anything. A usage error has already printed
    // its message and exits with the command line's usage status.
    switch (parse(argc, argv, options)) {
        case kHelp: std::fputs(kUsage, stdout); return EXIT_SUCCESS;
        case kVersion: return CommandLine::printVersion(kProgram);
        case kBadUsage: return CommandLine::kUsageError;
        case kParsed: break;
    }
    UpdateServer server(options);
    std::string error;
    // open has to succeed before run is called; if it fails, the program ends with the reason on
    // standard error.
    if (!server.open(error)) {
        std::fprintf(stderr, "update-service: %s\n", error.c_str());
        return EXIT_FAILURE;
    }
    std::printf("update-service: serving %s at %s\n", options.folder.c_str(), server.url().c_str());
    // Standard output is fully buffered when it is not an interactive device. Without this flush,
    // a process reading the serving line through a pipe would not see it once run starts.
    std::fflush(stdout);
    server.run();
    return EXIT_SUCCESS;
}
