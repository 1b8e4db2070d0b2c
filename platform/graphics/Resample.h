// A DIB as a view shows it: turned by quarter turns, reduced by averaging
// or enlarged by repeating pixels, into a 32-bit raster (0x00RRGGBB) that
// someone else holds. Pictures with alpha are laid over a background.
#pragma once

#include <cstdint>

#include "platform/graphics/DIBRows.h"

// Pixels the caller holds: Width x Height, rows Stride pixels apart.
struct TRasterTarget {
    uint32_t *Pixels = nullptr;
    int32_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// The picture's extent after Quarter clockwise quarter turns.
inline int32_t TurnedWidth(const TDibSource &S, int Quarter)
{
    return Quarter % 2 == 0 ? S.Width : S.Height;
}
inline int32_t TurnedHeight(const TDibSource &S, int Quarter)
{
    return Quarter % 2 == 0 ? S.Height : S.Width;
}

// The whole picture turned and averaged down to the target's size, which is
// no larger than the turned picture in either extent: whole blocks of
// pixels are averaged first, then the rest is filtered bilinearly, so that
// every source pixel counts and none is merely picked.
void ReduceDib(const TDibSource &S, int Quarter, uint32_t Background, const TRasterTarget &Target);

// Part of the turned picture enlarged (or shown 1:1) to ViewWidth x
// ViewHeight, each view pixel taking the source pixel under it. The target
// shows the view's pixels from (ViewLeft, ViewTop) on; what lies outside
// the view is left as it was.
void DrawDibView(const TDibSource &S, int Quarter, int64_t ViewWidth, int64_t ViewHeight, int64_t ViewLeft,
                 int64_t ViewTop, uint32_t Background, const TRasterTarget &Target);
