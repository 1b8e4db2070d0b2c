// A fresh folder of its own for one test or benchmark, removed with everything
// in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TTempFolder {
public:
    TTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        // The real path, as the loader and the folder listing report it.
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // The folder, without a trailing "/".
    const std::string &Path() const { return path_; }
    // The path of a name inside the folder.
    std::string operator/(const std::string &Name) const { return path_ + "/" + Name; }

    // Writes a file, making the folders on its way; returns its path.
    std::string Write(const std::string &Name, const std::string &Content = "x") const
    {
        const std::string file = *this / Name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + file);
        return file;
    }
    // Makes a folder inside; returns its path, without a trailing "/".
    std::string MakeFolder(const std::string &Name) const
    {
        std::filesystem::create_directories(*this / Name);
        return *this / Name;
    }

private:
    std::string path_;
};
