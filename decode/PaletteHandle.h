// Ownership of a palette handle: deleted when replaced or destroyed.
#pragma once

#include <memory>

#include "platform/graphics/Gdi.h"

struct TPaletteDeleter {
    void operator()(HPALETTE Palette) const { DeleteObject(Palette); }
};
using TPaletteHandle = std::unique_ptr<TPaletteObject, TPaletteDeleter>;
