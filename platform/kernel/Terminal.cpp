/*
 * Asks isatty about the stream's descriptor; a null stream is no terminal.
 */
#include "platform/kernel/Terminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE *File)
{
    return File != nullptr && ::isatty(::fileno(File)) == 1;
}

void UseBinaryMode(std::FILE *) {}
