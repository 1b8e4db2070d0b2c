// What GetPictureInfo says of damage: it reads only the head, so it tells
// what this module's GetPicture found when it last decoded the same bytes
// damaged. A host asks after the decode (lumora-spi identify and convert do).
#pragma once

#include <cstddef>
#include <cstdint>

void RememberDamaged(const uint8_t *Data, size_t Size);
bool WasDecodedDamaged(const uint8_t *Data, size_t Size);

// The picture-information text of a damaged picture.
inline constexpr char DamagedText[] = "damaged";
