// Any name and mask: the folder listing's matcher agrees with a plain table
// of every (name position, mask position) pair.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/FindFile.h"

namespace {

unsigned char Fold(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// Past one UTF-8 character: its lead byte and the continuation bytes after it.
size_t NextChar(const std::string &S, size_t i)
{
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

bool Reference(const std::string &Name, const std::string &Mask)
{
    const size_t n = Name.size(), m = Mask.size();
    // matches[i][j]: Name from byte i matches Mask from byte j.
    std::vector<std::vector<char>> matches(n + 1, std::vector<char>(m + 1, 0));
    for (size_t i = n + 1; i-- > 0;) {
        for (size_t j = m + 1; j-- > 0;) {
            bool r;
            if (j == m)
                r = i == n;
            else if (Mask[j] == '*')
                r = matches[i][j + 1] || (i < n && matches[i + 1][j]);
            else if (Mask[j] == '?')
                r = i < n && matches[NextChar(Name, i)][j + 1];
            else
                r = i < n && Fold(static_cast<unsigned char>(Mask[j])) == Fold(static_cast<unsigned char>(Name[i])) &&
                    matches[i + 1][j + 1];
            matches[i][j] = r;
        }
    }
    return matches[0][0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // The first byte splits the rest into the name and the mask.
    if (Size < 1 || Size > 513)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(Data + 1), Size - 1);
    const size_t split = Data[0] % (rest.size() + 1);
    const std::string name = rest.substr(0, split), mask = rest.substr(split);
    if (MatchesMask(name, mask) != Reference(name, mask))
        __builtin_trap();
    return 0;
}
