// <windows.h> as the platform's Windows files include it, before or after the
// platform's own headers, in either order:
// - Windows' declarations of the functions that the platform defines under
//   the same name with the same parameters (GetProcAddress, FreeLibrary,
//   MulDiv, GetSystemDirectoryA, GetWindowsDirectoryA) are renamed while the
//   header is read, so a file that includes this cannot call those; the
//   dynamic loader, which must, includes <windows.h> itself.
// - The macros that would rename or replace the platform's own names
//   (LoadLibrary, GetEnvironmentVariable, CreateWindow, the VK_ keys,
//   WS_EX_ACCEPTFILES, min, max) are removed; the platform's constants carry
//   the same values.
// - The device-independent bitmap records are Windows' own: include this
//   before <dib.h> or <spi.h>.
// Library.h (its HMODULE is a plain pointer), Registry.h and the graphics
// headers (GDI as the platform draws it) still do not meet <windows.h> in one
// file; nothing needs them to.
#pragma once

#ifdef LUMORA_SDK_DIB_H
#error "include Win32Api.h before dib.h and spi.h: Windows defines the bitmap records"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define GetProcAddress WindowsGetProcAddress
#define FreeLibrary WindowsFreeLibrary
#define MulDiv WindowsMulDiv
#define GetSystemDirectoryA WindowsGetSystemDirectoryA
#define GetWindowsDirectoryA WindowsGetWindowsDirectoryA
#include <windows.h>
#undef GetProcAddress
#undef FreeLibrary
#undef MulDiv
#undef GetSystemDirectoryA
#undef GetWindowsDirectoryA

#undef GetEnvironmentVariable
#undef SetEnvironmentVariable
#undef LoadLibrary
#undef GetModuleFileName
#undef CreateWindow
#undef DeleteFile
#undef WS_EX_ACCEPTFILES
#undef VK_BACK
#undef VK_TAB
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_SPACE
#undef VK_PRIOR
#undef VK_NEXT
#undef VK_END
#undef VK_HOME
#undef VK_LEFT
#undef VK_UP
#undef VK_RIGHT
#undef VK_DOWN
#undef VK_INSERT
#undef VK_DELETE
#undef VK_F1
#undef VK_F11
#undef VK_F12
#undef VK_OEM_PLUS
#undef VK_OEM_MINUS
