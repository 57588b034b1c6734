#pragma once
// Storage for per-pixel arrays of whole scenes (hundreds of megabytes).
//
// Large blocks come straight from the kernel and are marked for transparent huge pages: the
// classification's hash table is probed at random, and with 4 KiB pages nearly every probe
// would also miss the TLB. Elements are default-initialised, so a vector of integers is not
// zero-filled in an extra pass over memory it is about to overwrite anyway.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "core/huge_pages.h"

namespace vandrel {

// Returns `bytes` of memory, all zero (mapped blocks are zero by construction, small ones are
// cleared). Throws std::bad_alloc. Release with releaseBlock(p, bytes).
void* allocateBlock(std::size_t bytes, bool zeroed);
void releaseBlock(void* p, std::size_t bytes) noexcept;

template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateBlock(n * sizeof(T), false));
  }
  void deallocate(T* p, std::size_t n) noexcept { releaseBlock(p, n * sizeof(T)); }

  // Default-initialise instead of value-initialise: no zero fill for plain integers.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const BigAllocator&, const BigAllocator&) { return true; }
};

// A per-pixel array whose new elements are left uninitialised (see above).
template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace vandrel
