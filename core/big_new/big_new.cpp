// The global allocation functions of a program that links vandrel_big_new (the batch tool and
// the benchmarks): blocks of a megabyte and more come straight from the kernel and are
// advised for transparent huge pages; smaller ones come from malloc.
//
// A full scene is a few hundred megabytes per band set and per image, touched once or twice.
// With 4 KiB pages the kernel takes a page fault for every 4 KiB of it (about 300,000 faults
// for one run), which costs more than the pixel work itself; with 2 MiB pages it takes a few
// hundred. Most of the program's buffers are plain std::vectors of the core, so the place to
// choose the pages is the global allocation function of the executable. The benchmarks link
// the same functions, so that their figures come from memory allocated as in the batch tool.
//
// Memory from these functions is not zeroed, as with the standard ones; value-initialised
// vectors still zero their elements themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/memory.h"

namespace {

// In front of every block: the size of its mapping, or 0 for a block from malloc. Sixteen
// bytes keep the default new alignment.
constexpr std::size_t kHeader = 16;
static_assert(kHeader >= sizeof(std::size_t) && kHeader % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0);

void* allocate(std::size_t n) noexcept {
  if (n > static_cast<std::size_t>(-1) - kHeader - 4096) return nullptr;
  const std::size_t total = n + kHeader;
  char* base;
  std::size_t mapped = 0;
  if (total >= vandrel::kBigBlockBytes) {
    void* p = vandrel::mapHugeBlock(total);
    if (!p) return nullptr;
    base = static_cast<char*>(p);
    mapped = total;
  } else {
    base = static_cast<char*>(std::malloc(total));
    if (!base) return nullptr;
  }
  *reinterpret_cast<std::size_t*>(base) = mapped;
  return base + kHeader;
}

void release(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - kHeader;
  const std::size_t mapped = *reinterpret_cast<std::size_t*>(base);
  if (mapped)
    vandrel::unmapHugeBlock(base, mapped);
  else
    std::free(base);
}

void* allocateOrThrow(std::size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
