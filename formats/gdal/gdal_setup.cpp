#include "formats/gdal/gdal_setup.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>

#include "core/errors.h"

namespace vandrel::gdal {

const char* const kBandDrivers[] = {"GTiff", "PNG", "JPEG", nullptr};

namespace {

// What the results are written with, beside the band drivers.
constexpr std::string_view kResultDrivers[] = {"COG", "GTiff", "MEM"};

bool kept(std::string_view driver) {
  const auto same = [driver](std::string_view name) { return name == driver; };
  return std::any_of(std::begin(kResultDrivers), std::end(kResultDrivers), same) ||
         std::any_of(std::begin(kBandDrivers), std::end(kBandDrivers) - 1,
                     [&](const char* name) { return same(name); });
}

}  // namespace

void prepareGdal() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    // Reports are recorded per thread before a handler is called; the quiet handler only
    // keeps them off standard error, where they would come before our own message.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // /vsicurl/ and the cloud file systems built on it open only this address, which no
    // path names ("/vsicurl/..." is compared whole): none at all.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "none");
    OSRSetPROJEnableNetwork(FALSE);
    GDALAllRegister();
    GDALDriverManager* drivers = GetGDALDriverManager();
    for (int i = drivers->GetDriverCount() - 1; i >= 0; --i) {
      GDALDriver* driver = drivers->GetDriver(i);
      if (kept(driver->GetDescription())) continue;
      // As the driver manager itself lets go of its drivers at the end.
      drivers->DeregisterDriver(driver);
      GDALDestroyDriver(driver);
    }
  });
}

std::string lastGdalReport() {
  const char* message = CPLGetLastErrorMsg();
  return message ? shortenedName(message, 400) : std::string();
}

}  // namespace vandrel::gdal
