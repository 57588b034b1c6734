/*
 * Blocks below kBigBlockBytes come from malloc or calloc, larger ones from mapHugeBlock.
 * releaseBlock picks its path by the size it is given, so the allocation's size must be passed
 * back.
 */
#include "products/big_buffer.h"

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

}  // namespace vandrel
