// A hint for the adaptive mesher's large working arrays (error records, mesh
// arrays, the priority heap), which are read and written at random: where the
// system offers huge pages on request (Linux), asking for them saves a page
// fault per 4 KB on first touch and most address-translation misses after.
// Elsewhere, and for arrays under 2 MB, nothing happens. Only a hint: the
// memory and what it holds are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

inline void adviseHugePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t PAGE = 4096;
    if (!block || bytes < (size_t{2} << 20)) return;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + PAGE - 1) & ~(PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
