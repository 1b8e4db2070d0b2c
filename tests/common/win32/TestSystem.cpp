/*
 * Answers true, as this is the Windows side of the tests.
 */
#include "tests/common/TestSystem.h"

bool OnWindows()
{
    return true;
}
