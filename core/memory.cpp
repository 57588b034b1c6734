/*
 * Linux memory helpers for scene-sized data. availableMemoryBytes combines /proc/meminfo with any
 * address-space limit. allocateBlock and releaseBlock choose malloc or mmap by size, so both calls
 * must be given the same byte count. reserveLarge advises huge pages after reserving and before
 * anything touches the memory.
 */
#include "core/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vandrel {

std::optional<std::uint64_t> availableMemoryBytes() {
  std::optional<std::uint64_t> available;
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0, sum = 0;
    int found = 0;
    // Each line reads "Key: value kB". The value is in KiB and the unit is skipped. When only one
    // of the two keys is present, that one alone is the sum.
    while (meminfo >> key >> kib) {
      if (key == "MemAvailable:" || key == "SwapFree:") {
        sum += kib * 1024;
        ++found;
      }
      meminfo.ignore(64, '\n');  // the unit
    }
    if (found > 0) available = sum;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (statm >> pages) {
      // The first statm field is the process's total size in pages. Example: a 4 GiB limit with 1
      // GiB in use leaves 3 GiB, and the result is the smaller of that and the meminfo figure.
      const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
      const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
      available = std::min(available.value_or(left), left);
    }
  }
  return available;
}

void* mapHugeBlock(std::size_t bytes) noexcept {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void unmapHugeBlock(void* p, std::size_t bytes) noexcept {
  if (p) munmap(p, bytes);
}

void adviseHugePages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // The start is rounded up and the end rounded down to 2 MiB. Example: p = 0x1000 with 5 MiB
  // gives first 0x200000 and last 0x400000, so one huge page is advised.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

void* allocateBlock(std::size_t bytes, bool zeroed) {
  // Zero is treated as one byte here and in releaseBlock alike, so both pick the same allocator.
  if (bytes == 0) bytes = 1;
  if (bytes < kBigBlockBytes) {
    void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void* p = mapHugeBlock(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

void releaseBlock(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes == 0) bytes = 1;
  if (bytes < kBigBlockBytes)
    std::free(p);
  else
    unmapHugeBlock(p, bytes);
}

void reserveLarge(std::vector<std::uint8_t>& v, std::size_t n) {
  v.reserve(n);
  // Four MiB or more always contains at least one whole aligned huge page.
  if (n >= 2 * kHugePageBytes) adviseHugePages(v.data(), n);
}

std::vector<std::uint8_t> largeByteBuffer(std::size_t n) {
  std::vector<std::uint8_t> v;
  reserveLarge(v, n);
  // The resize's zero fill is the first touch, so it lands on pages already advised.
  v.resize(n);
  return v;
}

}  // namespace vandrel
