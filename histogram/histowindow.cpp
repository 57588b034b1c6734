#include "histogram/histowindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/bmp.h"
#include "core/color.h"
#include "core/layers.h"
#include "histogram/chart.h"
#include "platform/dialogs.h"
#include "platform/image_widget.h"
#include "platform/look.h"
#include "platform/window_hints.h"
#include "platform/window_placement.h"
#include "products/pipeline.h"

namespace vandrel {

THistowindow* Histowindow = nullptr;

namespace {

constexpr int kClientWidth = 290;
constexpr int kClientHeight = 274;
constexpr int kPanelHeight = 69;
constexpr int kItemHeight = 16;
// The raw file name of a layer, as the bytes LoadedLayers holds; the item's text is only
// its display form, which need not survive a round trip for names that are not UTF-8.
constexpr int kFileNameRole = Qt::UserRole;

QFont formFont() {
  // The form's face; where it is missing, the nearest small sans-serif serves, narrowed a
  // little so that the common wide faces keep "TM band picture" clear of the selector.
  QFont f = platform::formFont(QStringLiteral("MS Sans Serif"));
  f.setStretch(90);
  return f;
}

}  // namespace

THistowindow::THistowindow(HistoHost* host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_host(host),
      m_moveCursor([](const QPoint& p) { QCursor::setPos(p); }) {
  setWindowTitle(QStringLiteral("Histogram window"));
  // A tool window with a close box only.
  platform::setWindowAbilities(this, {.move = true, .close = true});
  setFont(formFont());
  setFixedSize(kClientWidth, kClientHeight);
  // The button-face colour of the system colour scheme, as the main window has it.
  platform::fillBackground(this, clBtnFace);

  Panel1 = new QFrame(this);
  Panel1->setGeometry(0, 0, kClientWidth, kPanelHeight);
  // A lowered inner bevel inside a border of 2 pixels, no outer bevel.
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setFrameRect(QRect(2, 2, kClientWidth - 4, kPanelHeight - 4));

  Label2 = new QLabel(QStringLiteral("TM band picture"), Panel1);
  Label2->move(8, 8);
  Label2->adjustSize();

  Checklistbox1 = new QComboBox(Panel1);
  Checklistbox1->setGeometry(94, 4, 189, 22);
  Checklistbox1->setEditable(false);
  Checklistbox1->setItemDelegate(new platform::FixedHeightItems(kItemHeight, Checklistbox1));

  Label3 = new QLabel(Panel1);
  Label3->move(6, 28);
  Label3->adjustSize();

  CheckBox1 = new QCheckBox(QStringLiteral("AutoNav"), Panel1);
  CheckBox1->setGeometry(4, 46, 97, 17);
  CheckBox1->setToolTip(QStringLiteral("Cool feature of this program :)))"));
  CheckBox1->setChecked(false);
  setTabOrder(Checklistbox1, CheckBox1);

  Image2 = new platform::ImageWidget(this);
  Image2->setGeometry(0, kPanelHeight, kStripWidth, kStripHeight);

  Image1 = new platform::ImageWidget(this);
  Image1->setGeometry(0, kPanelHeight + kStripHeight, kChartWidth, kChartHeight);
  Image1->setFixedSize(kChartWidth, kChartHeight);
  Image1->setToolTip(QStringLiteral("Double click to save to BMP"));
  Image1->setMouseTracking(true);

  // activated: raised by the user's choice only, never by the window's own changes.
  connect(Checklistbox1, &QComboBox::activated, this,
          [this] { platform::guarded([this] { ComboBox1Change(); }); });
  connect(Image1, &platform::ImageWidget::mouseMoved, this,
          [this](int x, int y) { platform::guarded([this, x, y] { Image3MouseMove(x, y); }); });
  connect(Image1, &platform::ImageWidget::doubleClicked, this,
          [this] { platform::guarded([this] { Image1DblClick(); }); });
}

THistowindow::~THistowindow() {
  if (Histowindow == this) Histowindow = nullptr;
}

void THistowindow::setCursorMover(CursorMover mover) { m_moveCursor = std::move(mover); }

void THistowindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system (a restore after minimising, for
  // example); only the program's own show() makes the hidden window visible.
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

void THistowindow::closeEvent(QCloseEvent* event) {
  platform::guarded([this] { FormClose(); });
  event->accept();  // hidden, not destroyed: WA_DeleteOnClose stays off
}

void THistowindow::FormShow() {
  // Outer bounds on both sides; the right edge lands 50 pixels left of the main window's.
  // Placed again once the window manager has framed the window.
  const QRect main = m_host->outerBounds();
  platform::placeByFrame(this, [main](const QSize& frame) {
    return QPoint(main.left() + main.width() - frame.width() - 50, main.top() + 15);
  });
  if (QPushButton* button = m_host->showHistogramButton()) button->setEnabled(false);
  fillSelector();
  if (Checklistbox1->count() > 0) Checklistbox1->setCurrentIndex(0);
  drawGreyStrip(Image2->canvas());
  Image2->changed();
  MyRepaint();
}

void THistowindow::fillSelector() {
  Checklistbox1->clear();
  for (const TPrepBMP8& layer : LoadedLayers) {
    Checklistbox1->addItem(QFile::decodeName(QByteArray::fromStdString(layer.FileName)),
                           QByteArray::fromStdString(layer.FileName));
  }
}

void THistowindow::layersReplaced() {
  if (!isVisible()) return;
  const int position = Checklistbox1->currentIndex();
  fillSelector();
  if (Checklistbox1->count() > 0)
    Checklistbox1->setCurrentIndex(position >= 0 && position < Checklistbox1->count() ? position
                                                                                      : 0);
  // The old read-out describes a band that is gone.
  Label3->clear();
  Label3->adjustSize();
  MyRepaint();
}

void THistowindow::ComboBox1Change() { MyRepaint(); }

const std::array<double, 256>* THistowindow::selectedHistogram() const {
  const int position = Checklistbox1->currentIndex();
  if (position < 0 || position >= LoadedLayers.size()) return nullptr;
  return &LoadedLayers[position].Histogram;
}

void THistowindow::MyRepaint() {
  Canvas canvas = Image1->canvas();
  if (const auto* histogram = selectedHistogram()) {
    drawHistogramChart(canvas, Image1->height(), *histogram);
  } else {
    canvas.brush().color = clWhite;
    canvas.brush().style = Brush::bsSolid;
    canvas.FillRect(0, 0, Image1->width(), Image1->height());
  }
  Image1->changed();
}

void THistowindow::showReadout(int x, double v) {
  // "%3.5f" with the user's decimal separator; no digit grouping, as the C format has none.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  Label3->setText(QStringLiteral("Probability at intensity %1 = %2 %")
                      .arg(x)
                      .arg(locale.toString(v * 100.0, 'f', 5)));
  Label3->adjustSize();
}

void THistowindow::Image3MouseMove(int X, int Y) {
  if (X < 0 || X > 255) return;  // the scale area and beyond keep the read-out
  const auto* histogram = selectedHistogram();
  if (!histogram) return;
  const std::array<double, 256>& v = *histogram;
  if (!CheckBox1->isChecked()) {
    showReadout(X, v[X]);
    return;
  }
  int target = X;
  if (v[X] == 0.0) {
    // One bin to the left if it holds anything, else one to the right, else stay; at X = 0
    // the left neighbour is bin 0 itself, so bin 1 is never looked at.
    int n = X == 0 ? 0 : X - 1;
    if (v[n] != 0.0) {
      target = n;
    } else {
      n = std::min(n + 2, 255);
      target = v[n] != 0.0 ? n : n - 1;
    }
    m_moveCursor(Image1->mapToGlobal(QPoint(target, Y)));
  }
  showReadout(target, v[target]);
}

void THistowindow::Image1DblClick() {
  if (!selectedHistogram()) return;  // no band, no chart to save
  // The name the batch tool gives the band's chart: one plain name, never a path.
  const std::string name =
      histogramFileName(Checklistbox1->itemData(Checklistbox1->currentIndex(), kFileNameRole)
                            .toByteArray()
                            .toStdString());
  const QString shownName = QFile::decodeName(QByteArray::fromStdString(name));
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(name), ec)) {
    const platform::Answer answer = platform::dialogs().confirm(
        QStringLiteral("The file (%1) already exists, do you want to overwrite it?")
            .arg(shownName));
    if (answer == platform::Answer::No) return;
  }
  Raster& chart = Image1->bitmap();
  chart.setMonochrome();  // for good: later charts draw on the one-bit raster
  Image1->changed();
  writeBmp(chart, name);
  m_host->debugview(QStringLiteral("Success: Histogram saved as \"%1\"").arg(shownName));
}

void THistowindow::FormClose() {
  if (QPushButton* button = m_host->showHistogramButton()) button->setEnabled(true);
}

}  // namespace vandrel
