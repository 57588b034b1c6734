#pragma once
// Memory for whole scenes on transparent huge pages.
//
// Bands, rasters, hash tables and class maps of a full scene are hundreds of megabytes each.
// With 4 KiB pages the kernel takes a fault for every 4 KiB touched and random probes also
// miss the TLB; with 2 MiB pages both nearly vanish. The advice is only a hint: without
// transparent huge pages everything works the same, only slower.
#include <cstddef>
#include <vector>

namespace vandrel {

constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;
// Blocks of at least this many bytes are worth mapping on their own.
constexpr std::size_t kBigBlockBytes = std::size_t{1} << 20;

// `bytes` (> 0) of zero-filled memory straight from the kernel, advised for huge pages;
// nullptr when it cannot be had. Release with unmapHugeBlock(p, bytes).
void* mapHugeBlock(std::size_t bytes) noexcept;
void unmapHugeBlock(void* p, std::size_t bytes) noexcept;

// Advises the whole huge pages that lie inside [p, p + bytes).
void adviseHugePages(void* p, std::size_t bytes) noexcept;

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

}  // namespace vandrel
