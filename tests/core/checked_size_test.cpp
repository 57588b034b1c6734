/*
 * Checks checkedMulAdd(a, b, c, max). It must return a * b + c when the result is at most max, and
 * throw EInvalidGraphic when the result exceeds max or would wrap 64 bits.
 */
#include "core/checked_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"

namespace vandrel {
namespace {

// An empty result marks a case that must throw.
struct MulAddCase {
  const char* name;
  std::uint64_t a, b, c, max;
  std::optional<std::uint64_t> result;  // none: refused
};

class CheckedMulAdd : public ::testing::TestWithParam<MulAddCase> {};

TEST_P(CheckedMulAdd, GivesTheSumUpToTheLimitAndRefusesBeyond) {
  const MulAddCase& t = GetParam();
  if (t.result)
    EXPECT_EQ(checkedMulAdd(t.a, t.b, t.c, t.max), *t.result);
  else
    EXPECT_THROW(checkedMulAdd(t.a, t.b, t.c, t.max), EInvalidGraphic);
}

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu, kU64Max = ~std::uint64_t{0};
// "ExactlyTheLimit" shows the limit is inclusive: 1000 * 1000 + 54 = 1000054 = max. In "SumWraps"
// the product (2^32 - 1)(2^32 + 1) is exactly 2^64 - 1, and adding kU64Max wraps it.
const MulAddCase kCases[] = {
    {"ExactlyTheLimit", 1000, 1000, 54, 1000054, 1000054},
    {"ProductOneOver", 1001, 1000, 0, 1000999, std::nullopt},
    {"AddendOneOver", 1000, 1000, 55, 1000054, std::nullopt},
    {"ZeroFactorKeepsTheAddend", 0, kU64Max, 7, 7, 7},
    // Products and sums that wrap 64 bits are refused, not reduced.
    {"ProductWraps", std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0, kU64Max, std::nullopt},
    {"SumWraps", kU32Max, kU32Max + 2, kU64Max, kU64Max, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Limits, CheckedMulAdd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
