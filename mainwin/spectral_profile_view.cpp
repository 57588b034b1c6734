/*
 * Turns the class table into profile data and draws it as a line chart. classProfiles() picks
 * reflectance or mean values, gives each accepted class one line, and shortens the band names
 * through shortBandNames(). frame() works out the value range and the plot rectangle from the
 * data, the font and the target size. draw() paints into any painter from that frame and point(),
 * so the widget in paintEvent and the PNG from image() come out alike at their own sizes.
 */
#include "mainwin/spectral_profile_view.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "products/products.h"

namespace vandrel {

namespace {

// Outer margin, in pixels, kept free on every side of the chart.
constexpr double kMargin = 6;
// Charts narrower than this many pixels get no legend, so the plot keeps its room.
constexpr int kMinLegendWidth = 420;

bool isSeparator(QChar c) { return c == u'_' || c == u'.' || c == u' ' || c == u'-' || c == u':'; }

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts`.
double niceStep(double span, int parts) {
  // Example: span 0.37 in 4 parts gives raw 0.0925 and power 0.01; 0.01, 0.02 and 0.05 are all
  // below raw, so the step is 0.1. The span must be positive, which frame() makes sure of.
  const double raw = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

QString tickText(double v, double step) {
  // Decimals follow the step's magnitude: step 0.05 gives floor(log10) = -2, so 2 decimals; step
  // 20 gives -1, clamped to 0.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
  return QString::number(v, 'f', decimals);
}

}  // namespace

SpectralProfiles classProfiles(const ClassTable& table, std::span<const TColor> palette,
                               const ClassNames& names, std::span<const std::int32_t> classes) {
  SpectralProfiles p;
  // Reflectance is used only when there is at least one band and every band has it; one band
  // without it switches the whole chart to mean values.
  bool reflectance = table.bands() > 0;
  for (int j = 0; j < table.bands(); ++j) {
    p.bands << QString::fromStdString(table.bandName(j));
    reflectance = reflectance && table.hasReflectance(j);
  }
  p.bands = shortBandNames(p.bands);
  p.axis = reflectance ? QStringLiteral("Reflectance") : QStringLiteral("Mean value");
  for (const std::int32_t c : classes) {
    // Class numbers run from 1 to count; anything else is skipped and is not counted in notDrawn.
    if (c < 1 || c > table.count()) continue;
    // Once the cap is reached, further valid classes are only counted.
    if (static_cast<int>(p.lines.size()) == kMaxProfileLines) {
      ++p.notDrawn;
      continue;
    }
    SpectralProfiles::Line line;
    line.cls = c;
    // The names are used only when they cover exactly the table's classes; otherwise each class
    // gets its default name.
    line.label = QString::fromStdString(names.count() == table.count() ? names.label(c)
                                                                        : defaultClassName(c));
    const auto k = static_cast<std::size_t>(c);
    // The palette is indexed by class number, so entry 0 belongs to class 0 and class c needs at
    // least c + 1 entries.
    const TColor colour = palette.empty()      ? classColor(c)
                          : k < palette.size() ? palette[k]
                                               : clBlack;
    // TColor keeps red in the low byte, then green, then blue.
    line.colour = QColor(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
    for (int j = 0; j < table.bands(); ++j)
      line.values.push_back(reflectance ? table.reflectance(c, j) : table.mean(c, j));
    p.lines.push_back(std::move(line));
  }
  return p;
}

QStringList shortBandNames(const QStringList& names) {
  // With fewer than two names there is nothing to compare, so they are returned as given.
  if (names.size() < 2) return names;
  // Both the shared prefix and the shared suffix start at the first name's full length and shrink
  // as each name is compared with it.
  qsizetype front = names[0].size(), back = names[0].size();
  for (const QString& name : names) {
    qsizetype f = 0, b = 0;
    while (f < std::min(front, name.size()) && name[f] == names[0][f]) ++f;
    while (b < std::min(back, name.size()) &&
           name[name.size() - 1 - b] == names[0][names[0].size() - 1 - b])
      ++b;
    front = f;
    back = b;
  }
  // Cut only at separators, so that "B1" and "B2" keep their "B".
  while (front > 0 && !isSeparator(names[0][front - 1])) --front;
  while (back > 0 && !isSeparator(names[0][names[0].size() - back])) --back;
  QStringList out;
  for (const QString& name : names) {
    const qsizetype len = name.size() - front - back;
    // Prefix and suffix may overlap on a short name; when a name would keep nothing, the whole
    // list stays unshortened.
    if (len <= 0) return names;
    out << name.mid(front, len);
  }
  // Example: "LC08_B1.TIF" and "LC08_B2.TIF" share "LC08_B" and ".TIF"; pulling back to separators
  // keeps prefix "LC08_" and suffix ".TIF", giving "B1" and "B2". Any duplicates after cutting
  // keep the original names.
  if (out.removeDuplicates() > 0) return names;
  return out;
}

SpectralProfileView::SpectralProfileView(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(120);
  setToolTip(QStringLiteral(
      "Mean per band of the selected classes; double-click or right-click to save it as PNG."));
}

void SpectralProfileView::setProfiles(SpectralProfiles profiles) {
  m_profiles = std::move(profiles);
  // update() schedules a repaint; nothing is drawn here.
  update();
}

// Each side grows on its own: a 500 x 600 view is saved at 720 x 600.
QSize SpectralProfileView::savedSize() const { return size().expandedTo(QSize(720, 440)); }

SpectralProfileView::Frame SpectralProfileView::frame(QSize size) const {
  Frame f;
  const QFontMetrics metrics(font());
  // low and high cover every value of every line; `any` tells whether any value was seen.
  double low = 0, high = 0;
  bool any = false;
  for (const auto& line : m_profiles.lines)
    for (const double v : line.values) {
      low = any ? std::min(low, v) : v;
      high = any ? std::max(high, v) : v;
      any = true;
    }
  // No values, or all values equal, would make a zero span; widening by 1 on each side, or using
  // 0..1, keeps niceStep() and the y mapping from dividing by zero.
  if (!any || high - low < 1e-9) {
    low = any ? low - 1 : 0;
    high = any ? high + 1 : 1;
  }
  const double step = niceStep(high - low, 4);
  // The ends are rounded outward to whole steps: low 0.03 and high 0.38 with step 0.1 give an axis
  // from 0 to 0.4.
  f.low = std::floor(low / step) * step;
  f.high = std::ceil(high / step) * step;

  double tickWidth = 0;
  // The half-step slack in the bound keeps rounding errors from dropping the top tick.
  for (double v = f.low; v <= f.high + step / 2; v += step)
    tickWidth = std::max<double>(tickWidth, metrics.horizontalAdvance(tickText(v, step)));
  double labelHeight = 0;
  for (const QString& band : m_profiles.bands)
    labelHeight = std::max<double>(labelHeight, metrics.horizontalAdvance(band) + 4);
  // The band labels take at most a quarter of the chart's height.
  labelHeight = std::min<double>(labelHeight, size.height() / 4.0);
  const double line = metrics.height();
  f.legend = size.width() >= kMinLegendWidth && !m_profiles.lines.empty();
  double legendWidth = 0;
  if (f.legend) {
    for (const auto& l : m_profiles.lines)
      legendWidth = std::max<double>(legendWidth, metrics.horizontalAdvance(l.label));
    // The 28 pixels hold the colour swatch and the gap before the text; the legend takes at most a
    // third of the width.
    legendWidth = std::min(legendWidth + 28, size.width() / 3.0);
  }
  // On the left sit the rotated axis title (one line high), a gap, the widest tick text and
  // another gap.
  const double left = kMargin + line + 4 + tickWidth + 4;
  const double top = kMargin + line / 2;
  const double right = size.width() - kMargin - legendWidth - line / 2;
  // At the bottom sit the "Band" title line, the rotated band labels and their gaps.
  const double bottom = size.height() - kMargin - line - 4 - labelHeight - 6;
  // The plot is at least 1 x 1 even at very small sizes, so its width and height are never zero or
  // negative.
  f.plot = QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
  return f;
}

QPointF SpectralProfileView::point(QSize size, int line, int band) const {
  // The frame is worked out again on every call, so the point always matches what draw() paints at
  // the same size.
  const Frame f = frame(size);
  const int bands = static_cast<int>(m_profiles.bands.size());
  // Bands sit at the centres of equal slots: 4 bands across a 400 px plot starting at 50 lie at x
  // = 100, 200, 300 and 400.
  const double x = bands <= 1 ? f.plot.center().x()
                              : f.plot.left() + f.plot.width() * (band + 0.5) / bands;
  // The line must exist and hold one value per band; classProfiles() gives every line exactly as
  // many values as there are band names.
  const double v = m_profiles.lines[static_cast<std::size_t>(line)].values[static_cast<std::size_t>(band)];
  // f.low maps to the plot's bottom edge and f.high to its top edge.
  return {x, f.plot.bottom() - (v - f.low) / (f.high - f.low) * f.plot.height()};
}

void SpectralProfileView::draw(QPainter& painter, QSize size) const {
  const Frame f = frame(size);
  const QFontMetrics metrics(font());
  const double lineHeight = metrics.height();
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setFont(font());
  const QColor ink(40, 40, 40), grid(225, 225, 225);

  // The value axis: grid lines at nice steps, their values, and what the values are.
  const double step = niceStep(f.high - f.low, 4);
  for (double v = f.low; v <= f.high + step / 2; v += step) {
    const double y = f.plot.bottom() - (v - f.low) / (f.high - f.low) * f.plot.height();
    painter.setPen(grid);
    painter.drawLine(QPointF(f.plot.left(), y), QPointF(f.plot.right(), y));
    painter.setPen(ink);
    const QString text = tickText(v, step);
    // Tick values are right-aligned 4 px left of the plot and roughly centred on their grid line.
    painter.drawText(QPointF(f.plot.left() - 4 - metrics.horizontalAdvance(text),
                             y + metrics.ascent() / 2.0 - 1),
                     text);
  }
  painter.save();
  // After a -90 degree turn the axis title reads from bottom to top, centred on the plot's height.
  painter.translate(kMargin + metrics.ascent(), f.plot.center().y());
  painter.rotate(-90);
  painter.drawText(QPointF(-metrics.horizontalAdvance(m_profiles.axis) / 2.0, 0), m_profiles.axis);
  painter.restore();

  // The band axis: a tick and the band's name, upright, under each band.
  const int bands = static_cast<int>(m_profiles.bands.size());
  painter.setPen(ink);
  painter.drawRect(f.plot);
  // The space left under the plot, minus the title line, limits each band name; longer names are
  // shortened in the middle.
  const double labelRoom = size.height() - f.plot.bottom() - kMargin - lineHeight - 10;
  for (int j = 0; j < bands; ++j) {
    const double x = bands <= 1 ? f.plot.center().x()
                                : f.plot.left() + f.plot.width() * (j + 0.5) / bands;
    painter.drawLine(QPointF(x, f.plot.bottom()), QPointF(x, f.plot.bottom() + 3));
    const QString name = metrics.elidedText(m_profiles.bands[j], Qt::ElideMiddle,
                                            static_cast<int>(std::max(labelRoom, 8.0)));
    painter.save();
    painter.translate(x + metrics.ascent() / 2.0 - 1, f.plot.bottom() + 6);
    painter.rotate(-90);
    // In the turned coordinates the text ends at the origin, so each name ends just under its tick
    // and reads upward.
    painter.drawText(QPointF(-metrics.horizontalAdvance(name), 0), name);
    painter.restore();
  }
  const QString title = QStringLiteral("Band");
  painter.drawText(QPointF(f.plot.center().x() - metrics.horizontalAdvance(title) / 2.0,
                           size.height() - kMargin - metrics.descent()),
                   title);

  // With no lines, a hint takes the plot's place and neither points nor a legend are drawn.
  if (m_profiles.lines.empty()) {
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(f.plot, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Select classes in the table to see their profiles."));
    return;
  }
  // The lines, then their points on top, so that every class's points stay visible.
  painter.setRenderHint(QPainter::Antialiasing);
  // The clip reaches 4 px beyond the plot, so the 3.5 px dots for values at f.low or f.high are
  // drawn whole.
  painter.setClipRect(f.plot.adjusted(-4, -4, 4, 4));
  for (std::size_t l = 0; l < m_profiles.lines.size(); ++l) {
    QPainterPath path;
    for (int j = 0; j < bands; ++j) {
      const QPointF p = point(size, static_cast<int>(l), j);
      if (j == 0)
        path.moveTo(p);
      else
        path.lineTo(p);
    }
    painter.setPen(QPen(m_profiles.lines[l].colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  for (std::size_t l = 0; l < m_profiles.lines.size(); ++l) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_profiles.lines[l].colour);
    for (int j = 0; j < bands; ++j)
      painter.drawEllipse(point(size, static_cast<int>(l), j), 3.5, 3.5);
  }
  painter.setClipping(false);

  // Without a legend, the count of classes left out is written in the plot's top-left corner.
  if (!f.legend) {
    if (m_profiles.notDrawn > 0) {
      painter.setPen(ink);
      painter.drawText(f.plot.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("+%1 not drawn").arg(m_profiles.notDrawn));
    }
    return;
  }
  double y = f.plot.top();
  const double x = f.plot.right() + lineHeight / 2 + 4;
  // The text gets what remains to the right after the 24 px of swatch and gap.
  const double textWidth = size.width() - kMargin - x - 24;
  for (const auto& line : m_profiles.lines) {
    painter.setPen(QPen(line.colour, 2));
    painter.drawLine(QPointF(x, y + lineHeight / 2), QPointF(x + 18, y + lineHeight / 2));
    painter.setPen(ink);
    painter.drawText(QPointF(x + 24, y + metrics.ascent()),
                     metrics.elidedText(line.label, Qt::ElideRight, static_cast<int>(textWidth)));
    y += lineHeight + 2;
  }
  if (m_profiles.notDrawn > 0)
    painter.drawText(QPointF(x, y + metrics.ascent()),
                     QStringLiteral("%1 more not drawn").arg(m_profiles.notDrawn));
}

QImage SpectralProfileView::image(QSize size) const {
  // The image needs no clearing first, because draw() fills every pixel with white before
  // painting.
  QImage out(size, QImage::Format_RGB32);
  QPainter painter(&out);
  draw(painter, size);
  return out;
}

void SpectralProfileView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  draw(painter, size());
}

void SpectralProfileView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the left button asks for a save; other double-clicks do nothing.
  if (event->button() == Qt::LeftButton) emit saveAsked();
}

void SpectralProfileView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Save chart as PNG..."), this, [this] { emit saveAsked(); });
  // exec() blocks until the menu closes, so the menu can live on the stack.
  menu.exec(event->globalPos());
}

}  // namespace vandrel
