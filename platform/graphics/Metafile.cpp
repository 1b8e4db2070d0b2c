#include "platform/graphics/Metafile.h"

#include <cstring>

#include "platform/graphics/LittleEndian.h"

namespace {

bool IsMetafile(const uint8_t *Head, int64_t Size)
{
    if (Size >= 4 && Get32(Head) == 0x9AC6CDD7)   // placeable metafile
        return true;
    if (Size >= 44 && Get32(Head) == 1 && std::memcmp(Head + 40, " EMF", 4) == 0)
        return true;
    // A plain Windows metafile: file type 1 or 2, header of 9 words, version 0x100 or 0x300.
    return Size >= 6 && (Head[0] == 1 || Head[0] == 2) && Head[1] == 0 && Head[2] == 9 && Head[3] == 0 &&
           (Head[5] == 1 || Head[5] == 3) && Head[4] == 0;
}

}  // namespace

void TMetafile::LoadFromStream(TStream &Stream)
{
    uint8_t head[44] = {};
    int64_t size = Stream.Read(head, sizeof head);
    if (!IsMetafile(head, size))
        throw EInvalidGraphic("メタファイルが無効です");
    throw EInvalidGraphic("メタファイルの表示には対応していません");
}
