// Scenes beside bitmaps: band-list entries that are GeoTIFFs, other rasters or Landsat
// metadata files, loaded through the scene opener the program sets; the level options that
// say how their deeper bands become levels.
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "core/core_ui.h"
#include "core/layers.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "mainwin/levels_dialog.h"
#include "platform/dialogs.h"
#include "platform/events.h"

namespace vandrel {
namespace {

const QString kLevelsValue = QStringLiteral("Vandrel.Levels");

}  // namespace

int TForm1::layerCount(const std::string& path) const {
  if (!m_opener || isBmpArgument(path)) return 1;
  try {
    return std::max<int>(1, static_cast<int>(m_opener(path).bands.size()));
  } catch (const std::exception&) {
    return 1;  // loading will say what is wrong with it
  }
}

bool TForm1::loadBands(const std::vector<std::string>& paths, LS_layers8& layers,
                       PipelineHost& host, CoreUi& ui, const LoadShown& shown,
                       std::vector<SceneLayer>& details) const {
  details.clear();
  if (!m_opener || std::all_of(paths.begin(), paths.end(), isBmpArgument))
    return readLayers(paths, layers, ui);
  // Progress per layer, in thousandths, reported only when it moved; a Cancel stops the
  // read at the next report (the reader cannot take an exception through GDAL).
  std::int64_t last = -1;
  bool cancelled = false;
  const LoadReport report = [&](int layer, int count, const std::string& name, double share) {
    const std::int64_t done =
        layer * std::int64_t{1000} + static_cast<std::int64_t>(std::clamp(share, 0.0, 1.0) * 1000);
    if (done != last) {
      last = done;
      shown(name, done, count * std::int64_t{1000});
    }
    try {
      host.checkCancelled();
    } catch (...) {
      cancelled = true;
    }
    return !cancelled;
  };
  // As the bitmap loader does before its first band: the window's events flow from here on,
  // and a Cancel already pressed ends the load.
  ui.processPendingEvents();
  SceneLoad scene;
  try {
    // Each line is shown as it is made, the pending events let through behind it: a Cancel
    // pressed by then stops the load at the next report.
    const LoadLog log = [&host, &ui](const std::string& line) {
      host.debugview(line);
      ui.processPendingEvents();
    };
    scene = loadScene(paths, m_levelOptions, m_opener, report, log);
  } catch (const ELoadCancelled&) {
    host.checkCancelled();  // ends the step as cancelled
    throw;
  } catch (const ESceneError& e) {
    // The loader's own refusals are shown as LoadLayers shows them; the rest reach the
    // default error display.
    if (e.caption().empty()) throw;
    ui.messageBox(e.what(), e.caption());
    return false;
  }
  layers = scene.layers;
  details = std::move(scene.details);
  return true;
}

void TForm1::loadLevelOptions() {
  // A missing or unreadable value gives the defaults; nothing to report.
  m_levelOptions = parseLevelOptions(detail::storedText(kLevelsValue).value_or("").toStdString());
}

void TForm1::saveLevelOptions() {
  // As the enhancement choice: remembered when the store can be written, in force either way.
  detail::storeText(kLevelsValue, QByteArray::fromStdString(levelOptionsText(m_levelOptions)));
}

void TForm1::LevelsButtonClick() {
  TLevelsDialog dialog(this, m_levelOptions);
  if (platform::dialogs().execDialog(dialog) != QDialog::Accepted) return;
  m_levelOptions = dialog.options();
  saveLevelOptions();
}

}  // namespace vandrel
