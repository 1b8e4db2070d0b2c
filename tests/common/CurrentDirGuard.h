// Puts the process's current directory back, which the folder listing and
// the tests of relative paths change.
#pragma once

#include <filesystem>

class TCurrentDirGuard {
public:
    TCurrentDirGuard() : saved_(std::filesystem::current_path()) {}
    ~TCurrentDirGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    TCurrentDirGuard(const TCurrentDirGuard &) = delete;
    TCurrentDirGuard &operator=(const TCurrentDirGuard &) = delete;

private:
    std::filesystem::path saved_;
};
