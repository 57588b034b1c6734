// The desktop program's entry point. It takes no command-line arguments.
#include <QApplication>
#include <QListWidget>

#include "app/gdal_export.h"
#include "formats/gdal/gdal_bands.h"
#include "histogram/histowindow.h"
#include "mainwin/form1.h"
#include "platform/events.h"
#include "platform/ui_probe.h"
#include "shell/hyperlink.h"
#include "shell/shell_resources.h"
#include "shell/splash.h"
#include "viewer/image_view.h"

namespace {

// With VANDREL_UI_PROBE set: the log's lines and the image views' paints go to the probe too.
void probeTheWindow(vandrel::TForm1& form) {
  if (!vandrel::platform::uiProbeRunning()) return;
  QListWidget* log = form.ListBox1;
  QObject::connect(log->model(), &QAbstractItemModel::rowsInserted, log,
                   [log](const QModelIndex&, int first, int last) {
                     for (int row = first; row <= last; ++row)
                       vandrel::platform::noteUiLine(log->item(row)->text());
                   });
  vandrel::viewer::ImageView::setPaintObserver(
      [](const vandrel::viewer::ImageView& view, auto start, auto end) {
        vandrel::platform::noteUiPaint(view.objectName(), start, end);
      });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vandrel::platform::startUiProbe();
  // The hyperlink class exists before any window, so the text dialog's template finds it.
  vandrel::shell::RegisterHyperlinkClass();
  // The start-up waits here until the splash has closed itself, 3000 ms from now.
  vandrel::shell::ShowSplash();
  QApplication::setWindowIcon(vandrel::shell::loadIconResource(1));
  vandrel::platform::installCoreUi();
  vandrel::Form1 = new vandrel::TForm1;
  // GeoTIFFs, other rasters and Landsat metadata files are read through GDAL.
  vandrel::Form1->setSceneOpener(vandrel::gdal::openBandArgument);
  // The export's GeoTIFFs are written through GDAL too.
  vandrel::Form1->setGeoTiffWriter(vandrel::gdalGeoTiffWriter());
  probeTheWindow(*vandrel::Form1);
  vandrel::Histowindow = new vandrel::THistowindow(vandrel::Form1);
  vandrel::Form1->show();
  return app.exec();
}
