// The spectral profile chart: the profiles taken from a class table and the lines drawn for
// the selected classes, each in its legend colour.
#include "mainwin/spectral_profile_view.h"

#include <QSignalSpy>
#include <QTest>
#include <set>

#include "core/layers.h"
#include "products/class_table.h"

using namespace vandrel;

namespace {

// TColor keeps red in the low byte, green in the next and blue in the third, so 0x0000E0 gives
// QColor(224, 0, 0) and 0xE00000 gives QColor(0, 0, 224).
QColor qColor(TColor c) { return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }

// Three classes of two bands, each band with its reflectance scale unless `plain` says.
struct Scene {
  // Pixel i of both bands is in class ClassMap[i]. Class 1 has values 10 and 90, class 2 has 200
  // and 20, class 3 has 60 and 60, and the fourth pixel is in class 0. Every band except band
  // plain gets 0.01 and -0.05, which the reflectance check applies as value*0.01-0.05.
  explicit Scene(int plain = -1) {
    layers.setLength(2);
    const std::uint8_t values[2][4] = {{10, 200, 60, 0}, {90, 20, 60, 0}};
    for (int j = 0; j < 2; ++j) {
      layers[j].FileName = j == 0 ? "LC08_X_SR_B4.TIF" : "LC08_X_SR_B5.TIF";
      layers[j].Width = 4;
      layers[j].Height = 1;
      layers[j].Pixels.assign(values[j], values[j] + 4);
    }
    classes.ClassMap.assign({1, 2, 3, 0});
    classes.count = 3;
    std::vector<ClassTableBand> bands(2);
    for (int j = 0; j < 2; ++j)
      if (j != plain) bands[static_cast<std::size_t>(j)] = {nullptr, 0.01, -0.05, BandMeta::Reflectance::None, {}};
    table = std::make_unique<ClassTable>(classes, layers, false, bands);
  }
  LS_layers8 layers;
  Classification classes;
  std::unique_ptr<ClassTable> table;
  // Entry n is the colour of class n: class 1 is 0x0000E0, class 2 is 0x00B000 and class 3 is
  // 0xE00000.
  std::vector<TColor> palette = {clBlack, 0x0000E0, 0x00B000, 0xE00000};
};

}  // namespace

class SpectralProfileTest : public QObject {
  Q_OBJECT
 private slots:
  void profilesOfTheTable() {
    const Scene scene;
    ClassNames names(3);
    names.rename(3, "fields, \"wet\"");
    // Lines follow the picked order, so class 3 comes first; 7 is beyond the table's 3 classes and
    // yields no line.
    const std::vector<std::int32_t> picked = {3, 1, 7};
    const SpectralProfiles p = classProfiles(*scene.table, scene.palette, names, picked);
    QCOMPARE(p.axis, QStringLiteral("Reflectance"));
    QCOMPARE(p.bands, QStringList({"B4", "B5"}));
    QCOMPARE(p.lines.size(), std::size_t{2});  // 7 is no class
    QCOMPARE(p.lines[0].label, QStringLiteral("fields, \"wet\""));
    QCOMPARE(p.lines[0].colour, qColor(0xE00000));
    // A class without a name is labelled with its number. Class 1's reflectance is 10*0.01-0.05 =
    // 0.05 and 90*0.01-0.05 = 0.85.
    QCOMPARE(p.lines[1].label, QStringLiteral("class 1"));
    QCOMPARE(p.lines[1].values, (std::vector<double>{10 * 0.01 - 0.05, 90 * 0.01 - 0.05}));
    // One band without reflectance: every band in mean values, on one axis.
    const Scene plain(1);
    // With band 1 unscaled the whole chart switches to raw means, band 0 included, so class 3
    // shows 60 and 60.
    const SpectralProfiles means = classProfiles(*plain.table, plain.palette, names, picked);
    QCOMPARE(means.axis, QStringLiteral("Mean value"));
    QCOMPARE(means.lines[0].values, (std::vector<double>{60, 60}));
  }

  void manySelectedClassesAreCapped() {
    const Scene scene;
    // The same class picked repeatedly counts once per pick: kMaxProfileLines lines are drawn and
    // the 5 beyond the cap are reported in notDrawn.
    std::vector<std::int32_t> picked(kMaxProfileLines + 5, 2);
    const SpectralProfiles p = classProfiles(*scene.table, scene.palette, ClassNames(), picked);
    QCOMPARE(static_cast<int>(p.lines.size()), kMaxProfileLines);
    QCOMPARE(p.notDrawn, 5);
  }

  // Landsat names keep only the part after the last underscore, without extension, and bitmap
  // names lose just their extension. Names with neither stay as they are, a single name is kept
  // whole, and two equal names are not shortened.
  void shortBandNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("landsat") << QStringList{"LC08_L2SP_SR_B1.TIF", "LC08_L2SP_SR_B2.TIF"}
                             << QStringList{"B1", "B2"};
    QTest::newRow("bitmaps") << QStringList{"b1.bmp", "b2.bmp", "b10.bmp"}
                             << QStringList{"b1", "b2", "b10"};
    QTest::newRow("no separator") << QStringList{"band1", "band2"}
                                  << QStringList{"band1", "band2"};
    QTest::newRow("one") << QStringList{"scene.tif:1"} << QStringList{"scene.tif:1"};
    QTest::newRow("same") << QStringList{"a_x", "a_x"} << QStringList{"a_x", "a_x"};
  }
  void shortBandNames() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, shown);
    QCOMPARE(vandrel::shortBandNames(names), shown);
  }

  // Every point of a selected class is drawn in its colour; an unselected class's colour is
  // nowhere; at the window's size and at the saved size.
  void drawsALinePerSelectedClass() {
    const Scene scene;
    SpectralProfileView view;
    view.resize(234, 200);
    const std::vector<std::int32_t> picked = {1, 3};
    view.setProfiles(classProfiles(*scene.table, scene.palette, ClassNames(3), picked));
    // Both the on-screen size and the saved size must put every point inside the image and in its
    // line's colour.
    for (const QSize size : {view.size(), view.savedSize()}) {
      const QImage image = view.image(size);
      QCOMPARE(image.size(), size);
      for (int line = 0; line < 2; ++line)
        for (int band = 0; band < 2; ++band) {
          const QPoint at = view.point(size, line, band).toPoint();
          QVERIFY(QRect(QPoint(0, 0), size).contains(at));
          QCOMPARE(image.pixelColor(at), view.profiles().lines[line].colour);
        }
      // Between the points of a class its line: the colour of class 1 halfway along.
      const QPointF mid = (view.point(size, 0, 0) + view.point(size, 0, 1)) / 2;
      // Five rows around the midpoint allow for the line's thickness and the rounding of the
      // midpoint.
      bool onLine = false;
      for (int dy = -2; dy <= 2; ++dy)
        onLine |= image.pixelColor(mid.toPoint() + QPoint(0, dy)) == qColor(0x0000E0);
      QVERIFY(onLine);
      // Alpha is masked off so only RGB is compared; class 2 was not picked, so its green must
      // appear nowhere.
      std::set<QRgb> colours;
      for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
      QVERIFY(!colours.count(qColor(0x00B000).rgb() & 0xFFFFFF));
    }
    QVERIFY(view.image(view.savedSize()).size().width() >= 720);
  }

  void asksToSaveOnDoubleClick() {
    SpectralProfileView view;
    view.resize(234, 200);
    QSignalSpy asked(&view, &SpectralProfileView::saveAsked);
    // No profiles are set: a double-click alone emits saveAsked once.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(asked.count(), 1);
  }
};

QTEST_MAIN(SpectralProfileTest)
#include "spectral_profile_test.moc"
