#pragma once
// The histogram tool window: a band selector, the chart of the selected band with the grey
// strip above it, a read-out of the bin under the mouse, AutoNav, and saving the chart as a
// 1-bit BMP on double-click. One instance, Histowindow, created hidden at start-up.
//
// It reads LoadedLayers and never changes it. The selector lists the layers' file names in
// layer order, so its position is the index of the shown layer. Every read of a layer checks
// that position against the current LoadedLayers: an empty set shows an empty white chart,
// and a position past the end of a newer, smaller set is never read.
#include <QWidget>
#include <array>
#include <functional>

#include "histogram/histo_host.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;

namespace vandrel {

namespace platform {
class ImageWidget;
}

class THistowindow : public QWidget {
  Q_OBJECT
 public:
  // `host` (not owned) is the main window; it must outlive this window.
  explicit THistowindow(HistoHost* host, QWidget* parent = nullptr);
  ~THistowindow() override;

  // The main window calls it after every completed load. While the window is shown the
  // selector is rebuilt from the new LoadedLayers, keeping its position when the new set
  // still has it (else the first band), and the chart is redrawn; a hidden window waits for
  // its next showing, which rebuilds everything anyway.
  void layersReplaced();

  // Moves the mouse cursor to a point in screen coordinates. The default is QCursor::setPos;
  // tests install a recorder, as an offscreen platform has no cursor to move.
  using CursorMover = std::function<void(const QPoint& globalPos)>;
  void setCursorMover(CursorMover mover);

  // The components, named as in the window's layout.
  QFrame* Panel1;
  QLabel* Label2;
  QComboBox* Checklistbox1;       // a combo box despite its name: the band selector
  QLabel* Label3;                 // the read-out line
  QCheckBox* CheckBox1;           // "AutoNav"
  platform::ImageWidget* Image2;  // the grey strip, 290 x 5
  platform::ImageWidget* Image1;  // the chart, 290 x 200

  // Event handlers. The window wires them to its events, each inside platform::guarded().
  // Runs on every transition from hidden to shown: places the window beside the main
  // window's right edge, disables "Show histogram", rebuilds the selector, selects the first
  // band, draws the strip and the chart.
  void FormShow();
  // The user picked a band: its chart replaces the old one.
  void ComboBox1Change();
  // The mouse at (X, Y) of the chart: the read-out, and with AutoNav the pull onto a
  // non-empty neighbouring bin.
  void Image3MouseMove(int X, int Y);
  // Saves the chart as histogramFileName() of the band in the current directory, 1 bit per
  // pixel, after asking before an existing file is overwritten. A file that cannot be
  // created throws EFCreateError, which the handler's wrapper shows.
  void Image1DblClick();
  // "Show histogram" becomes available again; the window is hidden, not destroyed.
  void FormClose();
  // Draws the whole chart of the selected band into Image1, synchronously (the window's
  // private repaint message); a white chart when no band is selected.
  void MyRepaint();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The selected layer's histogram, or nullptr when the position names no current layer.
  const std::array<double, 256>* selectedHistogram() const;
  void fillSelector();
  void showReadout(int x, double v);

  HistoHost* m_host;
  CursorMover m_moveCursor;
};

// The one histogram window of the program; created by the start-up sequence.
extern THistowindow* Histowindow;

}  // namespace vandrel
