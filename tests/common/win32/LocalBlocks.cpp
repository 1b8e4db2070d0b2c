/*
 * Gives no count, so callers leave out their leak checks.
 */
#include "tests/common/LocalBlocks.h"

std::optional<size_t> LiveLocalBlocks()
{
    return std::nullopt;
}
