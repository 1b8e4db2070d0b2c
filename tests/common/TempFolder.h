// A fresh folder of its own for one test or benchmark, removed with everything
// in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

// A UTF-8 name as a path, and a path as UTF-8: on Windows the standard
// library takes a narrow string as the ANSI code page's.
inline std::filesystem::path Utf8Path(const std::string &Name)
{
    return std::filesystem::path(std::u8string(Name.begin(), Name.end()));
}
inline std::string Utf8Name(const std::filesystem::path &Path)
{
    const std::u8string name = Path.u8string();
    return std::string(name.begin(), name.end());
}

// A name inside a folder, in the system's own form ("\\" between the names
// on Windows, whatever the folder was written with).
inline std::string PathIn(const std::string &Folder, const std::string &Name)
{
    return Utf8Name((Utf8Path(Folder) / Utf8Path(Name)).make_preferred());
}

class TTempFolder {
public:
    TTempFolder()
    {
        // create_directory fails on a name that exists, so the folder is ours
        // alone, as mkdtemp's would be.
        std::random_device seed;
        std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path folder =
                std::filesystem::temp_directory_path() / ("lumora-test-" + std::to_string(random() % 1000000000));
            std::error_code failed;
            if (std::filesystem::create_directory(folder, failed)) {
                // The real path, as the loader and the folder listing report it.
                path_ = Utf8Name(std::filesystem::canonical(folder).make_preferred());
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Utf8Path(path_), ignored);
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // The folder, without a trailing delimiter.
    const std::string &Path() const { return path_; }
    // The path of a name inside the folder, in the system's own form ("\\"
    // between the names on Windows).
    std::string operator/(const std::string &Name) const
    {
        return PathIn(path_, Name);
    }

    // Writes a file, making the folders on its way; returns its path.
    std::string Write(const std::string &Name, const std::string &Content = "x") const
    {
        const std::string file = *this / Name;
        std::filesystem::create_directories(Utf8Path(file).parent_path());
        std::ofstream out(Utf8Path(file), std::ios::binary);
        out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + file);
        return file;
    }
    // Makes a folder inside; returns its path, without a trailing delimiter.
    std::string MakeFolder(const std::string &Name) const
    {
        std::filesystem::create_directories(Utf8Path(*this / Name));
        return *this / Name;
    }

private:
    std::string path_;
};
