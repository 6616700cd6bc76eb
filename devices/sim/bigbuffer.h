// Storage for the simulated cameras' large buffers (the specimen and its copies, the frames they
// make): in huge pages where the system lets a process ask for them. First touching tens of
// megabytes a small page at a time costs more than making the specimen on some machines (every
// page fault of a virtual machine is slow), and the first frame waits for all of it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace sim {

// Zeroed false leaves new elements as they come (the kernel's fresh pages are zero anyway), for
// buffers that are written whole before they are read: their pages are then first touched by the
// threads that fill them, side by side, instead of by one zeroing pass.
template<typename T, bool Zeroed = true>
struct HugePageAllocator
{
    using value_type = T;
    template<typename U>
    struct rebind
    {
        using other = HugePageAllocator<U, Zeroed>;
    };
    static constexpr size_t kHugePage = size_t(2) << 20;
    // Smaller buffers stay on the ordinary heap: a huge page for each would waste memory.
    static constexpr size_t kHugeFrom = size_t(1) << 20;

    HugePageAllocator() = default;
    template<typename U>
    HugePageAllocator(const HugePageAllocator<U, Zeroed> &)
    { }

    template<typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        if constexpr (!Zeroed && sizeof...(Args) == 0) {
            ::new (static_cast<void *>(p)) U;
        } else {
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
        }
    }

    T *allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T) - kHugePage) {
            throw std::bad_alloc();
        }
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugeFrom) {
            return static_cast<T *>(::operator new(bytes));
        }
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void *p = std::aligned_alloc(kHugePage, rounded);
        if (!p) {
            throw std::bad_alloc();
        }
        // Only advice: without huge pages the buffer works the same, in small pages.
        madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }

    void deallocate(T *p, size_t n)
    {
        if (n * sizeof(T) < kHugeFrom) {
            ::operator delete(p);
        } else {
            std::free(p);
        }
    }
};

template<typename T, typename U, bool Z>
bool operator==(const HugePageAllocator<T, Z> &, const HugePageAllocator<U, Z> &)
{
    return true;
}

template<typename T, typename U, bool Z>
bool operator!=(const HugePageAllocator<T, Z> &, const HugePageAllocator<U, Z> &)
{
    return false;
}

template<typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;
// Resized without zeroing: every element is written before it is read.
template<typename T>
using BigUnsetVector = std::vector<T, HugePageAllocator<T, false>>;

} // namespace sim
