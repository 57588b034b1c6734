// The global operator new / delete of vandrel_big_new, linked into this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/memory.h"

namespace {

bool onOwnMapping(const void* p) {
  // A mapped block starts on a page, its bookkeeping in front of what new returns.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  return at % page == 16;
}

TEST(BigNew, LargeBlocksAreMappedAndEveryFormReleasesItsOwn) {
  for (const std::size_t bytes : {std::size_t{24}, vandrel::kBigBlockBytes - 17,
                                  vandrel::kBigBlockBytes, 5 * vandrel::kHugePageBytes + 3}) {
    SCOPED_TRACE(bytes);
    char* one = static_cast<char*>(::operator new(bytes));
    char* many = new char[bytes];
    EXPECT_EQ(onOwnMapping(one), bytes + 16 >= vandrel::kBigBlockBytes);
    std::memset(one, 1, bytes);
    std::memset(many, 2, bytes);
    EXPECT_EQ(one[bytes - 1] + many[bytes - 1], 3);
    ::operator delete(one, bytes);
    delete[] many;
  }
}

TEST(BigNew, SizesPastTheAddressSpaceFailWithoutWrapping) {
  // Read at run time, so that the compiler neither warns about nor folds the size.
  volatile std::size_t unlikely = std::numeric_limits<std::size_t>::max() - 8;
  const std::size_t huge = unlikely;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  static int handlerCalls = 0;
  std::set_new_handler([] {
    ++handlerCalls;
    std::set_new_handler(nullptr);
  });
  EXPECT_THROW((void)::operator new[](huge), std::bad_alloc);
  EXPECT_EQ(handlerCalls, 1);
}

}  // namespace
