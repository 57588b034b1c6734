#include "viewer/zoom.h"

#include <algorithm>
#include <cmath>

namespace vandrel::viewer {

namespace {
// Rungs are 2^(n/2); a scale within this relative distance of a rung counts as on it, so that
// rounding in earlier steps never makes a step land on the rung it started from.
constexpr double kRungTolerance = 1e-9;
}  // namespace

double steppedScale(double scale, int steps) {
  if (!(scale > 0)) scale = 1;
  const double rung = 2 * std::log2(scale);  // position on the ladder, in half-octaves
  double n = std::round(rung);
  if (std::abs(rung - n) > kRungTolerance) n = steps > 0 ? std::floor(rung) : std::ceil(rung);
  const double result = std::exp2((n + steps) / 2);
  return std::clamp(result, kMinScale, kMaxScale);
}

double fitScale(int imageWidth, int imageHeight, int boxWidth, int boxHeight) {
  if (imageWidth <= 0 || imageHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return 1;
  const double s = std::min(static_cast<double>(boxWidth) / imageWidth,
                            static_cast<double>(boxHeight) / imageHeight);
  return std::clamp(s, kMinScale, kMaxScale);
}

int scrollAfterZoom(int scroll, int anchor, double oldScale, double newScale, int contentLength,
                    int boxLength) {
  const double page = (static_cast<double>(scroll) + anchor) / oldScale;
  const double wanted = std::round(page * newScale - anchor);
  const int limit = std::max(0, contentLength - boxLength);
  return static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(limit)));
}

int pixelAt(int offset, double scale, int imageLength) {
  if (imageLength <= 0) return 0;
  const auto p = static_cast<long long>(std::floor(offset / scale));
  return static_cast<int>(std::clamp<long long>(p, 0, imageLength - 1));
}

int scaledLength(int length, double scale) {
  // The small allowance keeps 105 x 1.0000000001 at 105 rather than 106.
  return static_cast<int>(std::ceil(length * scale - 1e-6));
}

int scaledPosition(int position, double scale) {
  return static_cast<int>(std::lround(position * scale));
}

}  // namespace vandrel::viewer
