// What kind of program file a file is, by its headers: an ELF object, or a
// Windows PE image for i386 or x86-64.
#pragma once

#include <cstdint>
#include <string>

enum class TBinaryKind : uint8_t { bkNone, bkElf, bkPE32, bkPE64 };

// bkNone for anything that is not one of the kinds, or cannot be read.
TBinaryKind BinaryKindOf(const std::string &FileName);
// The kind that this process's own loader takes (LoadLibrary): bkElf on
// POSIX, the PE kind of the build's machine on Windows.
TBinaryKind NativeBinaryKind();
