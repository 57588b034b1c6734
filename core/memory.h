#pragma once
// Memory for whole scenes: bands, rasters, hash tables and class maps of a full scene are
// hundreds of megabytes each.
//
// With 4 KiB pages the kernel takes a fault for every 4 KiB touched and random probes also
// miss the TLB; with 2 MiB pages both nearly vanish. So large blocks come straight from the
// kernel, advised for transparent huge pages. The advice is only a hint: without transparent
// huge pages everything works the same, only slower.
//
// Three ways to use it:
// - BigVector<T>, for per-pixel arrays: large blocks on huge pages, new elements left
//   uninitialised (no zero fill of memory about to be overwritten anyway);
// - reserveLarge() / largeByteBuffer(), for byte vectors with the standard allocator;
// - the vandrel_big_new library, which a program links to take every allocation of a
//   megabyte or more through operator new from the kernel on huge pages (the batch tool and
//   the benchmarks do).
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;
// Blocks of at least this many bytes are worth mapping on their own.
constexpr std::size_t kBigBlockBytes = std::size_t{1} << 20;

// `bytes` (> 0) of zero-filled memory straight from the kernel, advised for huge pages;
// nullptr when it cannot be had. Release with unmapHugeBlock(p, bytes).
void* mapHugeBlock(std::size_t bytes) noexcept;
void unmapHugeBlock(void* p, std::size_t bytes) noexcept;

// How many bytes this process could still get for a scene: the system's available memory
// and free swap (/proc/meminfo), and no more than the address space left under its limit
// (RLIMIT_AS) when it has one. std::nullopt when neither can be found out.
std::optional<std::uint64_t> availableMemoryBytes();

// Advises the whole huge pages that lie inside [p, p + bytes).
void adviseHugePages(void* p, std::size_t bytes) noexcept;

// `bytes` of memory, aligned for any standard type; throws std::bad_alloc. Blocks of
// kBigBlockBytes and more are mapped from the kernel and so always zero; smaller ones are
// zero only when `zeroed` is true (calloc), else their content is unspecified (malloc).
// Release with releaseBlock(p, bytes) with the same `bytes`.
void* allocateBlock(std::size_t bytes, bool zeroed);
void releaseBlock(void* p, std::size_t bytes) noexcept;

// Makes room for `n` bytes in the empty vector `v`. Large buffers ask the system for huge
// pages before they are first touched, which makes faulting them in many times cheaper.
void reserveLarge(std::vector<std::uint8_t>& v, std::size_t n);
// A byte vector of `n` zero bytes, reserved as above.
std::vector<std::uint8_t> largeByteBuffer(std::size_t n);
// `n` value-initialised elements, their memory advised for huge pages before it is first
// touched when it is large.
template <typename T>
std::vector<T> largeVector(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  if (n * sizeof(T) >= 2 * kHugePageBytes) adviseHugePages(v.data(), n * sizeof(T));
  v.resize(n);
  return v;
}

// An allocator over allocateBlock() whose construct() default-initialises: a vector of
// integers resized with it is not zero-filled in an extra pass over memory.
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

// A per-pixel array on huge pages. Elements added by resize() or the size constructor
// without a value are left uninitialised: their values are unspecified (zero in practice
// only for a block mapped afresh) until written. Elements given a value are initialised as
// usual.
template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace vandrel
