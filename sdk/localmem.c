/* Local memory as kernel32 hands it out. A fixed block's handle is its
 * address, as on Windows, because plug-ins write through it without locking.
 * Every handle is recorded, so that a foreign or freed handle is refused
 * instead of passed to free(). */
#include "spi.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

struct block {
    void *data;
    size_t size;
    uint32_t flags;
    uint32_t locks;
    void (*release)(void *data, size_t size); /* NULL: free() */
};

static const struct LocalAllocator *allocator;

/* Open-addressing table keyed by handle. A freed slot becomes a tombstone so
 * that probe chains stay intact; tombstones count towards the load, and the
 * table is rebuilt once live entries and tombstones fill half of it, so that
 * endless alloc/free churn cannot leave a table with no empty slot. */
static struct {
    void **keys;
    struct block *blocks;
    size_t capacity;
    size_t live;
    size_t used; /* live entries and tombstones */
} table;
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static void *const TOMBSTONE = (void *)&table;

static size_t slot_of(void *key, size_t capacity)
{
    uintptr_t k = (uintptr_t)key;
    k ^= k >> 17;
    k *= 0x9E3779B97F4A7C15ull;
    return (size_t)(k >> 7) & (capacity - 1);
}

static struct block *find(void *key)
{
    if (key == NULL || key == TOMBSTONE || table.capacity == 0)
        return NULL;
    for (size_t i = slot_of(key, table.capacity), n = 0; n < table.capacity;
         i = (i + 1) & (table.capacity - 1), ++n) {
        if (table.keys[i] == key)
            return &table.blocks[i];
        if (table.keys[i] == NULL)
            return NULL;
    }
    return NULL;
}

/* Places a key known to be absent into a table with room to spare. */
static void place(void *key, struct block b)
{
    size_t i = slot_of(key, table.capacity);
    while (table.keys[i] != NULL && table.keys[i] != TOMBSTONE)
        i = (i + 1) & (table.capacity - 1);
    if (table.keys[i] == NULL)
        ++table.used;
    table.keys[i] = key;
    table.blocks[i] = b;
    ++table.live;
}

static int rebuild(size_t capacity)
{
    void **keys = calloc(capacity, sizeof *keys);
    struct block *blocks = calloc(capacity, sizeof *blocks);
    if (keys == NULL || blocks == NULL) {
        free(keys);
        free(blocks);
        return 0;
    }
    void **old_keys = table.keys;
    struct block *old_blocks = table.blocks;
    size_t old_capacity = table.capacity;
    table.keys = keys;
    table.blocks = blocks;
    table.capacity = capacity;
    table.live = 0;
    table.used = 0;
    for (size_t i = 0; i < old_capacity; ++i)
        if (old_keys[i] != NULL && old_keys[i] != TOMBSTONE)
            place(old_keys[i], old_blocks[i]);
    free(old_keys);
    free(old_blocks);
    return 1;
}

static int insert(void *key, struct block b)
{
    if ((table.used + 1) * 2 > table.capacity) {
        size_t capacity = table.capacity ? table.capacity : 64;
        /* Double only when live entries need it; otherwise just sweep the
         * tombstones away at the same size. */
        while ((table.live + 1) * 4 > capacity)
            capacity *= 2;
        if (!rebuild(capacity))
            return 0;
    }
    place(key, b);
    return 1;
}

static void erase(struct block *b)
{
    size_t i = (size_t)(b - table.blocks);
    table.keys[i] = TOMBSTONE;
    --table.live;
}

HLOCAL LocalAlloc(uint32_t flags, size_t bytes)
{
    /* The compaction and discard hints mean nothing here, but real plug-ins
     * pass them, so they are accepted and ignored. */
    if (flags & ~(LMEM_MOVEABLE | LMEM_ZEROINIT | LMEM_NOCOMPACT | LMEM_NODISCARD | LMEM_DISCARDABLE))
        return NULL;
    const struct LocalAllocator *a = allocator;
    void *data;
    if (a != NULL)
        data = a->alloc(bytes, (flags & LMEM_ZEROINIT) != 0);
    else /* malloc(0) may return NULL; a zero-byte block is still a block. */
        data = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (data == NULL)
        return NULL;
    HLOCAL handle = LocalAdopt(flags & LMEM_MOVEABLE, data, bytes, a != NULL ? a->release : NULL);
    if (handle == NULL) {
        if (a != NULL)
            a->release(data, bytes);
        else
            free(data);
    }
    return handle;
}

HLOCAL LocalAdopt(uint32_t flags, void *data, size_t bytes, void (*release)(void *data, size_t bytes))
{
    if (data == NULL || (flags & ~LMEM_MOVEABLE) != 0)
        return NULL;
    struct block b = {data, bytes, flags & LMEM_MOVEABLE, 0, release};
    /* A moveable block's handle must differ from every address; the byte
     * after the data pointer's alignment slot is never an address we hand out. */
    void *handle = (flags & LMEM_MOVEABLE) ? (void *)((uintptr_t)data | 1u) : data;
    pthread_mutex_lock(&table_lock);
    int ok = find(handle) == NULL && insert(handle, b);
    pthread_mutex_unlock(&table_lock);
    return ok ? handle : NULL;
}

void LocalSetAllocator(const struct LocalAllocator *a)
{
    allocator = a;
}

uint32_t LocalFlags(HLOCAL h)
{
    pthread_mutex_lock(&table_lock);
    struct block *b = find(h);
    uint32_t flags = b ? b->flags : 0;
    pthread_mutex_unlock(&table_lock);
    return flags;
}

void *LocalLock(HLOCAL h)
{
    pthread_mutex_lock(&table_lock);
    struct block *b = find(h);
    void *data = NULL;
    if (b != NULL) {
        if ((b->flags & LMEM_MOVEABLE) && b->locks < UINT32_MAX)
            ++b->locks;
        data = b->data;
    }
    pthread_mutex_unlock(&table_lock);
    return data;
}

int32_t LocalUnlock(HLOCAL h)
{
    pthread_mutex_lock(&table_lock);
    struct block *b = find(h);
    int32_t still_locked = 0;
    if (b != NULL && b->locks > 0)
        still_locked = --b->locks > 0;
    pthread_mutex_unlock(&table_lock);
    return still_locked;
}

HLOCAL LocalFree(HLOCAL h)
{
    if (h == NULL)
        return NULL;
    pthread_mutex_lock(&table_lock);
    struct block *b = find(h);
    struct block gone = {NULL, 0, 0, 0, NULL};
    if (b != NULL) {
        gone = *b;
        erase(b);
    }
    pthread_mutex_unlock(&table_lock);
    if (gone.data == NULL)
        return h;
    if (gone.release != NULL)
        gone.release(gone.data, gone.size);
    else
        free(gone.data);
    return NULL;
}

size_t LocalSize(HLOCAL h)
{
    pthread_mutex_lock(&table_lock);
    struct block *b = find(h);
    size_t size = b ? b->size : 0;
    pthread_mutex_unlock(&table_lock);
    return size;
}

size_t LocalLiveCount(void)
{
    pthread_mutex_lock(&table_lock);
    size_t live = table.live;
    pthread_mutex_unlock(&table_lock);
    return live;
}
