// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class TTempFolder {
public:
    TTempFolder()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        // The random number keeps two runs of the same test apart, and "test" stands in when no
        // test is running.
        path_ = std::filesystem::temp_directory_path() /
                ("lumora-" + std::string(info ? info->name() : "test") + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        // The error code overload reports a failed removal instead of throwing, since an exception
        // that leaves a destructor ends the program.
        std::filesystem::remove_all(path_, ignored);
    }
    // Two copies would both remove the same folder.
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // The folder, without a trailing "/".
    std::string Path() const { return path_.string(); }
    std::string operator/(const std::string &Name) const { return (path_ / Name).string(); }

    std::string Write(const std::string &Name, const std::string &Content) const
    {
        const std::string file = *this / Name;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the name is returned.
        std::ofstream(file, std::ios::binary) << Content;
        return file;
    }

private:
    std::filesystem::path path_;
};
