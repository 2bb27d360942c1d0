// What the local update service serves, read from one folder:
//
//   <folder>/news.html                 the news text (missing: no news), in
//                                      UTF-8, or Latin-1 when it is not
//                                      valid UTF-8
//   <folder>/updates/<version>.txt     the update information offered to a
//                                      client of that version (missing: no
//                                      update); <version> is written as the
//                                      client sends it, C's "%G": 1, 1.5, 0
//   <folder>/packages/<idUpdate>.zip   the package of that update id
//   <folder>/errors.log                every setLogError report, appended
//
// Safe to use from several connection threads at once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

enum class TextEncoding { Latin1, Utf8 };

class ServiceFolder {
public:
    // `requestLog` empty: no request log; "-": standard output.
    ServiceFolder(std::string folder, std::string requestLog);

    // Each reader returns false only when a file exists but cannot be read;
    // a missing file gives an empty text.
    // The news as its file holds it, without a leading UTF-8 byte-order
    // mark; `encoding` says how to read its bytes: UTF-8 when they are valid
    // UTF-8 (as every editor writes), Latin-1 otherwise.
    bool news(std::string& text, TextEncoding& encoding) const;
    bool updateInformation(float clientVersion, std::string& text) const;

    // The package file's path, and whether it exists.
    std::string packagePath(int idUpdate) const;

    // Appends "<idUpdate>\t<version>\t<text>" to errors.log. False when the
    // log cannot be written.
    bool appendError(int idUpdate, float version, const std::string& text);

    // Appends "<operation>\t<value>\t..." to the request log, if any.
    void logRequest(const std::vector<std::string>& fields);

    // One log field: backslash, tab, line feed and carriage return written
    // as \\, \t, \n and \r so that every entry stays on one line.
    static std::string logField(const std::string& text);

    // Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
    // nothing above U+10FFFF).
    static bool isUtf8(const std::string& text);

    // The client's version as it names update files ("%G").
    static std::string versionName(float version);

private:
    bool readOptional(const std::string& path, std::string& text) const;
    bool appendLine(const std::string& path, const std::vector<std::string>& fields);

    const std::string folder_;
    const std::string requestLog_;
    std::mutex appendLock_;  // one line at a time in either log
};
