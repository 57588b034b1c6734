#include "core/band_source.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

bool sameGrid(const BandGrid& a, const BandGrid& b) {
  if (a.width != b.width || a.height != b.height) return false;
  if (a.crsWkt.empty() || b.crsWkt.empty() || !a.geoTransform || !b.geoTransform) return true;
  if (a.crsWkt != b.crsWkt) return false;
  // Transforms written by different tools differ in their last digits; a thousandth of a
  // pixel is far below anything that would move a pixel.
  const auto& s = *a.geoTransform;
  const auto& t = *b.geoTransform;
  const double pixel = std::max({std::abs(s[1]), std::abs(s[2]), std::abs(s[4]), std::abs(s[5])});
  const double tolerance = std::max(pixel, 1e-12) * 1e-3;
  for (int i = 0; i < 6; ++i)
    if (std::abs(s[i] - t[i]) > tolerance) return false;
  return true;
}

const char* sampleTypeName(SampleType type) {
  switch (type) {
    case SampleType::UInt8:
      return "UInt8";
    case SampleType::UInt16:
      return "UInt16";
    case SampleType::Int16:
      return "Int16";
  }
  return "?";
}

}  // namespace vandrel
