// The one allocation helper of the core and the module.
//
// Every allocation of the readers, conditioning, meshers and activations goes
// through allocZeroed, so a test can make the Nth allocation fail and check
// that every failure path answers its documented result and leaks nothing.
// Memory comes zero-filled (calloc), never from operator new: no exception can
// be thrown by an allocation, and none may cross the module's boundary.
#pragma once

#include <cstddef>

// Zero-filled array of count elements of size bytes; nullptr when count * size
// overflows, when count is 0, or when the system (or a test) refuses.
void* allocZeroed(size_t count, size_t size);

// Grows (or shrinks) an array, keeping its first min(oldCount, newCount)
// elements and zero-filling the rest. On failure the old block is untouched and
// still owned by the caller; the answer is nullptr.
void* reallocZeroed(void* block, size_t oldCount, size_t newCount, size_t size);

// Accepts nullptr.
void releaseMemory(void* block);

// Test hooks. failAllocationAt(n): the nth allocation from now (1 = the next)
// fails, and only that one; 0 switches failing off. allocationsSince() counts
// the allocations attempted since the last failAllocationAt call.
void failAllocationAt(long n);
long allocationsSince();
// Blocks allocated and not yet released, for tests that check that every way
// out of an import releases everything.
long liveAllocations();

// Asks for the cache line holding address ahead of its use, where the compiler
// has such a hint; it changes when memory is read, never what is read. It
// sits beside the allocator because it, too, is about memory rather than any
// one algorithm, and every part that wants it (the meshers, the bucket tree,
// the object import's point loop) includes this header already.
inline void prefetchLine(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

template <typename T>
inline T* allocArray(size_t count) {
    return static_cast<T*>(allocZeroed(count, sizeof(T)));
}
