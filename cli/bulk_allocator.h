// The allocator of the host model's point and polygon arrays.
//
// A million-triangle import hands its points and polygons over one at a
// time, and the arrays double their way to tens of megabytes. Each new block
// is fresh memory: at 4 KB a page fault, those faults were most of the page
// faults of a whole import. Blocks from 2 MB up are taken on 2 MB boundaries
// with the huge-page hint where the system has one (Linux), so that filling
// them faults once per 2 MB. Smaller blocks, and other systems, get plain
// operator new. Failure throws std::bad_alloc, as std::allocator does.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

template <typename T>
struct BulkAllocator {
    using value_type = T;
    static constexpr size_t HUGE_PAGE = size_t{2} << 20;

    BulkAllocator() = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U>&) {}

    static bool isBulk(size_t count) { return count >= HUGE_PAGE / sizeof(T); }

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (isBulk(count)) {
            // aligned_alloc wants a multiple of the alignment; the hint goes
            // only on the 2 MB pages the array fills, so that the rounding
            // costs no memory.
            const size_t bytes = (count * sizeof(T) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
            void* block = std::aligned_alloc(HUGE_PAGE, bytes);
            if (!block) throw std::bad_alloc();
            madvise(block, count * sizeof(T) / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
            return static_cast<T*>(block);
        }
#endif
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }

    void deallocate(T* block, size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (isBulk(count)) {
            std::free(block);
            return;
        }
#endif
        ::operator delete(block);
    }
};

template <typename T, typename U>
bool operator==(const BulkAllocator<T>&, const BulkAllocator<U>&) {
    return true;
}
template <typename T, typename U>
bool operator!=(const BulkAllocator<T>&, const BulkAllocator<U>&) {
    return false;
}
