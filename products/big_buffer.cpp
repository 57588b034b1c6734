#include "products/big_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace vandrel {

void* allocateBlock(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
  if (bytes < kBigBlockBytes) {
    void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only advice: without transparent huge pages the block works the same, only slower.
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void releaseBlock(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes == 0) bytes = 1;
  if (bytes < kBigBlockBytes)
    std::free(p);
  else
    munmap(p, bytes);
}

}  // namespace vandrel
