#include "platform/kernel/Terminal.h"

#include <fcntl.h>
#include <io.h>

#include "Win32Api.h"

bool IsTerminal(std::FILE *File)
{
    if (File == nullptr)
        return false;
    // A console, not the NUL device, which the C library also calls a tty.
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(File)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != FALSE;
}

void UseBinaryMode(std::FILE *File)
{
    if (File != nullptr)
        ::_setmode(::_fileno(File), _O_BINARY);
}
