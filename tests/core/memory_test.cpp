#include "core/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace vandrel {
namespace {

// Blocks that allocateBlock promises to be zero: every block of kBigBlockBytes and more, and
// smaller ones asked for zeroed. Before each, a block of the same size is filled and freed,
// so that memory the allocator hands out again is not zero by chance.
struct ZeroCase {
  const char* name;
  std::size_t bytes;
  bool zeroed;
};
void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }

class AllocateBlock : public testing::TestWithParam<ZeroCase> {};

TEST_P(AllocateBlock, GivesZeroMemoryWherePromised) {
  const ZeroCase& c = GetParam();
  void* used = std::malloc(c.bytes);
  ASSERT_NE(used, nullptr);
  std::memset(used, 0xA5, c.bytes);
  std::free(used);
  auto* p = static_cast<unsigned char*>(allocateBlock(c.bytes, c.zeroed));
  EXPECT_TRUE(std::all_of(p, p + c.bytes, [](unsigned char b) { return b == 0; }));
  releaseBlock(p, c.bytes);
}

const ZeroCase kZeroCases[] = {
    {"SmallZeroed", 200, true},
    {"JustBelowMappedZeroed", kBigBlockBytes - 1, true},
    {"MappedNotAskedForZero", kBigBlockBytes, false},
    {"MappedOverHugePages", 3 * kHugePageBytes + 5, false},
};
INSTANTIATE_TEST_SUITE_P(Memory, AllocateBlock, testing::ValuesIn(kZeroCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
