// Everything under a folder, to compare an installation before and after an
// update: each path relative to the folder maps to the file's bytes, "<dir>"
// for a folder, or "<link> target" for a symbolic link (never followed).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot snapshotFolder(const std::string& root) {
    namespace fs = std::filesystem;
    FolderSnapshot snapshot;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = fs::relative(path, root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            snapshot[name] = "<link> " + fs::read_symlink(path).string();
        } else if (fs::is_directory(status)) {
            snapshot[name] = "<dir>";
        } else if (!fs::is_regular_file(status)) {
            // A FIFO or a device: opening it could wait or read for ever.
            snapshot[name] = "<special>";
        } else {
            std::ifstream in(path, std::ios::binary);
            snapshot[name] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return snapshot;
}
