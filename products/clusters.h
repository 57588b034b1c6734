#pragma once
// k-means clusters of the valid pixels' levels, in place of the pattern classes: a dozen
// classes a person can name instead of one class per distinct pattern. The clusters come out
// as a Classification (numbered by first occurrence, fill class 0), so the class map, the
// overlays, the class table and its files show clusters exactly as they show classes.
//
// The same request gives the same clusters on every machine and with any number of threads:
// the initial centres come from a generator of our own (never a library distribution), and
// every distance, sum and centre is computed in integers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/layers.h"
#include "products/products.h"

namespace vandrel {

inline constexpr int kMinClusters = 2;
inline constexpr int kMaxClusters = 255;
inline constexpr std::uint64_t kDefaultClusterSeed = 1;
// k-means++ starts of which the one with the lowest within-cluster sum of squares is kept.
inline constexpr int kClusterStarts = 10;
// The iteration stops when fewer than 1 in kStopShare of the valid pixels changed cluster,
// or after kMaxIterations.
inline constexpr int kStopShare = 1000;
inline constexpr int kMaxIterations = 50;

struct ClusterRequest {
  int k = 0;  // kMinClusters ... kMaxClusters
  std::uint64_t seed = kDefaultClusterSeed;
};

struct Clustering {
  // Class c (1 ... count) is the cluster of the c-th distinct cluster met in pixel order;
  // 0 where a pixel is 0 in every layer (fill). count is the number of clusters that hold
  // pixels, at most k.
  Classification classes;
  // Assignment steps of the kept start on the full data (the valid pixels, or their
  // patterns with their pixel counts).
  int iterations = 0;
  // Where the starts ran on coarse cells: the steps on a sample of the valid pixels (and its
  // size) that came between them and the pixels; 0 where the patterns were the full data.
  int sampleIterations = 0;
  std::size_t samplePixels = 0;
  // Of the valid pixels' levels about their cluster's mean, summed over pixels and bands.
  double sumOfSquares = 0;
  // Mean levels of class c at index c - 1, one value per layer.
  std::vector<std::array<double, kMaxBands>> centres;
};

// Why `layers` cannot be clustered into k clusters, as one sentence; std::nullopt when they
// can. Refuses a set classificationRefusal() refuses, k outside kMinClusters...kMaxClusters,
// and a scene with fewer than k distinct valid patterns (counted until the k-th is met).
std::optional<std::string> clusterRefusal(const LS_layers8& layers, int k);

// k-means on the levels of the valid pixels: k-means++ initial centres from the seed,
// kClusterStarts starts, each iterated until the stop rule above; the start with the lowest
// within-cluster sum of squares is kept. Where patterns repeat, every distinct pattern enters
// once with its pixel count as weight; where nearly every pixel is a pattern of its own, the
// starts run on a coarse table (cells of the level space with their pixel counts and sums),
// the kept one is iterated on a sample of the pixels and then on all of them. Progress as for ClassifyPatterns, in units of the
// work (a throw from `progress` ends the clustering). Throws EProductRefused when
// clusterRefusal() refuses, std::bad_alloc.
Clustering clusterLevels(const LS_layers8& layers, const ClusterRequest& request,
                         const ProgressFn& progress = {});

}  // namespace vandrel
