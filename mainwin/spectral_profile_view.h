#pragma once
// The spectral profiles of the classes selected in the class table: one line per class
// through its mean in every band, in the class's legend colour, over the band names, with
// the value axis in reflectance where the metadata gives it for every band (else the mean
// values). Drawn in the window beside the table and saved as a PNG at a size of its own.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

#include "core/color.h"
#include "products/class_edits.h"
#include "products/class_table.h"

namespace vandrel {

struct SpectralProfiles {
  struct Line {
    std::int32_t cls = 0;
    QString label;
    QColor colour;
    std::vector<double> values;  // one per band
  };
  QStringList bands;  // the names under the axis, one per band
  QString axis;       // what the values are
  std::vector<Line> lines;
  int notDrawn = 0;  // classes selected past the lines drawn
};

// At most this many classes are drawn; a chart of more is a smear, not a comparison.
inline constexpr int kMaxProfileLines = 24;

// The profiles of `classes` (numbers of `table`, in the order given; at most
// kMaxProfileLines of them, the rest counted in notDrawn), each in its legend colour, that
// of `palette` (one per class 0 ... count; black past its end) or its class-number colour
// when `palette` is empty, and labelled with its name. Class numbers outside the table are
// left out.
SpectralProfiles classProfiles(const ClassTable& table, std::span<const TColor> palette,
                               const ClassNames& names, std::span<const std::int32_t> classes);

// Band names as short as they stay told apart: the text every name shares at its start (up
// to a separator) and at its end (from a separator) cut off, where that leaves each name
// something and no two the same.
QStringList shortBandNames(const QStringList& names);

class SpectralProfileView final : public QWidget {
  Q_OBJECT
 public:
  explicit SpectralProfileView(QWidget* parent = nullptr);

  void setProfiles(SpectralProfiles profiles);
  const SpectralProfiles& profiles() const { return m_profiles; }

  // The chart drawn on white at `size`, with a legend of the classes when it is wide enough.
  QImage image(QSize size) const;
  // The size a saved chart gets: the view's own, but at least 720 x 440.
  QSize savedSize() const;
  // Where the point of line `line` at band `band` is drawn in a chart of `size`.
  QPointF point(QSize size, int line, int band) const;

  QSize sizeHint() const override { return {234, 200}; }

 signals:
  // The user asked to save the chart (double-click or the context menu).
  void saveAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Frame {
    QRectF plot;
    double low = 0, high = 1;  // the value axis's ends
    bool legend = false;
  };
  Frame frame(QSize size) const;
  void draw(QPainter& painter, QSize size) const;

  SpectralProfiles m_profiles;
};

}  // namespace vandrel
