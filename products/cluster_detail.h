#pragma once
// The clustering's inner steps, open to the tests.
#include <cstdint>
#include <optional>
#include <vector>

#include "products/clusters.h"

namespace vandrel::detail {

// Centres are kept in fixed point: kCentreScale x the mean level, rounded, kMaxBands values
// per centre (bands past the layers 0). A squared distance between levels l and a centre C is
// sum_j (kCentreScale l_j - C_j)^2, exact in 32 bits.
inline constexpr int kCentreScale = 64;
using FixedCentres = std::vector<std::int32_t>;

// kCentreScale x sum / count, rounded to the nearest (halves up); count > 0, sum >= 0.
std::int32_t fixedMean(std::int64_t sum, std::int64_t count);

// The index of the centre nearest to a point with `levels` (one per band): the smallest
// squared distance above, ties to the lower index.
int nearestCentre(const std::uint8_t* levels, int bands, const FixedCentres& centres);

// Points whose distances to the centres are computed together.
inline constexpr int kNearestBlock = 256;

// For n points (n a multiple of 16, at most kNearestBlock) with levels lv[j][i] in `bands`
// bands, and k centres (kMaxBands values each): the nearest centre of each, as nearestCentre
// finds it, in label[i], and in slack[i] how much nearer it is than the second nearest, in
// 1/16 level, rounded down and two units less (for the rounding of the roots and of the
// centres' drifts), at most 255 (0 on a tie). nearestInBlock runs the fastest code the processor
// has; nearestInBlockPlain, the code for any processor, gives the same to the bit.
void nearestInBlock(const std::uint8_t (*lv)[kNearestBlock], int bands, int n,
                    const std::int32_t* centres, int k, std::uint8_t* label, std::uint8_t* slack);
void nearestInBlockPlain(const std::uint8_t (*lv)[kNearestBlock], int bands, int n,
                         const std::int32_t* centres, int k, std::uint8_t* label,
                         std::uint8_t* slack);

// The outcome of an iteration: its last centres (the means of its last assignment, a
// cluster without points keeping its centre), the sums of the levels and the pixel counts
// per cluster (sums at cluster x kMaxBands + band), and the assignment steps taken.
struct Iteration {
  FixedCentres centres;
  std::vector<std::int64_t> sums;
  std::vector<std::int64_t> counts;
  int iterations = 0;
};

// The k-means iteration from `centres` until a step would move fewer than 1 in kStopShare of
// the valid pixels (that step is taken back) or after `maxIterations` steps: on the distinct
// patterns, each weighted with its pixel count, or on every valid pixel. Both give the same
// outcome.
Iteration iteratePatterns(const LS_layers8& layers, const FixedCentres& centres,
                          int maxIterations = kMaxIterations);
Iteration iteratePixels(const LS_layers8& layers, const FixedCentres& centres,
                        int maxIterations = kMaxIterations);

enum class ClusterPath {
  Automatic,  // patterns where they repeat (or the scene is small), else cells then pixels
  Patterns,   // every start on the pattern table
  Cells,      // starts on the coarse table, the kept one refined on the pixels
};

struct ClusterTuning {
  ClusterPath path = ClusterPath::Automatic;
  int starts = kClusterStarts;
};

// clusterLevels with its inner choices made by the caller.
Clustering clusterLevels(const LS_layers8& layers, const ClusterRequest& request,
                         const ProgressFn& progress, const ClusterTuning& tuning);

}  // namespace vandrel::detail
