#pragma once
// What every clustering must satisfy, checked against the pixels themselves, and a plain pixel
// k-means to measure its sum of squares against (shared by the product and the scene tests).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/layers.h"
#include "products/class_table.h"
#include "products/clusters.h"

namespace vandrel::test {

// The valid pixels' levels, one row of `bands` values per valid pixel, and their positions.
struct ValidPixels {
  int bands = 0;
  std::vector<double> levels;
  std::vector<std::size_t> at;
};

inline ValidPixels validPixels(const LS_layers8& layers) {
  ValidPixels v;
  v.bands = layers.size();
  for (std::size_t i = 0; i < layers[0].Pixels.size(); ++i) {
    bool any = false;
    for (int j = 0; j < v.bands; ++j) any |= layers[j].Pixels[i] != 0;
    if (!any) continue;
    v.at.push_back(i);
    for (int j = 0; j < v.bands; ++j) v.levels.push_back(layers[j].Pixels[i]);
  }
  return v;
}

inline double squaredDistance(const double* a, const double* b, int bands) {
  double d = 0;
  for (int j = 0; j < bands; ++j) d += (a[j] - b[j]) * (a[j] - b[j]);
  return d;
}

// Lloyd's iteration on every pixel in doubles from k-means++ centres drawn with std::mt19937,
// until no more than 1 in 1000 pixels change or 50 steps; the within-cluster sum of squares.
inline double plainKMeans(const ValidPixels& v, int k, unsigned seed) {
  const int nb = v.bands;
  const std::size_t n = v.at.size();
  std::mt19937_64 rng(seed);
  std::vector<double> centres;
  std::vector<double> d2(n, std::numeric_limits<double>::max());
  std::size_t pick = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  for (int c = 0; c < k; ++c) {
    centres.insert(centres.end(), &v.levels[pick * nb], &v.levels[pick * nb] + nb);
    for (std::size_t i = 0; i < n; ++i)
      d2[i] = std::min(d2[i], squaredDistance(&v.levels[i * nb], &centres[c * nb], nb));
    std::discrete_distribution<std::size_t> next(d2.begin(), d2.end());
    pick = next(rng);
  }
  std::vector<int> label(n, -1);
  double sse = 0;
  for (int it = 0; it < 50; ++it) {
    std::size_t changed = 0;
    std::vector<double> sums(static_cast<std::size_t>(k) * nb, 0);
    std::vector<std::size_t> counts(k, 0);
    sse = 0;
    for (std::size_t i = 0; i < n; ++i) {
      int best = 0;
      double bestD = std::numeric_limits<double>::max();
      for (int c = 0; c < k; ++c) {
        const double d = squaredDistance(&v.levels[i * nb], &centres[c * nb], nb);
        if (d < bestD) bestD = d, best = c;
      }
      changed += label[i] != best;
      label[i] = best;
      sse += bestD;
      ++counts[best];
      for (int j = 0; j < nb; ++j) sums[best * nb + j] += v.levels[i * nb + j];
    }
    for (int c = 0; c < k; ++c)
      if (counts[c] > 0)
        for (int j = 0; j < nb; ++j) centres[c * nb + j] = sums[c * nb + j] / counts[c];
    if (changed * 1000 <= n) break;
  }
  // The sum of squares about the final means.
  sse = 0;
  std::vector<double> sums(static_cast<std::size_t>(k) * nb, 0);
  std::vector<std::size_t> counts(k, 0);
  for (std::size_t i = 0; i < n; ++i) {
    ++counts[label[i]];
    for (int j = 0; j < nb; ++j) sums[label[i] * nb + j] += v.levels[i * nb + j];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int c = label[i];
    for (int j = 0; j < nb; ++j) {
      const double e = v.levels[i * nb + j] - sums[c * nb + j] / counts[c];
      sse += e * e;
    }
  }
  return sse;
}

// The clustering is a classification of the valid pixels whose table holds its pixels'
// means; at most 1 in 1000 valid pixels is nearer another cluster's mean than its own; the
// sum of squares it reports is its own. Returns that sum of squares.
inline double checkClustering(const LS_layers8& layers, const Clustering& result, int k) {
  const ValidPixels v = validPixels(layers);
  const int nb = v.bands;
  const Classification& classes = result.classes;
  EXPECT_GE(classes.count, 1);
  EXPECT_LE(classes.count, k);
  EXPECT_EQ(result.centres.size(), static_cast<std::size_t>(classes.count));

  // Numbered by first occurrence; fill is 0, valid pixels are not.
  std::int32_t seen = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < classes.ClassMap.size(); ++i) {
    const std::int32_t c = classes.ClassMap[i];
    const bool valid = next < v.at.size() && v.at[next] == i;
    next += valid;
    if (c == 0 ? valid : !valid || c > seen + 1) {
      ADD_FAILURE() << "pixel " << i << " is in class " << c << " after classes 1 to " << seen;
      return 0;
    }
    seen = std::max(seen, c);
  }
  EXPECT_EQ(seen, classes.count);

  // The means of each class's pixels, by the test's own sums.
  std::vector<double> sums(static_cast<std::size_t>(classes.count + 1) * nb, 0);
  std::vector<std::size_t> counts(classes.count + 1, 0);
  for (std::size_t p = 0; p < v.at.size(); ++p) {
    const std::int32_t c = classes.ClassMap[v.at[p]];
    ++counts[c];
    for (int j = 0; j < nb; ++j) sums[c * nb + j] += v.levels[p * nb + j];
  }
  std::vector<double> means(sums.size());
  const ClassTable table(classes, layers, true);
  for (std::int32_t c = 1; c <= classes.count; ++c) {
    EXPECT_EQ(table.pixels(c), counts[c]);
    for (int j = 0; j < nb; ++j) {
      means[c * nb + j] = sums[c * nb + j] / counts[c];
      EXPECT_NEAR(table.mean(c, j), means[c * nb + j], 1e-9) << "class " << c << " band " << j;
      EXPECT_NEAR(result.centres[c - 1][j], means[c * nb + j], 1e-9);
    }
  }

  // The fixpoint, and the sum of squares.
  std::size_t astray = 0;
  double sse = 0;
  for (std::size_t p = 0; p < v.at.size(); ++p) {
    const std::int32_t own = classes.ClassMap[v.at[p]];
    const double ownD = squaredDistance(&v.levels[p * nb], &means[own * nb], nb);
    sse += ownD;
    // The clusters are iterated with centres rounded to 1/64 level (by up to r = sqrt(bands)
    // / 128), which moves a squared distance d^2 by up to 2 d r + r^2.
    const double r = std::sqrt(nb) / 128;
    for (std::int32_t c = 1; c <= classes.count; ++c)
      if (const double d = squaredDistance(&v.levels[p * nb], &means[c * nb], nb);
          d < ownD - 2 * r * (std::sqrt(ownD) + std::sqrt(d)) - 2 * r * r) {
        ++astray;
        break;
      }
  }
  EXPECT_LE(astray * 1000, v.at.size()) << astray << " of " << v.at.size() << " pixels";
  EXPECT_NEAR(result.sumOfSquares, sse, 1e-9 * sse);
  return sse;
}

// The lowest sum of squares of `runs` plain k-means++ runs.
inline double bestPlainKMeans(const LS_layers8& layers, int k, int runs) {
  const ValidPixels v = validPixels(layers);
  double best = std::numeric_limits<double>::max();
  for (int r = 0; r < runs; ++r) best = std::min(best, plainKMeans(v, k, 1000 + r));
  return best;
}

}  // namespace vandrel::test
