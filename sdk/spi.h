/* The Susie plug-in contract.
 * On Linux x86-64 a plug-in is an ELF shared object named *.spi whose exports
 * have C linkage and default visibility; host and plug-ins share one
 * local-memory library. On Windows it is the real contract: a DLL (*.spi
 * 32-bit, *.sph 64-bit) whose exports, and the progress callback, are
 * __stdcall on i686, with undecorated names (link with --kill-at), and whose
 * local memory is kernel32's. Include <windows.h>, when you need it, before
 * this header. */
#ifndef LUMORA_SDK_SPI_H
#define LUMORA_SDK_SPI_H

#include <stddef.h>
#include <stdint.h>

#include "dib.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define SPI_CALL __stdcall
#define SPI_EXPORT __declspec(dllexport)
#else
#define SPI_CALL
#define SPI_EXPORT __attribute__((visibility("default")))
#endif

typedef void *HLOCAL; /* local-memory handle, opaque; kernel32's HANDLE on Windows */
typedef int32_t (SPI_CALL *SPI_PROGRESS)(int32_t num, int32_t denom, intptr_t user_data);

#pragma pack(push, 1)
struct PictureInfo {   /* offsets: 0 4 8 12 16 18 20 22 */
    int32_t left, top, width, height;
    uint16_t x_density, y_density;
    int16_t colorDepth;
    HLOCAL hInfo;      /* text handle, freed by the host */
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(struct PictureInfo, hInfo) == 22, "PictureInfo's text handle sits at offset 22");
static_assert(sizeof(struct PictureInfo) == 22 + sizeof(HLOCAL), "PictureInfo is packed");
#else
_Static_assert(offsetof(struct PictureInfo, hInfo) == 22, "PictureInfo's text handle sits at offset 22");
_Static_assert(sizeof(struct PictureInfo) == 22 + sizeof(HLOCAL), "PictureInfo is packed");
#endif

/* Results that plug-ins return; the host only tells 0 from the rest. */
enum {
    SPI_SUCCESS = 0,
    SPI_NOT_IMPLEMENTED = -1,
    SPI_ABORTED = 1,
    SPI_UNKNOWN_FORMAT = 2,
    SPI_BROKEN_DATA = 3,
    SPI_NO_MEMORY = 4,
    SPI_MEMORY_ERROR = 5,
    SPI_READ_ERROR = 6,
    SPI_INTERNAL_ERROR = 8
};

/* Flag values of GetPictureInfo / GetPicture / GetPreview. */
enum { SPI_INPUT_FILE = 0, SPI_INPUT_MEMORY = 1 };

/* The exports, as the host looks them up. */
typedef int32_t (SPI_CALL *SPI_GetPluginInfo)(int32_t info_no, char *buf, int32_t buf_len);
typedef int32_t (SPI_CALL *SPI_IsSupported)(const char *file_name, const void *head);
typedef int32_t (SPI_CALL *SPI_GetPictureInfo)(const char *buf, intptr_t len, uint32_t flag,
                                      struct PictureInfo *info);
typedef int32_t (SPI_CALL *SPI_GetPicture)(const char *buf, intptr_t len, uint32_t flag,
                                  HLOCAL *info_handle, HLOCAL *bits_handle,
                                  SPI_PROGRESS progress, intptr_t user_data);
typedef SPI_GetPicture SPI_GetPreview;

/* Local memory: kernel32's on Windows, liblumora_localmem.so on Linux. */
#ifndef LMEM_FIXED
#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_NODISCARD 0x0020u
#define LMEM_DISCARDABLE 0x0F00u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#endif

#ifdef _WIN32
#ifndef _WINBASE_
/* kernel32's declarations, exactly as <windows.h> makes them. */
#ifdef _WIN64
typedef unsigned long long SPI_SIZE_T;
#else
typedef unsigned long SPI_SIZE_T;
#endif
__declspec(dllimport) HLOCAL __stdcall LocalAlloc(unsigned int flags, SPI_SIZE_T bytes);
__declspec(dllimport) void *__stdcall LocalLock(HLOCAL h);
__declspec(dllimport) int __stdcall LocalUnlock(HLOCAL h); /* nonzero while still locked */
__declspec(dllimport) HLOCAL __stdcall LocalFree(HLOCAL h);    /* 0 on success, h on failure */
__declspec(dllimport) SPI_SIZE_T __stdcall LocalSize(HLOCAL h); /* 0 for a handle it did not allocate */
#endif
#else
SPI_EXPORT HLOCAL LocalAlloc(uint32_t flags, size_t bytes);
SPI_EXPORT void *LocalLock(HLOCAL h);
SPI_EXPORT int32_t LocalUnlock(HLOCAL h); /* nonzero while still locked */
SPI_EXPORT HLOCAL LocalFree(HLOCAL h);    /* 0 on success, h on failure */
SPI_EXPORT size_t LocalSize(HLOCAL h);    /* 0 for a handle it did not allocate */

/* Not part of the Windows API: the number of handles allocated and not yet
 * freed, so that tests can prove nothing leaked. */
SPI_EXPORT size_t LocalLiveCount(void);

/* Not part of the Windows API either: what lets the plug-in runner back local
 * memory with blocks that the host maps, and the host take them over as its
 * own handles. Plug-ins never call them. */
struct LocalAllocator {
    void *(*alloc)(size_t bytes, int zero); /* NULL when out of memory */
    void (*release)(void *data, size_t bytes);
};
/* Every later LocalAlloc goes through a (NULL: the C heap). */
SPI_EXPORT void LocalSetAllocator(const struct LocalAllocator *a);
/* A handle for memory allocated elsewhere; LocalFree hands it to release
 * (NULL: free). flags is LMEM_FIXED or LMEM_MOVEABLE. */
SPI_EXPORT HLOCAL LocalAdopt(uint32_t flags, void *data, size_t bytes, void (*release)(void *data, size_t bytes));
/* LMEM_MOVEABLE for a moveable block, else 0 (a fixed or foreign handle). */
SPI_EXPORT uint32_t LocalFlags(HLOCAL h);
#endif

#ifdef __cplusplus
}
#endif

#endif
