// Build-time generator of the program's resources: the start picture (a
// 300 x 200 24-bit BMP), the 32 x 32 16-colour icon, and the main window's
// stored description, written as byte arrays into one C++ source. It also
// writes the icon as PNG files for the desktop, and as an icon file with a
// resource script (the icon and the version record) for Windows' resource
// compiler.
//
//   lumora_make_resources DESCRIPTION.dfm OUT.cpp OUTDIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <dib.h>

#include "app/Version.h"
#include "platform/graphics/DIBLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets into the generator's own pictures, a few hundred pixels a side.
size_t Index(int Offset)
{
    return static_cast<size_t>(Offset);
}

// 5 x 7 glyphs of the letters of the program's name.
struct Glyph {
    char Letter;
    std::array<const char *, 7> Rows;
};
const Glyph Glyphs[] = {
    {'L', {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"}},
    {'u', {".....", ".....", "X...X", "X...X", "X...X", "X..XX", ".XX.X"}},
    {'m', {".....", ".....", "XX.X.", "X.X.X", "X.X.X", "X...X", "X...X"}},
    {'o', {".....", ".....", ".XXX.", "X...X", "X...X", "X...X", ".XXX."}},
    {'r', {".....", ".....", "X.XX.", "XX..X", "X....", "X....", "X...."}},
    {'a', {".....", ".....", ".XXX.", "....X", ".XXXX", "X...X", ".XXXX"}},
};

const Glyph &GlyphOf(char Letter)
{
    for (const Glyph &g : Glyphs)
        if (g.Letter == Letter)
            return g;
    return Glyphs[0];
}

// Calls Plot(x, y) for every set pixel of Text drawn at (X, Y) with Scale.
template <class F> void DrawText(const std::string &Text, int X, int Y, int Scale, F Plot)
{
    for (size_t i = 0; i < Text.size(); ++i) {
        const Glyph &g = GlyphOf(Text[i]);
        int gx = X + static_cast<int>(i) * 6 * Scale;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g.Rows[row][col] == 'X')
                    for (int dy = 0; dy < Scale; ++dy)
                        for (int dx = 0; dx < Scale; ++dx)
                            Plot(gx + col * Scale + dx, Y + row * Scale + dy);
    }
}

void Put16(Bytes &B, uint32_t V)
{
    B.push_back(V & 0xFF);
    B.push_back((V >> 8) & 0xFF);
}
void Put32(Bytes &B, uint32_t V)
{
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
}

// A BMP file image: 40-byte header, Colors palette entries, bottom-up rows.
Bytes BmpFile(int Width, int Height, int BitCount, const std::vector<uint32_t> &Colors, const Bytes &Rows)
{
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = Width;
    info.biHeight = Height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(BitCount);
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<uint32_t>(Rows.size());
    info.biXPelsPerMeter = info.biYPelsPerMeter = 3780;   // 96 dots per inch
    info.biClrUsed = static_cast<uint32_t>(Colors.size());
    const TBmpFileHeader file = BmpFileHeader(sizeof info + Colors.size() * sizeof(RGBQUAD), Rows.size()).value();
    Bytes b(file.begin(), file.end());
    const auto *header = reinterpret_cast<const uint8_t *>(&info);
    b.insert(b.end(), header, header + sizeof info);
    for (uint32_t c : Colors)
        Put32(b, c);   // 0x00RRGGBB is B, G, R, 0 in memory
    b.insert(b.end(), Rows.begin(), Rows.end());
    return b;
}

std::vector<uint32_t> StartPixels()
{
    const int w = 300, h = 200, cell = 10;
    const uint32_t tiles[] = {0x00FFFF, 0x00C040, 0x2040FF, 0xFFFFFF};
    std::vector<uint32_t> px(Index(w * h));
    uint32_t seed = 0x4C756D6F;
    for (int cy = 0; cy < h / cell; ++cy)
        for (int cx = 0; cx < w / cell; ++cx) {
            seed = seed * 1103515245u + 12345u;
            uint32_t colour = tiles[(seed >> 16) & 3];
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) {
                    bool grout = x == cell - 1 || y == cell - 1;
                    px[Index((cy * cell + y) * w + cx * cell + x)] = grout ? 0xD0D0D0 : colour;
                }
        }
    const int scale = 7, textWidth = (6 * 6 - 1) * scale, textHeight = 7 * scale;
    DrawText("Lumora", (w - textWidth) / 2, (h - textHeight) / 2, scale, [&](int x, int y) {
        px[Index(y * w + x)] = 0x000000;
    });
    return px;
}

Bytes StartBmp(const std::vector<uint32_t> &Px)
{
    const int w = 300, h = 200;
    const auto stride = static_cast<int>(DIBRowBytes(w, 24));
    Bytes rows(Index(stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = Px[Index(y * w + x)];
            uint8_t *p = &rows[Index((h - 1 - y) * stride + x * 3)];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return BmpFile(w, h, 24, {}, rows);
}

// The sixteen colours of the standard palette.
const std::vector<uint32_t> Palette16 = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

std::vector<uint8_t> IconIndices()
{
    const int size = 32;
    std::vector<uint8_t> idx(size * size, 2);   // green ground
    for (int i = 0; i < size; ++i) {
        idx[static_cast<size_t>(i)] = idx[Index((size - 1) * size + i)] = 0;
        idx[Index(i * size)] = idx[Index(i * size + size - 1)] = 0;
    }
    auto plot = [&](int x, int y) { idx[Index(y * size + x)] = 15; };
    DrawText("Lum", 7, 7, 1, plot);
    DrawText("ora", 7, 18, 1, plot);
    return idx;
}

Bytes IconBmp(const std::vector<uint8_t> &Idx)
{
    const int size = 32;
    const auto stride = static_cast<int>(DIBRowBytes(size, 4));
    Bytes rows(Index(stride * size), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t v = Idx[Index(y * size + x)];
            uint8_t &b = rows[Index((size - 1 - y) * stride + x / 2)];
            b |= (x % 2 == 0) ? static_cast<uint8_t>(v << 4) : v;
        }
    return BmpFile(size, size, 4, Palette16, rows);
}

uint32_t Crc32(const uint8_t *P, size_t N, uint32_t Crc = 0)
{
    Crc = ~Crc;
    for (size_t i = 0; i < N; ++i) {
        Crc ^= P[i];
        for (int k = 0; k < 8; ++k)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

void PutBE32(Bytes &B, uint32_t V)
{
    for (int s = 24; s >= 0; s -= 8)
        B.push_back((V >> s) & 0xFF);
}

void Chunk(Bytes &Png, const char *Type, const Bytes &Data)
{
    PutBE32(Png, static_cast<uint32_t>(Data.size()));
    size_t start = Png.size();
    Png.insert(Png.end(), Type, Type + 4);
    Png.insert(Png.end(), Data.begin(), Data.end());
    PutBE32(Png, Crc32(&Png[start], Png.size() - start));
}

// An RGB PNG with stored (uncompressed) deflate blocks: small pictures only.
Bytes Png(int Width, int Height, const std::vector<uint32_t> &Px)
{
    Bytes raw;
    for (int y = 0; y < Height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < Width; ++x) {
            uint32_t c = Px[Index(y * Width + x)];
            raw.push_back((c >> 16) & 0xFF);
            raw.push_back((c >> 8) & 0xFF);
            raw.push_back(c & 0xFF);
        }
    }
    Bytes z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        Put16(z, static_cast<uint32_t>(n));
        Put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        if (raw.empty())
            break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(z, (b << 16) | a);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(Width));
    PutBE32(ihdr, static_cast<uint32_t>(Height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

std::vector<uint32_t> IconPixels(const std::vector<uint8_t> &Idx, int Scale)
{
    const int size = 32 * Scale;
    std::vector<uint32_t> px(Index(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[Index(y * size + x)] = Palette16[Idx[Index((y / Scale) * 32 + x / Scale)]];
    return px;
}

// The icon file of the 16-colour icon's BMP file image: its bitmap, twice as
// high to count the mask, with an opaque mask after the pixels.
Bytes IconFile(const Bytes &Bmp)
{
    const size_t fileHeader = 14;
    Bytes image(Bmp.begin() + ptrdiff_t(fileHeader), Bmp.end());
    const uint32_t width = 32, height = 32;
    const size_t maskRow = (width + 31) / 32 * 4;
    image.insert(image.end(), maskRow * height, 0);
    auto put32 = [](Bytes &B, size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i)
            B[At + size_t(i)] = static_cast<uint8_t>(V >> (8 * i));
    };
    put32(image, 8, height * 2);   // biHeight
    put32(image, 20, static_cast<uint32_t>(image.size() - 40 - 16 * 4));   // biSizeImage
    Bytes file = {0, 0, 1, 0, 1, 0};   // reserved, type icon, one image
    Bytes entry = {static_cast<uint8_t>(width), static_cast<uint8_t>(height), 16, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put32(entry, 8, static_cast<uint32_t>(image.size()));
    put32(entry, 12, static_cast<uint32_t>(file.size() + entry.size()));
    file.insert(file.end(), entry.begin(), entry.end());
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

std::string RcString(const char *Text)
{
    std::string out = "\"";
    for (const char *p = Text; *p != '\0'; ++p)
        out += *p == '"' ? std::string("\"\"") : std::string(1, *p);
    return out + "\"";
}

// "1.2.1.3" as the resource compiler's "1,2,1,3".
std::string RcNumbers(const char *Version)
{
    std::string out = Version;
    for (char &c : out)
        if (c == '.')
            c = ',';
    return out;
}

// The icon (id 1) and the version record, language 0x0411, code page 932.
std::string ResourceScript()
{
    const TVersionRecord &v = VersionRecord;
    const std::pair<const char *, const char *> values[] = {
        {"CompanyName", v.CompanyName},       {"FileDescription", v.FileDescription},
        {"FileVersion", v.FileVersion},       {"InternalName", v.InternalName},
        {"LegalTrademarks", v.LegalTrademarks}, {"OriginalFilename", v.OriginalFilename},
        {"ProductName", v.ProductName},       {"ProductVersion", v.ProductVersion},
    };
    std::ostringstream rc;
    rc << "// Generated by lumora_make_resources; do not edit.\n"
          "#pragma code_page(65001)\n"
          "1 ICON \"lumora.ico\"\n"
          "1 VERSIONINFO\n"
          "FILEVERSION " << RcNumbers(v.FileVersion) << "\n"
          "PRODUCTVERSION " << RcNumbers(v.ProductVersion) << "\n"
          "FILEOS 0x40004\nFILETYPE 0x1\nBEGIN\n"
          "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"041103A4\"\n    BEGIN\n";
    for (const auto &[name, value] : values)
        rc << "      VALUE \"" << name << "\", " << RcString(value) << "\n";
    rc << "    END\n  END\n"
          "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0411, 932\n  END\nEND\n";
    return rc.str();
}

bool WriteFile(const std::string &Path, const Bytes &B)
{
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(B.data()), static_cast<std::streamsize>(B.size()));
    return static_cast<bool>(out);
}

void Array(std::ostringstream &Out, const char *Name, const Bytes &B)
{
    Out << "const unsigned char " << Name << "[" << B.size() << "] = {";
    for (size_t i = 0; i < B.size(); ++i) {
        if (i % 24 == 0)
            Out << "\n";
        Out << static_cast<unsigned>(B[i]) << ",";
    }
    Out << "\n};\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DESCRIPTION.dfm OUT.cpp OUTDIR\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes dfm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string dir = argv[3];
    Bytes start = StartBmp(StartPixels());
    std::vector<uint8_t> iconIdx = IconIndices();
    Bytes icon = IconBmp(iconIdx);

    std::ostringstream src;
    src << "// Generated by lumora_make_resources; do not edit.\n"
           "#include \"app/Resources.h\"\n\nnamespace {\n";
    Array(src, "START", start);
    Array(src, "ICON", icon);
    Array(src, "FORM1", dfm);
    src << "} // namespace\n\n"
           "std::optional<std::string> ProgramResource(const std::string &Name)\n{\n"
           "    auto bytes = [](const unsigned char *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); };\n"
           "    if (Name == \"START\")\n        return bytes(START, sizeof START);\n"
           "    if (Name == \"ICON\")\n        return bytes(ICON, sizeof ICON);\n"
           "    if (Name == \"TFORM1\")\n        return bytes(FORM1, sizeof FORM1);\n"
           "    return std::nullopt;\n}\n";
    std::string text = src.str();
    bool ok = WriteFile(argv[2], Bytes(text.begin(), text.end())) && WriteFile(dir + "/start.bmp", start) &&
              WriteFile(dir + "/lumora.bmp", icon) && WriteFile(dir + "/lumora-32.png", Png(32, 32, IconPixels(iconIdx, 1))) &&
              WriteFile(dir + "/lumora-128.png", Png(128, 128, IconPixels(iconIdx, 4))) &&
              WriteFile(dir + "/lumora.ico", IconFile(icon));
    const std::string script = ResourceScript();
    ok = ok && WriteFile(dir + "/lumora.rc", Bytes(script.begin(), script.end()));
    if (!ok) {
        std::fprintf(stderr, "cannot write the resources\n");
        return 1;
    }
    return 0;
}
