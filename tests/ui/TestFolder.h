// Real folders for the tests: a fresh temporary folder with files in it,
// small BMP pictures, and the current directory put back afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

class TTestFolder {
public:
    TTestFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TTestFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TTestFolder(const TTestFolder &) = delete;
    TTestFolder &operator=(const TTestFolder &) = delete;

    const std::string &Path() const { return path_; }
    // Path of a name inside the folder.
    std::string operator/(const std::string &Name) const { return path_ + "/" + Name; }

    std::string Write(const std::string &Name, const std::string &Bytes = "x") const
    {
        std::string p = *this / Name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        return p;
    }
    std::string MakeFolder(const std::string &Name) const
    {
        std::filesystem::create_directories(*this / Name);
        return *this / Name;
    }

private:
    std::string path_;
};

// A 24-bit BMP file image of Width x Height in one colour (0xRRGGBB).
inline std::string BmpBytes(int Width, int Height, uint32_t Rgb)
{
    const int stride = (Width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * Height);
    std::string b;
    auto u16 = [&](uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b += "BM";
    u32(54 + imageSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<uint32_t>(Width));
    u32(static_cast<uint32_t>(Height));
    u16(1);
    u16(24);
    u32(0);
    u32(imageSize);
    u32(3780);
    u32(3780);
    u32(0);
    u32(0);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            b += static_cast<char>(Rgb & 0xFF);
            b += static_cast<char>((Rgb >> 8) & 0xFF);
            b += static_cast<char>((Rgb >> 16) & 0xFF);
        }
        b.append(static_cast<size_t>(stride - Width * 3), '\0');
    }
    return b;
}

// Puts the process's current directory back, which the listing changes.
class TCurrentDirGuard {
public:
    TCurrentDirGuard() : saved_(std::filesystem::current_path()) {}
    ~TCurrentDirGuard()
    {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }

private:
    std::filesystem::path saved_;
};

inline std::vector<std::string> Entries(int Count, const auto &Get)
{
    std::vector<std::string> v;
    for (int i = 0; i < Count; ++i)
        v.push_back(Get(i));
    return v;
}
