#include "platform/graphics/Resample.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/graphics/RowBands.h"

namespace {

// Rows of the picture as opaque 0x00RRGGBB, alpha laid over the background.
class TSourceRows {
public:
    TSourceRows(const TDibSource &S, uint32_t Background)
        : s_(S), background_(Background), alpha_(UsesAlpha(S, 0, S.Height - 1, 0, S.Width - 1))
    {
    }
    // Pixels X0 .. X0+Count-1 of row Y into Out.
    void Read(int64_t Y, int64_t X0, int64_t Count, uint32_t *Out) const
    {
        ConvertRow(s_, s_.Row(Y), X0, Count, Out);
        if (alpha_) {
            for (int64_t i = 0; i < Count; ++i)
                Out[i] = Blend(Out[i], background_);
        } else if (s_.CarriesAlpha()) {
            for (int64_t i = 0; i < Count; ++i)
                Out[i] &= 0xFFFFFF;
        }
    }
    const TDibSource &Source() const { return s_; }
    // 3 or 4 when the rows' bytes are blue, green and red of opaque pixels,
    // to be summed as they are; else 0.
    int DirectBytes() const
    {
        if (s_.BitCount == 24)
            return 3;
        const bool standard = s_.Red.Mask == 0x00FF0000 && s_.Green.Mask == 0x0000FF00 && s_.Blue.Mask == 0x000000FF &&
                              (s_.Alpha.Mask == 0 || s_.Alpha.Mask == 0xFF000000);
        return s_.BitCount == 32 && standard && !alpha_ ? 4 : 0;
    }

private:
    const TDibSource &s_;
    uint32_t background_;
    bool alpha_;
};

// Rows of the picture averaged over blocks of KX x KY pixels, made in order:
// the column sums of KY rows, then the sums of KX columns. The sums run byte
// by byte over whole rows, which vectorises: over the picture's own rows
// where they are blue, green and red of opaque pixels (DirectBytes), else
// over rows converted to 32-bit pixels, whose bytes are blue, green, red and
// a spare one. Acc holds the sum of a column of KY bytes.
template <class Acc> class TBoxRows {
public:
    TBoxRows(const TSourceRows &Rows, int64_t KX, int64_t KY)
        : rows_(Rows), bytes_(Rows.DirectBytes() != 0 ? Rows.DirectBytes() : 4), kx_(KX), ky_(KY),
          width_(Rows.Source().Width / KX), line_(Rows.DirectBytes() != 0 ? 0 : static_cast<size_t>(width_ * KX)),
          sums_(static_cast<size_t>(width_ * KX * bytes_))
    {
        const uint64_t n = static_cast<uint64_t>(KX) * static_cast<uint64_t>(KY);
        // (sum + n/2) x multiplier >> 32 is the rounded mean; no sum exceeds 255n.
        multiplier_ = ((uint64_t{1} << 32) + n - 1) / n;
        half_ = n / 2;
    }
    int64_t Width() const { return width_; }
    void Make(int64_t Row, uint32_t *Out)
    {
        Acc *sums = sums_.data();
        const size_t count = sums_.size();
        std::fill_n(sums, count, Acc{0});
        for (int64_t r = 0; r < ky_; ++r) {
            const uint8_t *in = line_.empty() ? rows_.Source().Row(Row * ky_ + r) : Converted(Row * ky_ + r);
            for (size_t i = 0; i < count; ++i)
                sums[i] = static_cast<Acc>(sums[i] + in[i]);
        }
        if (bytes_ == 3)
            Means<3>(Out);
        else
            Means<4>(Out);
    }

private:
    const uint8_t *Converted(int64_t Y)
    {
        rows_.Read(Y, 0, static_cast<int64_t>(line_.size()), line_.data());
        return reinterpret_cast<const uint8_t *>(line_.data());
    }
    template <int Bytes> void Means(uint32_t *Out) const
    {
        const Acc *p = sums_.data();
        for (int64_t x = 0; x < width_; ++x) {
            uint64_t b = 0, g = 0, r = 0;
            for (int64_t j = 0; j < kx_; ++j, p += Bytes) {
                b += p[0];
                g += p[1];
                r += p[2];
            }
            Out[x] = static_cast<uint32_t>(Mean(r) << 16 | Mean(g) << 8 | Mean(b));
        }
    }
    uint64_t Mean(uint64_t Sum) const { return (Sum + half_) * multiplier_ >> 32; }

    const TSourceRows &rows_;
    int64_t bytes_, kx_, ky_, width_;
    uint64_t multiplier_ = 0, half_ = 0;
    std::vector<uint32_t> line_;
    std::vector<Acc> sums_;
};

// Rows of an image that is made one row after another, asked for in
// non-decreasing order, two at a time as a bilinear filter asks.
class TRowWindow {
public:
    TRowWindow(int64_t Width, std::function<void(int64_t, uint32_t *)> Make)
        : make_(std::move(Make)), rows_{std::vector<uint32_t>(static_cast<size_t>(Width)),
                                        std::vector<uint32_t>(static_cast<size_t>(Width))}
    {
    }
    const uint32_t *Row(int64_t Y)
    {
        for (int i = 0; i < 2; ++i)
            if (held_[i] == Y)
                return rows_[i].data();
        // Replace the older of the two.
        int victim = held_[0] < held_[1] ? 0 : 1;
        make_(Y, rows_[victim].data());
        held_[victim] = Y;
        return rows_[victim].data();
    }

private:
    std::function<void(int64_t, uint32_t *)> make_;
    std::vector<uint32_t> rows_[2];
    int64_t held_[2] = {-1, -1};
};

// For each of Out cells over In cells (Out <= In): the first of the two
// cells a bilinear filter reads and the second one's weight out of 256.
struct TTaps {
    std::vector<int64_t> First;
    std::vector<uint32_t> Weight;
};

TTaps Taps(int64_t In, int64_t Out)
{
    TTaps taps;
    taps.First.resize(static_cast<size_t>(Out));
    taps.Weight.resize(static_cast<size_t>(Out));
    for (int64_t i = 0; i < Out; ++i) {
        // The centre of output cell i in input cells, in 1/256 of a cell.
        int64_t centre = ((2 * i + 1) * In * 256 / (2 * Out)) - 128;
        centre = std::clamp<int64_t>(centre, 0, (In - 1) * 256);
        int64_t first = std::min(centre / 256, In - 1);
        taps.First[static_cast<size_t>(i)] = first;
        taps.Weight[static_cast<size_t>(i)] = first + 1 < In ? static_cast<uint32_t>(centre - first * 256) : 0;
    }
    return taps;
}

uint32_t Mix(uint32_t A, uint32_t B, uint32_t W)
{
    const uint32_t rb = ((A & 0xFF00FF) * (256 - W) + (B & 0xFF00FF) * W + 0x800080) >> 8 & 0xFF00FF;
    const uint32_t g = ((A & 0x00FF00) * (256 - W) + (B & 0x00FF00) * W + 0x008000) >> 8 & 0x00FF00;
    return rb | g;
}

// Rows Y0 .. Y1-1 of Width x Height, made from the rows In makes
// (InWidth x InHeight), into Out (which holds row 0).
void Bilinear(TRowWindow &In, int64_t InWidth, int64_t InHeight, int64_t Width, int64_t Height, int64_t Y0,
              int64_t Y1, uint32_t *Out, int64_t Stride)
{
    const TTaps columns = Taps(InWidth, Width), rows = Taps(InHeight, Height);
    for (int64_t y = Y0; y < Y1; ++y) {
        const int64_t first = rows.First[static_cast<size_t>(y)];
        const uint32_t wy = rows.Weight[static_cast<size_t>(y)];
        const uint32_t *top = In.Row(first);
        const uint32_t *bottom = wy != 0 ? In.Row(first + 1) : top;
        uint32_t *out = Out + y * Stride;
        for (int64_t x = 0; x < Width; ++x) {
            const int64_t c = columns.First[static_cast<size_t>(x)];
            const uint32_t wx = columns.Weight[static_cast<size_t>(x)];
            const int64_t d = wx != 0 ? c + 1 : c;
            out[x] = Mix(Mix(top[c], top[d], wx), Mix(bottom[c], bottom[d], wx), wy);
        }
    }
}

// The source position of turned position (X, Y) after Quarter clockwise turns.
void Unturn(const TDibSource &S, int Quarter, int64_t X, int64_t Y, int64_t &SX, int64_t &SY)
{
    switch (Quarter & 3) {
    case 0: SX = X; SY = Y; break;
    case 1: SX = Y; SY = S.Height - 1 - X; break;
    case 2: SX = S.Width - 1 - X; SY = S.Height - 1 - Y; break;
    default: SX = S.Width - 1 - Y; SY = X; break;
    }
}


template <class Acc>
void ReduceBoxRows(const TSourceRows &Source, int64_t KX, int64_t KY, int64_t Width, int64_t Height, int64_t Y0,
                   int64_t Y1, uint32_t *Out, int64_t Stride)
{
    TBoxRows<Acc> box(Source, KX, KY);
    const int64_t boxHeight = Source.Source().Height / KY;
    if (box.Width() == Width && boxHeight == Height) {
        for (int64_t y = Y0; y < Y1; ++y)
            box.Make(y, Out + y * Stride);
        return;
    }
    TRowWindow rows(box.Width(), [&](int64_t Y, uint32_t *Row) { box.Make(Y, Row); });
    Bilinear(rows, box.Width(), boxHeight, Width, Height, Y0, Y1, Out, Stride);
}

// Rows Y0 .. Y1-1 of the picture reduced to Width x Height, unturned.
void ReduceRows(const TSourceRows &Source, int64_t Width, int64_t Height, int64_t Y0, int64_t Y1, uint32_t *Out,
                int64_t Stride)
{
    const TDibSource &s = Source.Source();
    const int64_t kx = std::max<int64_t>(s.Width / Width, 1), ky = std::max<int64_t>(s.Height / Height, 1);
    if (kx == 1 && ky == 1) {
        TRowWindow rows(s.Width, [&](int64_t Y, uint32_t *Row) { Source.Read(Y, 0, s.Width, Row); });
        Bilinear(rows, s.Width, s.Height, Width, Height, Y0, Y1, Out, Stride);
    } else if (ky <= 257) {
        // 16-bit sums hold 257 rows of 255, and vectorise best.
        ReduceBoxRows<uint16_t>(Source, kx, ky, Width, Height, Y0, Y1, Out, Stride);
    } else if (ky < (int64_t{1} << 24)) {
        ReduceBoxRows<uint32_t>(Source, kx, ky, Width, Height, Y0, Y1, Out, Stride);
    } else {
        ReduceBoxRows<uint64_t>(Source, kx, ky, Width, Height, Y0, Y1, Out, Stride);
    }
}

} // namespace

void ReduceDib(const TDibSource &S, int Quarter, uint32_t Background, const TRasterTarget &Target)
{
    if (Target.Width <= 0 || Target.Height <= 0 || S.Width <= 0 || S.Height <= 0)
        return;
    Quarter &= 3;
    // Reduced in the picture's own orientation, then turned.
    const int64_t width = Quarter % 2 == 0 ? Target.Width : Target.Height;
    const int64_t height = Quarter % 2 == 0 ? Target.Height : Target.Width;
    std::vector<uint32_t> unturned;
    uint32_t *out = Target.Pixels;
    int64_t stride = Target.Stride;
    if (Quarter != 0) {
        unturned.resize(static_cast<size_t>(width * height));
        out = unturned.data();
        stride = width;
    }
    const TSourceRows source(S, Background);
    const int64_t pixels = static_cast<int64_t>(S.Width) * S.Height;
    ForRowBands(height, BandThreads(pixels, 8), [&](int64_t First, int64_t Last) {
        ReduceRows(source, width, height, First, Last, out, stride);
    });
    if (Quarter == 0)
        return;
    for (int64_t y = 0; y < Target.Height; ++y) {
        uint32_t *row = Target.Pixels + y * Target.Stride;
        for (int64_t x = 0; x < Target.Width; ++x) {
            int64_t sx = 0, sy = 0;
            // The reduced picture turns as the picture does.
            switch (Quarter) {
            case 1: sx = y; sy = height - 1 - x; break;
            case 2: sx = width - 1 - x; sy = height - 1 - y; break;
            default: sx = width - 1 - y; sy = x; break;
            }
            row[x] = unturned[static_cast<size_t>(sy * width + sx)];
        }
    }
}

void DrawDibView(const TDibSource &S, int Quarter, int64_t ViewWidth, int64_t ViewHeight, int64_t ViewLeft,
                 int64_t ViewTop, uint32_t Background, const TRasterTarget &Target)
{
    if (ViewWidth <= 0 || ViewHeight <= 0 || S.Width <= 0 || S.Height <= 0)
        return;
    Quarter &= 3;
    const int64_t turnedWidth = TurnedWidth(S, Quarter), turnedHeight = TurnedHeight(S, Quarter);
    const int64_t x0 = std::max<int64_t>(0, -ViewLeft), x1 = std::min<int64_t>(Target.Width, ViewWidth - ViewLeft);
    const int64_t y0 = std::max<int64_t>(0, -ViewTop), y1 = std::min<int64_t>(Target.Height, ViewHeight - ViewTop);
    if (x0 >= x1 || y0 >= y1)
        return;
    const TSourceRows source(S, Background);
    // The turned column of every target column.
    std::vector<int64_t> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] = (x + ViewLeft) * turnedWidth / ViewWidth;
    const int64_t firstColumn = columns.front(), lastColumn = columns.back();
    std::vector<uint32_t> line(static_cast<size_t>(lastColumn - firstColumn + 1));
    int64_t lineRow = -1;
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t turnedRow = (y + ViewTop) * turnedHeight / ViewHeight;
        uint32_t *out = Target.Pixels + y * Target.Stride;
        if (Quarter % 2 == 0) {
            // A target row reads one source row: convert the part it shows once.
            int64_t sx = 0, sy = 0;
            Unturn(S, Quarter, 0, turnedRow, sx, sy);
            if (sy != lineRow) {
                if (Quarter == 0) {
                    source.Read(sy, firstColumn, static_cast<int64_t>(line.size()), line.data());
                } else {
                    // Turned columns firstColumn.. are source columns from the right.
                    source.Read(sy, S.Width - 1 - lastColumn, static_cast<int64_t>(line.size()), line.data());
                    std::reverse(line.begin(), line.end());
                }
                lineRow = sy;
            }
            for (int64_t x = x0; x < x1; ++x)
                out[x] = line[static_cast<size_t>(columns[static_cast<size_t>(x - x0)] - firstColumn)];
        } else {
            for (int64_t x = x0; x < x1; ++x) {
                int64_t sx = 0, sy = 0;
                Unturn(S, Quarter, columns[static_cast<size_t>(x - x0)], turnedRow, sx, sy);
                source.Read(sy, sx, 1, &out[x]);
            }
        }
    }
}
