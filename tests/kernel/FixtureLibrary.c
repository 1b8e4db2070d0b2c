/* A tiny library for the loader tests. It takes its local memory from the
 * shared library, so LocalAlloc is reachable through it without being one of
 * its own exports. */
#include <spi.h>

SPI_EXPORT int32_t FixtureAnswer(void)
{
    return 42;
}

SPI_EXPORT HLOCAL FixtureAlloc(void)
{
    return LocalAlloc(LMEM_FIXED, 4);
}
