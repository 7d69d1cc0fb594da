// The allocator of the host model's point and polygon arrays.
//
// A million-triangle import hands its points and polygons over one at a
// time, and the arrays double their way to tens of megabytes. Each new block
// is fresh memory: at 4 KB a page fault, those faults were most of the page
// faults of a whole import. Blocks from 512 KB up are taken on 2 MB
// boundaries, rounded up to whole 2 MB pages, with the huge-page hint where
// the system has one (Linux), so that filling them faults once per 2 MB: on
// a virtual machine a fault costs microseconds, and the last page's unused
// part costs memory only while the array is that size. Smaller blocks, and
// other systems, get plain operator new. Failure throws std::bad_alloc, as
// std::allocator does.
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

    static bool isBulk(size_t count) { return count >= HUGE_PAGE / 4 / sizeof(T); }

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (isBulk(count)) {
            // aligned_alloc wants a multiple of the alignment.
            const size_t bytes = (count * sizeof(T) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
            void* block = std::aligned_alloc(HUGE_PAGE, bytes);
            if (!block) throw std::bad_alloc();
            madvise(block, bytes, MADV_HUGEPAGE);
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
