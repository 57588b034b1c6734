#include "histogram/chart.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(BarHeight, Smoke) { EXPECT_EQ(barHeight(1.0, 200), 200); }

}  // namespace
}  // namespace vandrel
