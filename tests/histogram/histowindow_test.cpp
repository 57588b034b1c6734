// The histogram window under the offscreen platform: a fake main window, scripted dialogs, a
// recorder in place of the cursor, and layer sets built by hand.
#include "histogram/histowindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "core/bmp.h"
#include "core/layers.h"
#include "platform/dialogs.h"
#include "platform/image_widget.h"
#include "platform/scripted_dialogs.h"

using namespace vandrel;

// Registers platform::Answer with Qt's meta-type system so overwriteQuestion_data can declare an
// Answer column and overwriteQuestion can QFETCH it.
Q_DECLARE_METATYPE(vandrel::platform::Answer)

namespace {

// Stands in for the main window. It collects every debugview message in log, gives the window its
// own button to enable and disable, and reports a fixed outer rectangle for the placement test to
// check against.
class FakeHost : public HistoHost {
 public:
  // Messages are appended in order, so the tests can require exactly one success line or an empty
  // log.
  void debugview(const QString& msg) override { log << msg; }
  QPushButton* showHistogramButton() override { return &button; }
  // The window's placement is derived from these bounds: the right edge is 100 + 800 = 900 and the
  // top is 50.
  QRect outerBounds() const override { return bounds; }

  QStringList log;
  QPushButton button{QStringLiteral("Show histogram")};
  QRect bounds{100, 50, 800, 600};
};

// Short names used with shown() to pick confirmations or error boxes out of the scripted dialog
// calls.
constexpr auto Confirm = platform::ScriptedDialogs::Kind::Confirm;
constexpr auto Error = platform::ScriptedDialogs::Kind::ErrorBox;

using Bins = std::vector<std::pair<int, double>>;

// Builds one band whose histogram holds the listed (bin, fraction) pairs, where 1.0 means 100 %.
// Bins that are not listed keep whatever TPrepBMP8 starts with. If a bin is listed twice, the
// later value wins.
TPrepBMP8 layer(const char* fileName, const Bins& bins) {
  TPrepBMP8 l;
  l.FileName = fileName;
  for (auto [bin, value] : bins) l.Histogram[bin] = value;
  return l;
}

// Replaces the global LoadedLayers outright. The tests show the window only picks the new set up
// when it is shown from hidden or when layersReplaced is called.
void publish(std::initializer_list<TPrepBMP8> layers) {
  LS_layers8 set;
  // The length is set first so that each set[i] assigned below already exists.
  set.setLength(static_cast<int>(layers.size()));
  int i = 0;
  for (const TPrepBMP8& l : layers) set[i++] = l;
  LoadedLayers = set;
}

// A chart with bars worked out by hand: bin 10 is the peak (200 px), 0.0625 x 200 = 12.5
// goes down to 12, 0.1875 x 200 = 37.5 up to 38, 0.002 x 200 = 0.4 draws nothing.
const Bins kTall = {{10, 1.0}, {20, 0.0625}, {30, 0.1875}, {40, 0.002}};
// A second band with its peak elsewhere and nothing where the first one's bars were.
const Bins kFlat = {{50, 0.05}, {60, 1.0}};

bool isBlack(const Raster& r, int x, int y) { return r.pixel(x, y) == clBlack; }
// Rows of column x that are black, as [first, last]; {-1, -1} for a white column.
std::pair<int, int> blackRun(const Raster& r, int x) {
  int first = -1, last = -1;
  for (int y = 0; y < r.height(); ++y) {
    if (!isBlack(r, x, y)) continue;
    if (first < 0) first = y;
    last = y;
  }
  return {first, last};
}

}  // namespace

// Qt Test calls init before and cleanup after each private slot, so every test gets a fresh host,
// window, dialog script and temporary working folder.
class HistowindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void showAndCloseHandTheButtonBack();
  void showPlacesBesideMainWindowRightEdge();
  void showRebuildsSelectorOnlyWhenHidden();
  void drawsSelectedBandAndStrip();
  void autoNav_data();
  void autoNav();
  void readoutUsesLocaleDecimalSeparator();
  void doubleClickSavesOneBitChart();
  void overwriteQuestion_data();
  void overwriteQuestion();
  void saveFailureIsShownNotLogged();
  void chartNameIsNeverAPath_data();
  void chartNameIsNeverAPath();
  void emptyLayerSetReadsNoLayer();
  void loadWhileShownRefreshesSelector();

 private:
  void showWindow();
  void moveMouse(int x, int y);
  // Re-reads Image1's current picture on each call. The window must have drawn one first, which
  // showWindow brings about.
  const Raster& chart() const { return *m_window->Image1->picture().picture(); }

  // Owned by the test: deleted in cleanup, after the window that points to it.
  FakeHost* m_host = nullptr;
  // The texts of the confirmations and of the error boxes shown so far.
  QStringList shown(platform::ScriptedDialogs::Kind kind) const;

  // Created first in init. Cleanup reads its unexpected() list before tearing anything down.
  std::unique_ptr<platform::ScriptedDialogs> m_dialogs;
  THistowindow* m_window = nullptr;
  // Cursor targets in global coordinates, recorded instead of moving the real pointer.
  std::vector<QPoint> m_cursorMoves;
  // Becomes the current folder, so saved charts land here and directory listings see only what a
  // test made.
  QTemporaryDir* m_dir = nullptr;
  QString m_oldCwd;
};

// Order matters: the window needs the host, its cursor mover is replaced before anything can move
// it, and the current folder is switched before any save.
void HistowindowTest::init() {
  m_dialogs = std::make_unique<platform::ScriptedDialogs>();
  m_host = new FakeHost;
  m_window = new THistowindow(m_host);
  m_cursorMoves.clear();
  m_window->setCursorMover([this](const QPoint& p) { m_cursorMoves.push_back(p); });
  m_dir = new QTemporaryDir;
  // If the temporary folder cannot be made, QVERIFY leaves init and the test fails before it runs.
  QVERIFY(m_dir->isValid());
  m_oldCwd = QDir::currentPath();
  QDir::setCurrent(m_dir->path());
  // Default set: b1 has the tall band and b2 the flat one. Tests that need other bands publish
  // them before showWindow.
  publish({layer("b1.bmp", kTall), layer("b2.bmp", kFlat)});
}

// Reads unexpected() before the dialogs are reset. Deletes the window before its host, and
// restores the old folder before the temporary one is removed. Resets the layers and the default
// locale so the next test starts clean. The QVERIFY2 comes last so that a failure still leaves
// everything torn down.
void HistowindowTest::cleanup() {
  const QStringList unexpected = m_dialogs->unexpected();
  delete m_window;
  delete m_host;
  QDir::setCurrent(m_oldCwd);
  delete m_dir;
  m_dialogs.reset();
  LoadedLayers = LS_layers8();
  QLocale::setDefault(QLocale::c());
  QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));
}

// Keeps the order in which the dialogs were shown.
QStringList HistowindowTest::shown(platform::ScriptedDialogs::Kind kind) const {
  QStringList texts;
  for (const auto& call : m_dialogs->calls())
    if (call.kind == kind) texts << call.text;
  return texts;
}

// Waits until the window is exposed, so its geometry is final and both pictures are drawn.
void HistowindowTest::showWindow() {
  m_window->show();
  QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void HistowindowTest::moveMouse(int x, int y) {
  // A plain move with no button: what mouse tracking delivers to the chart.
  const QPointF local(x, y);
  // The global position comes from the same mapToGlobal the assertions use, so recorded cursor
  // targets compare exactly. sendEvent delivers the move synchronously to Image1, without the
  // window system.
  QMouseEvent move(QEvent::MouseMove, local, m_window->Image1->mapToGlobal(local), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(m_window->Image1, &move);
}

void HistowindowTest::showAndCloseHandTheButtonBack() {
  QCOMPARE(m_window->windowTitle(), QStringLiteral("Histogram window"));
  QVERIFY(m_window->windowFlags().testFlag(Qt::Tool));
  QVERIFY(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // A fixed size: the minimum and maximum are required to be equal.
  QCOMPARE(m_window->size(), QSize(290, 274));
  QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
  QVERIFY(m_window->Image1->hasMouseTracking());
  QVERIFY(!m_window->isVisible());

  QVERIFY(m_host->button.isEnabled());
  showWindow();
  QVERIFY(!m_host->button.isEnabled());
  QVERIFY(m_window->close());
  QVERIFY(m_host->button.isEnabled());
  QVERIFY(!m_window->isVisible());

  // Closing hides: the same window comes back with its AutoNav box as it was.
  QPointer<THistowindow> same(m_window);
  // The box is ticked before the second close, to show that hiding keeps its state.
  m_window->CheckBox1->setChecked(true);
  m_window->close();
  showWindow();
  // QPointer would have become null if close had deleted the window instead of hiding it.
  QVERIFY(same);
  QVERIFY(!m_host->button.isEnabled());
  QVERIFY(m_window->CheckBox1->isChecked());
}

void HistowindowTest::showPlacesBesideMainWindowRightEdge() {
  showWindow();
  const QRect frame = m_window->frameGeometry();
  // The expected x is 900 - frame width - 50, and y is 50 + 15 = 65, both measured on the frame
  // rather than the client area.
  QCOMPARE(frame.topLeft(), QPoint(100 + 800 - frame.width() - 50, 50 + 15));
}

void HistowindowTest::showRebuildsSelectorOnlyWhenHidden() {
  showWindow();
  QComboBox* box = m_window->Checklistbox1;
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->itemText(0), QStringLiteral("b1.bmp"));
  QCOMPARE(box->itemText(1), QStringLiteral("b2.bmp"));
  QCOMPARE(box->currentIndex(), 0);
  QVERIFY(!box->isEditable());
  QCOMPARE(box->view()->sizeHintForRow(0), 16);

  // The combo is not editable, so Down moves the current index instead of editing text.
  QTest::keyClick(box, Qt::Key_Down);
  QCOMPARE(box->currentIndex(), 1);
  // Showing a shown window only brings it to the front.
  publish({layer("b3.bmp", kTall), layer("b4.bmp", kFlat), layer("b5.bmp", kTall)});
  // The window is already shown, so the three new layers must not appear and the selection at
  // index 1 stays.
  m_window->show();
  QCOMPARE(box->currentIndex(), 1);
  QCOMPARE(box->itemText(0), QStringLiteral("b1.bmp"));

  // Hiding and showing again rebuilds the list from the three-layer set and resets the selection
  // to 0.
  m_window->close();
  showWindow();
  QCOMPARE(box->count(), 3);
  QCOMPARE(box->itemText(2), QStringLiteral("b5.bmp"));
  QCOMPARE(box->currentIndex(), 0);
}

void HistowindowTest::drawsSelectedBandAndStrip() {
  showWindow();
  QVERIFY(m_window->Image1->picture().hasPicture());
  const Raster& c = chart();
  // 256 bin columns plus the axis, ticks and labels make 290 columns. The chart is 200 rows high.
  QCOMPARE(c.width(), 290);
  QCOMPARE(c.height(), 200);
  QCOMPARE(blackRun(c, 0), std::make_pair(-1, -1));     // bin 0 is empty
  QCOMPARE(blackRun(c, 10), std::make_pair(0, 199));    // the peak fills its column
  QCOMPARE(blackRun(c, 20), std::make_pair(188, 199));  // 12.5 -> 12
  QCOMPARE(blackRun(c, 30), std::make_pair(162, 199));  // 37.5 -> 38
  QCOMPARE(blackRun(c, 40), std::make_pair(-1, -1));    // 0.4 -> nothing
  QCOMPARE(blackRun(c, 262), std::make_pair(0, 199));   // the axis
  QCOMPARE(blackRun(c, 263), std::make_pair(0, 199));

  // Columns 0 to 255 carry grey level j in every row, and the remaining columns are white.
  const Raster& strip = *m_window->Image2->picture().picture();
  QCOMPARE(strip.width(), 290);
  QCOMPARE(strip.height(), 5);
  for (int j : {0, 1, 127, 254, 255}) {
    QCOMPARE(strip.pixel(j, 0), RGB(j, j, j));
    QCOMPARE(strip.pixel(j, 4), RGB(j, j, j));
  }
  QCOMPARE(strip.pixel(256, 2), clWhite);
  QCOMPARE(strip.pixel(289, 4), clWhite);

  // The user picks the flat band: no trace of the tall one is left.
  QTest::keyClick(m_window->Checklistbox1, Qt::Key_Down);
  // Changing the selection redraws the chart: the tall band's columns 10 and 30 are now white.
  QCOMPARE(blackRun(chart(), 10), std::make_pair(-1, -1));
  QCOMPARE(blackRun(chart(), 30), std::make_pair(-1, -1));
  QCOMPARE(blackRun(chart(), 50), std::make_pair(190, 199));  // 0.05 x 200 = 10
  QCOMPARE(blackRun(chart(), 60), std::make_pair(0, 199));
}

// Every listed bin holds 0.5, which reads out as 50.00000 %. A target of -1 means Label3 keeps
// "previous". The rows pin down AutoNav: an empty bin with a filled left neighbour goes left,
// otherwise to a filled right neighbour. At the edges it is 0 -> 1 or 2 and 255 -> 254. A filled
// bin, AutoNav off, or the scale area from x = 256 leaves the cursor alone.
void HistowindowTest::autoNav_data() {
  QTest::addColumn<QList<int>>("filled");  // the non-empty bins, each at 0.5
  QTest::addColumn<bool>("autoNav");
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("target");  // the read-out's bin, -1 for an unchanged read-out
  QTest::addColumn<bool>("moved");

  QTest::newRow("X=0, bin 2 filled") << QList<int>{2} << true << 0 << 2 << true;
  QTest::newRow("X=0, bin 1 filled, bin 2 empty") << QList<int>{1} << true << 0 << 1 << true;
  QTest::newRow("X=0, bins 1 and 2 empty") << QList<int>{100} << true << 0 << 1 << true;
  QTest::newRow("X=255 empty, bin 254 empty") << QList<int>{100} << true << 255 << 254 << true;
  QTest::newRow("X=255 empty, bin 254 filled") << QList<int>{254} << true << 255 << 254 << true;
  QTest::newRow("X=255 filled") << QList<int>{255} << true << 255 << 255 << false;
  QTest::newRow("three empty bins") << QList<int>{10, 14} << true << 12 << 12 << true;
  QTest::newRow("left neighbour first") << QList<int>{11, 13} << true << 12 << 11 << true;
  QTest::newRow("right neighbour") << QList<int>{13} << true << 12 << 13 << true;
  QTest::newRow("filled bin stays") << QList<int>{11, 12, 13} << true << 12 << 12 << false;
  QTest::newRow("scale area, AutoNav on") << QList<int>{100} << true << 256 << -1 << false;
  QTest::newRow("scale area, AutoNav off") << QList<int>{100} << false << 289 << -1 << false;
  QTest::newRow("AutoNav off, empty bin") << QList<int>{11, 13} << false << 12 << 12 << false;
  QTest::newRow("AutoNav off, filled bin") << QList<int>{12} << false << 12 << 12 << false;
}

void HistowindowTest::autoNav() {
  QFETCH(QList<int>, filled);
  QFETCH(bool, autoNav);
  QFETCH(int, x);
  QFETCH(int, target);
  QFETCH(bool, moved);
  Bins bins;
  for (int bin : filled) bins.emplace_back(bin, 0.5);
  publish({layer("b1.bmp", bins)});
  showWindow();
  // Set after showing, so the value under test is not changed by the show.
  m_window->CheckBox1->setChecked(autoNav);
  // A sentinel that reveals whether the mouse move rewrote the readout.
  m_window->Label3->setText(QStringLiteral("previous"));

  // The expected cursor target keeps this row and changes only x, to the target bin.
  const int y = 77;
  moveMouse(x, y);

  if (target < 0) {
    QCOMPARE(m_window->Label3->text(), QStringLiteral("previous"));
  } else {
    const QString value =
        filled.contains(target) ? QStringLiteral("50.00000") : QStringLiteral("0.00000");
    QCOMPARE(m_window->Label3->text(),
             QStringLiteral("Probability at intensity %1 = %2 %").arg(target).arg(value));
  }
  if (moved) {
    // Exactly one move, including the "three empty bins" case where the target is the bin already
    // under the pointer.
    QCOMPARE(m_cursorMoves.size(), std::size_t{1});
    QCOMPARE(m_cursorMoves[0], m_window->Image1->mapToGlobal(QPoint(target, y)));
  } else {
    QVERIFY(m_cursorMoves.empty());
  }
}

void HistowindowTest::readoutUsesLocaleDecimalSeparator() {
  // 0.123456789 reads as 12.34568: multiplied by 100 and rounded to five decimals.
  publish({layer("b1.bmp", {{10, 1.0}, {20, 0.0625}, {30, 0.123456789}})});
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  showWindow();
  moveMouse(10, 0);
  QCOMPARE(m_window->Label3->text(), QStringLiteral("Probability at intensity 10 = 100,00000 %"));
  moveMouse(30, 0);
  QCOMPARE(m_window->Label3->text(), QStringLiteral("Probability at intensity 30 = 12,34568 %"));
  // The label grows with its text.
  QVERIFY(m_window->Label3->width() >= m_window->Label3->sizeHint().width());

  // The locale changes without reshowing, and the next readout follows it, so the separator is
  // taken at each move.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  moveMouse(20, 0);
  QCOMPARE(m_window->Label3->text(), QStringLiteral("Probability at intensity 20 = 6.25000 %"));
}

// No file of that name exists yet, so no confirmation is asked. The name is "histogram_for_" plus
// the band's file name plus ".bmp".
void HistowindowTest::doubleClickSavesOneBitChart() {
  showWindow();
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(20, 20));
  QVERIFY(shown(Confirm).isEmpty());
  QCOMPARE(m_host->log, QStringList{"Success: Histogram saved as \"histogram_for_b1.bmp\""});

  QFile file(QStringLiteral("histogram_for_b1.bmp"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // BMP fields are little-endian. u16 joins two bytes and u32 joins two u16 values.
  const auto u16 = [&](int at) { return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8); };
  const auto u32 = [&](int at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
  QCOMPARE(bytes.left(2), QByteArray("BM"));
  // Offsets 18, 22 and 28 lie in the 40-byte info header that follows the 14-byte file header. The
  // palette therefore starts at 54.
  QCOMPARE(u32(18), 290u);  // width
  QCOMPARE(u32(22), 200u);  // height
  QCOMPARE(u16(28), 1);     // bits per pixel
  // Two palette entries, blue-green-red-0: black, then white.
  QCOMPARE(bytes.mid(54, 8), QByteArray::fromHex("00000000ffffff00"));

  // Read back from disk, the saved chart shows the same bars: the peak at 10, 12 px at 20, and
  // nothing at 0.
  const Raster saved = readBmp("histogram_for_b1.bmp");
  QCOMPARE(saved.format(), PixelFormat::Mono);
  QCOMPARE(blackRun(saved, 10), std::make_pair(0, 199));
  QCOMPARE(blackRun(saved, 20), std::make_pair(188, 199));
  QCOMPARE(blackRun(saved, 0), std::make_pair(-1, -1));

  // The chart stays one bit deep, and later charts on it look the same.
  QCOMPARE(chart().format(), PixelFormat::Mono);
  // The next band is drawn on the chart that is still one bit deep, and its bars come out as
  // usual.
  QTest::keyClick(m_window->Checklistbox1, Qt::Key_Down);
  QCOMPARE(chart().format(), PixelFormat::Mono);
  QCOMPARE(blackRun(chart(), 50), std::make_pair(190, 199));
  QCOMPARE(blackRun(chart(), 10), std::make_pair(-1, -1));
}

// A dialog closed without an answer counts as going on: the file is written, as with Yes.
void HistowindowTest::overwriteQuestion_data() {
  QTest::addColumn<platform::Answer>("answer");
  QTest::addColumn<bool>("written");
  QTest::newRow("Yes") << platform::Answer::Yes << true;
  QTest::newRow("No is silent") << platform::Answer::No << false;
  QTest::newRow("closed box goes on") << platform::Answer::Closed << true;
}

void HistowindowTest::overwriteQuestion() {
  QFETCH(platform::Answer, answer);
  QFETCH(bool, written);
  {
    // Scoped so the old file is written and closed before the window looks for it.
    QFile old(QStringLiteral("histogram_for_b1.bmp"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents");
  }
  // The answer is queued before the double click triggers the question.
  m_dialogs->answer(answer);
  showWindow();
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(5, 5));

  QCOMPARE(shown(Confirm),
           QStringList{"The file (histogram_for_b1.bmp) already exists, do you want to overwrite "
                       "it?"});
  QFile file(QStringLiteral("histogram_for_b1.bmp"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray contents = file.readAll();
  // On a write, the new header replaces the old text and one success line is logged. On No,
  // nothing changes, nothing is logged and no error box appears.
  if (written) {
    QCOMPARE(contents.left(2), QByteArray("BM"));
    QCOMPARE(m_host->log.size(), 1);
  } else {
    QCOMPARE(contents, QByteArray("old contents"));
    QVERIFY(m_host->log.isEmpty());
    QVERIFY(shown(Error).isEmpty());
  }
}

void HistowindowTest::saveFailureIsShownNotLogged() {
  // A folder in the way: the name exists, the user says Yes, and the file cannot be made.
  QVERIFY(QDir().mkdir(QStringLiteral("histogram_for_b1.bmp")));
  m_dialogs->answer(platform::Answer::Yes);
  showWindow();
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(shown(Confirm).size(), 1);
  QCOMPARE(shown(Error), QStringList{"Cannot create file histogram_for_b1.bmp."});
  QVERIFY(m_host->log.isEmpty());
  QVERIFY(QFileInfo(QStringLiteral("histogram_for_b1.bmp")).isDir());
  // The chart is one bit deep even though the save failed.
  QCOMPARE(chart().format(), PixelFormat::Mono);
}

// Each band name maps to a flat name in the current folder. "/" becomes "_", as in the first row,
// and dotted names such as "B4.TIF" are kept as they are.
void HistowindowTest::chartNameIsNeverAPath_data() {
  QTest::addColumn<QString>("band");
  QTest::addColumn<QString>("chart");
  QTest::newRow("name from metadata") << "x/.profile"
                                      << "histogram_for_x_.profile.bmp";
  QTest::newRow("layer of a file of several") << "L7_ETMs.tif_b1"
                                              << "histogram_for_L7_ETMs.tif_b1.bmp";
  QTest::newRow("GeoTIFF band") << "B4.TIF"
                                << "histogram_for_B4.TIF.bmp";
  QTest::newRow("parent folder") << "../../x"
                                 << "histogram_for_.__.__x.bmp";
}

// The chart is saved under the batch tool's name for the band, in the current folder itself:
// a link planted there under the name the band's path would have given leads nowhere.
void HistowindowTest::chartNameIsNeverAPath() {
  // A link named histogram_for_x points outside. A band named "x/.profile", used as a path, would
  // lead through it.
  QFETCH(QString, band);
  QFETCH(QString, chart);
  QTemporaryDir outside;
  QVERIFY(QFile::link(outside.path(), QStringLiteral("histogram_for_x")));
  // The UTF-8 bytes are kept in a local, so constData stays valid for as long as the layer is
  // built from it.
  const QByteArray name = band.toUtf8();
  publish({layer(name.constData(), kTall)});
  showWindow();
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(20, 20));
  QCOMPARE(m_host->log, QStringList{"Success: Histogram saved as \"" + chart + "\""});
  // Only the chart and the planted link may exist here, and the outside folder must stay empty. No
  // file was written through the link.
  QStringList entries =
      QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden);
  entries.sort();
  QStringList expected{chart, QStringLiteral("histogram_for_x")};
  expected.sort();
  QCOMPARE(entries, expected);
  QCOMPARE(readBmp(chart.toStdString()).width(), 290);
  QVERIFY(QDir(outside.path()).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden));
}

// With no layers, the list is empty with index -1, and the chart is drawn without bars, axis or
// ticks: columns 262 and 263 are white too.
void HistowindowTest::emptyLayerSetReadsNoLayer() {
  LoadedLayers = LS_layers8();
  showWindow();
  QCOMPARE(m_window->Checklistbox1->count(), 0);
  QCOMPARE(m_window->Checklistbox1->currentIndex(), -1);
  const Raster& c = chart();
  QCOMPARE(c.width(), 290);
  for (int x : {0, 10, 200, 262, 263, 289}) QCOMPARE(blackRun(c, x), std::make_pair(-1, -1));

  // AutoNav is on, yet a move reads nothing and moves no cursor, and a double click saves no file
  // and logs nothing.
  m_window->CheckBox1->setChecked(true);
  moveMouse(10, 10);
  QVERIFY(m_window->Label3->text().isEmpty());
  QVERIFY(m_cursorMoves.empty());
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(5, 5));
  QVERIFY(QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  QVERIFY(m_host->log.isEmpty());
}

// Index 2 is selected, then a one-layer set is published without telling the window.
void HistowindowTest::loadWhileShownRefreshesSelector() {
  publish({layer("b1.bmp", kFlat), layer("b2.bmp", kFlat), layer("b3.bmp", kFlat)});
  showWindow();
  QComboBox* box = m_window->Checklistbox1;
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Down);
  QCOMPARE(box->currentIndex(), 2);
  moveMouse(60, 0);
  QVERIFY(!m_window->Label3->text().isEmpty());

  // Until the main window reports the new set, a position past its end is not read.
  publish({layer("c1.bmp", kTall)});
  // The window still holds index 2, past the end of the new set, so the move leaves the sentinel
  // and the double click saves nothing.
  m_window->Label3->setText(QStringLiteral("previous"));
  moveMouse(10, 0);
  QCOMPARE(m_window->Label3->text(), QStringLiteral("previous"));
  QTest::mouseDClick(m_window->Image1, Qt::LeftButton, {}, QPoint(5, 5));
  QVERIFY(m_host->log.isEmpty());

  // layersReplaced rebuilds the list: index 2 no longer exists, so the selection falls to 0, the
  // readout is cleared and the chart shows c1's peak at bin 10.
  m_window->layersReplaced();
  QCOMPARE(box->count(), 1);
  QCOMPARE(box->itemText(0), QStringLiteral("c1.bmp"));
  QCOMPARE(box->currentIndex(), 0);
  QVERIFY(m_window->Label3->text().isEmpty());
  QCOMPARE(blackRun(chart(), 10), std::make_pair(0, 199));

  // A position the new set still has is kept.
  publish({layer("d1.bmp", kTall), layer("d2.bmp", kFlat)});
  // Index 0 exists in the two-layer set and is kept. After Down, index 1 survives into the
  // three-layer set, where it names e2.
  m_window->layersReplaced();
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->currentIndex(), 0);
  QTest::keyClick(box, Qt::Key_Down);
  publish({layer("e1.bmp", kTall), layer("e2.bmp", kTall), layer("e3.bmp", kFlat)});
  m_window->layersReplaced();
  QCOMPARE(box->currentIndex(), 1);
  QCOMPARE(box->currentText(), QStringLiteral("e2.bmp"));
  QCOMPARE(blackRun(chart(), 10), std::make_pair(0, 199));

  // A hidden window waits for its next showing.
  m_window->close();
  publish({layer("f1.bmp", kTall)});
  m_window->layersReplaced();
  QCOMPARE(box->count(), 3);
}

QTEST_MAIN(HistowindowTest)
#include "histowindow_test.moc"
