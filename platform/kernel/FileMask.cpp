#include "FindFile.h"

static unsigned char FoldAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// One character: a UTF-8 lead byte and the continuation bytes after it.
static size_t NextChar(const std::string &S, size_t i)
{
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

bool MatchesMask(const std::string &Name, const std::string &Mask)
{
    // Greedy matching that backtracks only to the latest "*": linear for
    // ordinary masks, never worse than Name.size() * Mask.size().
    size_t n = 0, m = 0;
    size_t starMask = std::string::npos, starName = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < Mask.size() && Mask[m] == '?') {
            ++m;
            n = NextChar(Name, n);
        } else if (m < Mask.size() &&
                   FoldAscii(static_cast<unsigned char>(Mask[m])) == FoldAscii(static_cast<unsigned char>(Name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string::npos) {
            // "*" gives back one byte at a time, not one character: only then
            // can the latest "*" reach every place an earlier one could, which
            // the greedy match needs when a name is not valid UTF-8.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*')
        ++m;
    return m == Mask.size();
}
