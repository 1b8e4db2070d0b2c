/*
 * Passes on the platform's own block count, so the optional holds a value.
 */
#include "tests/common/LocalBlocks.h"

#include <spi.h>

std::optional<size_t> LiveLocalBlocks()
{
    return LocalLiveCount();
}
