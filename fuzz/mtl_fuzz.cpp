// Fuzzes the reader of Landsat product metadata: whatever a metadata file holds, it is read
// or refused with ESceneError, and what is read names only plain files beside the metadata
// and finite numbers in their ranges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/gdal/mtl.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "mtl_fuzz: %s\n", what);
  std::abort();
}

bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

void checkRange(const std::optional<double>& v, double lo, double hi, const char* what) {
  if (v && (!std::isfinite(*v) || *v < lo || *v > hi)) finding(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vandrel;
  if (size > gdal::kMaxMtlBytes) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const gdal::MtlDocument document = gdal::parseMtl(text, "x_MTL.txt");
    const gdal::LandsatProduct product = gdal::landsatProduct(document, "x_MTL.txt");
    for (const gdal::LandsatBand& band : product.bands) {
      if (!plainFileName(band.fileName)) finding("a band file is not a plain file name");
      checkRange(band.reflectanceMult, 0, 1, "a reflectance factor out of its range");
      checkRange(band.reflectanceAdd, -10, 10, "a reflectance offset out of its range");
      if (band.quantizeCalMax && (*band.quantizeCalMax < 1 || *band.quantizeCalMax > 65535))
        finding("a quantisation maximum out of its range");
    }
    if (!product.qaFileName.empty() && !plainFileName(product.qaFileName))
      finding("the QA file is not a plain file name");
  } catch (const ESceneError& e) {
    if (std::string(e.what()).size() > 4096) finding("a message of more than 4 KiB");
  }
  return 0;
}
