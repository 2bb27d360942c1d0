// A fresh temporary folder that becomes the current folder for one test, as
// the installation folder is for the launcher; removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Each test gets a new folder from mkdtemp that becomes the process's current folder, so relative
// paths in writeFile, readFile and the code under test land there; TearDown returns to the earlier
// folder and deletes the new one.
class TempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/launcher-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        // Owner rights are added back to the folder first so that remove_all can still clear it
        // after a test made it read-only; errors are ignored.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& folder() const { return folder_; }

    static void writeFile(const std::string& path, const std::string& contents) {
        const std::filesystem::path p(path);
        // Missing parent folders are created, so a path such as "a/b/file" is written in one call.
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string folder_;
    std::filesystem::path previous_;
};
