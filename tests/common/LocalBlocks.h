// How many local-memory blocks are allocated and not yet freed, so that a
// test can prove that nothing leaked across what it did; nothing where the
// system keeps no such count (kernel32 does not, and its blocks share the
// process heap with the loader's own bookkeeping).
#pragma once

#include <cstddef>
#include <optional>

std::optional<size_t> LiveLocalBlocks();
