/*
 * Scales a 32-bit integer by a fraction, using 64-bit steps and rounding by the remainder.
 */
#include "MulDiv.h"

#include <limits>

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator)
{
    if (Denominator == 0)
        return -1;
    // |Number * Numerator| <= 2^62 and |Denominator| <= 2^31: no step overflows.
    const int64_t product = static_cast<int64_t>(Number) * Numerator;
    const int64_t divisor = Denominator;
    int64_t quotient = product / divisor;
    const int64_t remainder = product % divisor;
    const int64_t absRemainder = remainder < 0 ? -remainder : remainder;
    const int64_t absDivisor = divisor < 0 ? -divisor : divisor;
    // For 7 * 1 / 2 the quotient is 3 and the remainder 1, so 2 >= 2 rounds to 4. The direction
    // comes from the operands' signs because the quotient may be 0: -1 * 1 / 2 gives -1.
    if (2 * absRemainder >= absDivisor)
        quotient += ((product < 0) != (divisor < 0)) ? -1 : 1;
    if (quotient < std::numeric_limits<int32_t>::min() || quotient > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(quotient);
}
