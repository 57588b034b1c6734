// The class table's side of the main window: the table's model, the class map's highlight and
// distinct colours, the bins beside "Classify" and "Export classes...", driven as a user would
// with every modal question answered through the dialog seam.
#include "products/class_table.h"

#include <gdal_priv.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <numeric>
#include <set>

#include "app/gdal_export.h"
#include "core/bmp.h"
#include "core/layers.h"
#include "formats/gdal/gdal_bands.h"
#include "mainwin/class_map_style.h"
#include "mainwin/class_selection.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/rgbchoice.h"
#include "mainwin/spectral_profile_view.h"
#include "platform/events.h"
#include "platform/scripted_dialogs.h"
#include "products/bins.h"
#include "products/class_colors.h"
#include "tests/mainwin/window_sandbox.h"
#include "viewer/image_view.h"

using namespace vandrel;
using platform::Answer;
using platform::ScriptedDialogs;

namespace {

using Kind = ScriptedDialogs::Kind;

int pressOk(QDialog& d) {
  dynamic_cast<TRGBch&>(d).Button1->click();
  return d.result();
}

QColor qColor(TColor c) { return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }

// A washed-out pixel: each channel three quarters of the way to white.
TColor washed(TColor c) {
  const auto w = [](int v) { return (v + 3 * 255) / 4; };
  return RGB(w(c & 0xFF), w(c >> 8 & 0xFF), w(c >> 16 & 0xFF));
}

// Seven pixels of two bands: class 1 one pixel, class 2 two, class 3 four, and a fill pixel.
struct TinyTable {
  LS_layers8 layers;
  Classification classes;
  std::shared_ptr<const ClassTable> table;
  TinyTable() {
    layers.setLength(2);
    const std::vector<std::uint8_t> bands[] = {{10, 20, 20, 30, 30, 30, 30, 0},
                                               {1, 2, 2, 3, 3, 3, 3, 0}};
    for (int j = 0; j < 2; ++j) {
      layers[j].FileName = "b" + std::to_string(j + 1) + ".bmp";
      layers[j].Width = 8;
      layers[j].Height = 1;
      layers[j].Pixels = bands[j];
    }
    const std::int32_t map[] = {1, 2, 2, 3, 3, 3, 3, 0};
    classes.ClassMap.assign(std::begin(map), std::end(map));
    classes.count = 3;
    table = std::make_shared<const ClassTable>(classes, layers, false);
  }
};

const QString kSamples = QStringLiteral(VANDREL_SAMPLES);

}  // namespace

class ClassTableTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void modelSortsByIndexAndShowsTheLegend_data();
  void modelSortsByIndexAndShowsTheLegend();
  void workerSortEqualsAStableSortAndSelectionFollows_data();
  void workerSortEqualsAStableSortAndSelectionFollows();
  void selectedClassesStayPastTheRowsHandedOut_data();
  void selectedClassesStayPastTheRowsHandedOut();
  void sortSplitsASelectionAtTheRowsHandedOut_data();
  void sortSplitsASelectionAtTheRowsHandedOut();
  void distinctColoursAreMadeOnlyWhenChosen();
  void selectionHighlightsItsClassesAndDistinctColoursStayOffTheFile();
  void binsChangeTheLogAndTheClassCount_data();
  void binsChangeTheLogAndTheClassCount();
  void exportWritesWhatTheBatchToolWrites();
  void exportOfBitmapsWritesTheTableAndSaysWhyItFails();
  void exportReplacesTheClassFilesWholeOrNotAtAll();

 private:
  TForm1* makeForm();
  QString path(const QString& name) const { return m_sandbox.path(name); }
  QStringList messages() const;
  void loadAndClassify(const QStringList& entries);
  void waitForLook();
  void classifyTiers();
  void sortBy(int column, Qt::SortOrder order);
  void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  std::set<int> selectedClasses() const;
  void expectHighlighted(const std::set<int>& classes);

  test::WindowSandbox m_sandbox;
  // The level of each pixel of the scene classifyTiers() made.
  std::vector<int> m_tiers;
};

void ClassTableTest::init() {
  m_sandbox.enter();
  if (QTest::currentTestFailed()) return;
}

void ClassTableTest::cleanup() {
  delete Form1;
  Form1 = nullptr;
  m_sandbox.leave();
}

TForm1* ClassTableTest::makeForm() {
  Form1 = new TForm1;
  Form1->setSceneOpener(gdal::openBandArgument);
  Form1->setGeoTiffWriter(gdalGeoTiffWriter());
  return Form1;
}

QStringList ClassTableTest::messages() const { return test::logMessages(*Form1); }

void ClassTableTest::loadAndClassify(const QStringList& entries) {
  Form1->ListBox2->clear();
  Form1->ListBox2->addItems(entries);
  Form1->Button3Click();
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  Form1->Button5Click();
  QVERIFY2(messages().last().startsWith("Success: Classification finished."),
           qPrintable(messages().last()));
}

void ClassTableTest::waitForLook() { QTRY_VERIFY(Form1->ClassStyle->settled()); }

// Rows handed to the table's view at a time for classifyTiers(): more than a screenful, and
// more than 1,000 cells, fewer than its classes.
constexpr int kTierBatch = 150;

// One band of levels 1 ... 255 on 32 x 16 pixels, each level a class of its number: level v
// has 3, 1 or 2 pixels as v % 3 is 1, 2 or 0, then two fill pixels. By pixels, descending,
// the classes of 3 pixels take rows 0-84, of 2 rows 85-169, of 1 rows 170-254.
void ClassTableTest::classifyTiers() {
  m_tiers.clear();
  for (int v = 1; v <= 255; ++v) m_tiers.insert(m_tiers.end(), v % 3 == 1 ? 3 : v % 3 == 2 ? 1 : 2, v);
  m_tiers.resize(512, 0);
  Raster band(32, 16);
  for (int i = 0; i < 512; ++i) band.setPixel(i % 32, i / 32, RGB(m_tiers[i], m_tiers[i], m_tiers[i]));
  writeBmp(band, QFile::encodeName(path("tiers.bmp")).toStdString());
  Form1->ClassModel->setFetchRows(kTierBatch);
  loadAndClassify({path("tiers.bmp")});
  const ClassTable& table = *Form1->ClassModel->table();
  QCOMPARE(table.count(), 255);
  for (std::int32_t c = 1; c <= 255; ++c) QCOMPARE(table.levelMin(c, 0), c);
  QCOMPARE(Form1->ClassModel->rowCount(), kTierBatch);
}

void ClassTableTest::sortBy(int column, Qt::SortOrder order) {
  QSignalSpy sorted(Form1->ClassModel, &ClassTableModel::sorted);
  Form1->ListView1->sortByColumn(column, order);
  QVERIFY(sorted.wait());
}

void ClassTableTest::clickRow(int row, Qt::KeyboardModifiers modifiers) {
  QTableView* view = Form1->ListView1;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                    view->visualRect(Form1->ClassModel->index(row, 1)).center());
}

// The classes of the table's selection, rows the view has not been handed included.
std::set<int> ClassTableTest::selectedClasses() const {
  std::set<int> classes;
  for (const auto& [top, bottom] : Form1->ClassSelection->rowRanges())
    for (int row = top; row <= bottom; ++row) classes.insert(Form1->ClassModel->classAt(row));
  return classes;
}

// The class map of classifyTiers() shows `classes` highlighted and no others (with none, all
// in their own colours).
void ClassTableTest::expectHighlighted(const std::set<int>& classes) {
  waitForLook();
  const Raster& picture = *Form1->Image1->picture().picture();
  const Raster& shown = *Form1->Image1->shownRaster();
  int wrong = 0;
  for (int i = 0; i < 512; ++i) {
    const TColor own = picture.pixel(i % 32, i / 32);
    const bool marked = classes.empty() || classes.count(m_tiers[static_cast<std::size_t>(i)]);
    wrong += shown.pixel(i % 32, i / 32) != (marked ? own : washed(own));
  }
  QCOMPARE(wrong, 0);
}

// ---- The model -----------------------------------------------------------------------------

void ClassTableTest::modelSortsByIndexAndShowsTheLegend_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<Qt::SortOrder>("order");
  QTest::addColumn<QList<int>>("classes");
  QTest::newRow("class") << 1 << Qt::AscendingOrder << QList<int>{1, 2, 3};
  QTest::newRow("class down") << 1 << Qt::DescendingOrder << QList<int>{3, 2, 1};
  QTest::newRow("pixels down") << 3 << Qt::DescendingOrder << QList<int>{3, 2, 1};
  QTest::newRow("pixels up") << 3 << Qt::AscendingOrder << QList<int>{1, 2, 3};
  QTest::newRow("legend is by size") << 0 << Qt::DescendingOrder << QList<int>{3, 2, 1};
  QTest::newRow("share") << 4 << Qt::DescendingOrder << QList<int>{3, 2, 1};
  QTest::newRow("band mean") << 6 << Qt::AscendingOrder << QList<int>{1, 2, 3};
  // Named classes by name, the unnamed after them.
  QTest::newRow("name") << 2 << Qt::AscendingOrder << QList<int>{3, 2, 1};
  QTest::newRow("name down") << 2 << Qt::DescendingOrder << QList<int>{1, 2, 3};
}

void ClassTableTest::modelSortsByIndexAndShowsTheLegend() {
  QFETCH(int, column);
  QFETCH(Qt::SortOrder, order);
  QFETCH(QList<int>, classes);
  const TinyTable tiny;
  ClassTableModel model;
  ClassNames names(3);
  names.rename(2, "water");
  names.rename(3, "fields");
  model.setTable(tiny.table, nullptr, names);
  QCOMPARE(model.rowCount(), 3);
  // Legend, class, name, pixels, %, then levels and mean per band; no area without a grid.
  QCOMPARE(model.columnCount(), 9);
  QCOMPARE(model.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(),
           QStringLiteral("b1 mean"));

  // A Landsat band's reflectance column says which reflectance it holds.
  std::vector<ClassTableBand> bands(2);
  bands[0] = {.reflectanceMult = 2e-5,
              .reflectanceAdd = -0.1,
              .reflectanceKind = BandMeta::Reflectance::TopOfAtmosphere,
              .name = "B4"};
  bands[1] = {.reflectanceMult = 2.75e-5,
              .reflectanceAdd = -0.2,
              .reflectanceKind = BandMeta::Reflectance::Surface,
              .name = "SR_B5"};
  ClassTableModel landsat;
  landsat.setTable(std::make_shared<const ClassTable>(tiny.classes, tiny.layers, false, bands));
  QCOMPARE(landsat.columnCount(), 11);
  QCOMPARE(landsat.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(),
           QStringLiteral("B4 TOA reflectance"));
  QCOMPARE(landsat.headerData(10, Qt::Horizontal, Qt::DisplayRole).toString(),
           QStringLiteral("SR_B5 surface reflectance"));

  // A selected class stays selected wherever the sort puts it.
  QItemSelectionModel selection(&model);
  selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QSignalSpy sorted(&model, &ClassTableModel::sorted);
  model.sort(column, order);
  QVERIFY(sorted.wait());
  QList<int> shown;
  for (int row = 0; row < 3; ++row) shown << model.classAt(row);
  QCOMPARE(shown, classes);
  const QModelIndexList selected = selection.selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(model.classAt(selected[0].row()), 2);

  // Each row's legend is its class as the map shows it: the class-number colour, or its
  // distinct colour once those are given (the largest class has the first).
  const int row3 = static_cast<int>(classes.indexOf(3));
  const int row1 = static_cast<int>(classes.indexOf(1));
  const auto legend = [&model](int row) {
    return model.data(model.index(row, 0), Qt::DecorationRole).value<QColor>();
  };
  QCOMPARE(legend(row3), qColor(classColor(3)));
  model.setLegend(std::make_shared<const std::vector<TColor>>(distinctPalette(*tiny.table)));
  QCOMPARE(legend(row3), qColor(distinctColor(0)));
  QCOMPARE(legend(row1), qColor(distinctColor(2)));
  model.setLegend(nullptr);
  QCOMPARE(legend(row1), qColor(classColor(1)));
  QStringList texts;
  for (int c = 1; c < 9; ++c) texts << model.data(model.index(row3, c), Qt::DisplayRole).toString();
  QCOMPARE(texts, (QStringList{"3", "fields", "4", "57.143", "30", "30.00", "3", "3.00"}));
  QCOMPARE(model.data(model.index(row1, 2), Qt::DisplayRole).toString(), QStringLiteral("class 1"));
  // Only the name is editable; an edit names the class, an empty one takes the name away.
  QVERIFY(model.flags(model.index(row1, 2)) & Qt::ItemIsEditable);
  QVERIFY(!(model.flags(model.index(row1, 1)) & Qt::ItemIsEditable));
  QVERIFY(!model.setData(model.index(row1, 3), QStringLiteral("9"), Qt::EditRole));
  QVERIFY(model.setData(model.index(row3, 2), QStringLiteral(" "), Qt::EditRole));
  QCOMPARE(model.data(model.index(row3, 2), Qt::DisplayRole).toString(), QStringLiteral("class 3"));
  QVERIFY(!model.names().named(3));
}

void ClassTableTest::workerSortEqualsAStableSortAndSelectionFollows_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<Qt::SortOrder>("order");
  // Legend, class, name, pixels, %, then levels and mean of each of the three bands.
  const char* names[] = {"legend",    "class",   "name",      "pixels",  "percent", "b1 levels",
                         "b1 mean",   "b2 levels", "b2 mean", "b3 levels", "b3 mean"};
  for (int column = 0; column < 11; ++column)
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
      QTest::addRow("%s %s", names[column], order == Qt::AscendingOrder ? "up" : "down")
          << column << order;
}

void ClassTableTest::workerSortEqualsAStableSortAndSelectionFollows() {
  QFETCH(int, column);
  QFETCH(Qt::SortOrder, order);
  // Three bands of few levels: about a thousand classes, many of equal size and level.
  LS_layers8 layers;
  layers.setLength(3);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (int j = 0; j < 3; ++j) {
    layers[j].FileName = "b" + std::to_string(j + 1) + ".bmp";
    layers[j].Width = 120;
    layers[j].Height = 100;
    layers[j].Pixels.resize(12000);
    for (std::uint8_t& v : layers[j].Pixels) v = static_cast<std::uint8_t>(next() % 11);
  }
  const Classification classes = ClassifyPatterns(layers);
  const auto table = std::make_shared<const ClassTable>(classes, layers, false);
  const std::int32_t n = table->count();
  QVERIFY(n > 500);

  // The reference: a stable sort of the classes by the column's value.
  const auto key = [&](std::int32_t c) -> double {
    if (column == 1 || column == 2) return c;  // no class is named: names in class order
    if (column == 0 || column == 3) return table->pixels(c);
    if (column == 4) return table->percent(c);
    const int band = (column - 5) / 2;
    return column % 2 == 1 ? table->levelMin(c, band) * 256.0 + table->levelMax(c, band)
                           : table->mean(c, band);
  };
  std::vector<std::int32_t> expected(static_cast<std::size_t>(n));
  std::iota(expected.begin(), expected.end(), 1);
  std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
    return order == Qt::AscendingOrder ? key(a) < key(b) : key(a) > key(b);
  });

  ClassTableModel model;
  model.setTable(table);
  QItemSelectionModel selection(&model);
  const std::set<int> chosen{1, 5, 17, 400, n};
  for (const int c : chosen)
    selection.select(model.index(c - 1, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QSignalSpy sorted(&model, &ClassTableModel::sorted);
  model.sort(column, order);
  QVERIFY(sorted.wait());
  std::vector<std::int32_t> shown;
  for (int row = 0; row < n; ++row) shown.push_back(model.classAt(row));
  QVERIFY(shown == expected);
  std::set<int> selectedClasses;
  for (const QModelIndex& row : selection.selectedRows())
    selectedClasses.insert(model.classAt(row.row()));
  QCOMPARE(selectedClasses, chosen);
}

// ---- The selection past the rows handed out ----------------------------------------------

void ClassTableTest::selectedClassesStayPastTheRowsHandedOut_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QList<int>>("classes");
  // Before the steps: class 1 (row 0) and class 2 (row 1) selected, then sorted by pixels,
  // descending: class 1 stays in row 0, class 2 goes to row 170, class 7 comes to row 2.
  QTest::newRow("handed out by scrolling") << QStringList{"scroll"} << QList<int>{1, 2};
  QTest::newRow("plain click") << QStringList{"click 2"} << QList<int>{7};
  QTest::newRow("ctrl-click adds") << QStringList{"ctrl 2"} << QList<int>{1, 2, 7};
  QTest::newRow("ctrl-click deselects its row") << QStringList{"ctrl 0"} << QList<int>{2};
  QTest::newRow("cleared, no row of the view selected")
      << QStringList{"ctrl 0", "clear"} << QList<int>{};
  QTest::newRow("sorted back among the rows handed out")
      << QStringList{"sort class"} << QList<int>{1, 2};
}

void ClassTableTest::selectedClassesStayPastTheRowsHandedOut() {
  QFETCH(QStringList, steps);
  QFETCH(QList<int>, classes);
  TForm1* form = makeForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  form->PageControl1->setCurrentWidget(form->TabSheet1);
  classifyTiers();
  if (QTest::currentTestFailed()) return;
  clickRow(0);
  clickRow(1, Qt::ControlModifier);
  QCOMPARE(selectedClasses(), (std::set<int>{1, 2}));

  // The sort hands the view no more rows; class 2's row is kept by the selection, and the
  // current row, which would land there, is dropped.
  sortBy(3, Qt::DescendingOrder);
  QCOMPARE(form->ClassModel->rowCount(), kTierBatch);
  QCOMPARE(form->ClassModel->classAt(170), 2);
  QCOMPARE(form->ClassSelection->keptRows(), std::vector<int>{170});
  QCOMPARE(form->ListView1->selectionModel()->selectedRows().size(), 1);
  QVERIFY(!form->ListView1->currentIndex().isValid());
  QCOMPARE(selectedClasses(), (std::set<int>{1, 2}));

  for (const QString& step : steps) {
    const QStringList words = step.split(' ');
    if (words[0] == "click" || words[0] == "ctrl")
      clickRow(words[1].toInt(), words[0] == "ctrl" ? Qt::ControlModifier : Qt::NoModifier);
    else if (step == "clear")
      form->ClassSelection->clearSelection();
    else if (step == "sort class")
      sortBy(1, Qt::AscendingOrder);
    else if (step == "scroll")
      form->ListView1->scrollToBottom();
  }
  if (steps == QStringList{"scroll"}) {
    QTRY_COMPARE(form->ClassModel->rowCount(), 255);
    QVERIFY(form->ListView1->selectionModel()->isRowSelected(170));
  }
  const std::set<int> expected(classes.begin(), classes.end());
  QCOMPARE(selectedClasses(), expected);
  for (const int row : form->ClassSelection->keptRows())
    QVERIFY(row >= form->ClassModel->rowCount());
  // The chart, the merge button and the class map read the same classes.
  std::set<int> charted;
  for (const auto& line : form->ProfileChart->profiles().lines) charted.insert(line.cls);
  QCOMPARE(charted, expected);
  QCOMPARE(form->MergeButton->isEnabled(), expected.size() >= 2);
  expectHighlighted(expected);
}

void ClassTableTest::sortSplitsASelectionAtTheRowsHandedOut_data() {
  QTest::addColumn<bool>("all");
  // Rows 100-149 are classes 101-150: a third stays in rows 0-84, a third in rows 85-169,
  // a third goes to rows 170-254.
  QTest::newRow("a range") << false;
  // Every row handed out, which QItemSelectionModel by itself would keep as every row handed
  // out after the sort, whichever classes they then hold.
  QTest::newRow("every row handed out") << true;
}

void ClassTableTest::sortSplitsASelectionAtTheRowsHandedOut() {
  QFETCH(bool, all);
  TForm1* form = makeForm();
  classifyTiers();
  if (QTest::currentTestFailed()) return;
  ClassTableModel& model = *form->ClassModel;
  if (all)
    form->ListView1->selectAll();
  else
    form->ClassSelection->select(QItemSelection(model.index(100, 0), model.index(149, 0)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const std::set<int> before = selectedClasses();
  QCOMPARE(before.size(), all ? std::size_t{kTierBatch} : std::size_t{50});

  sortBy(3, Qt::DescendingOrder);
  QCOMPARE(model.rowCount(), kTierBatch);
  QCOMPARE(selectedClasses(), before);
  const QModelIndexList shown = form->ListView1->selectionModel()->selectedRows();
  QCOMPARE(static_cast<std::size_t>(shown.size() + form->ClassSelection->keptRows().size()),
           before.size());
  QVERIFY(!shown.isEmpty());
  for (const int row : form->ClassSelection->keptRows()) QVERIFY(row >= kTierBatch);

  // The merge takes every selected class, and selects the merged one.
  form->MergeButton->click();
  const int into = *before.begin();
  QCOMPARE(messages().last(), QStringLiteral("Success: %1 classes merged into class %2 (%3 classes now).")
                                  .arg(before.size())
                                  .arg(into)
                                  .arg(255 - before.size() + 1));
  QCOMPARE(selectedClasses(), std::set<int>{into});
  QCOMPARE(form->ProfileChart->profiles().lines.size(), std::size_t{1});
}

// ---- The class map ---------------------------------------------------------------------------

void ClassTableTest::selectionHighlightsItsClassesAndDistinctColoursStayOffTheFile() {
  // One band: levels 5 5 7 0 / 9 7 7 5 give classes 1 1 2 0 / 3 2 2 1.
  Raster band(4, 2);
  const int levels[] = {5, 5, 7, 0, 9, 7, 7, 5};
  for (int i = 0; i < 8; ++i) band.setPixel(i % 4, i / 4, RGB(levels[i], levels[i], levels[i]));
  writeBmp(band, QFile::encodeName(path("a.bmp")).toStdString());
  TForm1* form = makeForm();
  loadAndClassify({path("a.bmp")});
  QCOMPARE(form->ClassModel->rowCount(), 3);
  QVERIFY(form->ExportButton->isEnabled());
  const Raster picture = *form->Image1->picture().picture();
  QCOMPARE(form->Image1->shownRaster(), form->Image1->picture().picture());

  // Classes 2 and 3 selected: their pixels keep their colour, all others are washed out.
  QItemSelectionModel* selection = form->ListView1->selectionModel();
  for (int row : {1, 2})
    selection->select(form->ClassModel->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  waitForLook();
  const Raster* shown = form->Image1->shownRaster();
  QVERIFY(shown != form->Image1->picture().picture());
  const int classes[] = {1, 1, 2, 0, 3, 2, 2, 1};
  for (int i = 0; i < 8; ++i) {
    const TColor own = classColor(classes[i]);
    QCOMPARE(shown->pixel(i % 4, i / 4), classes[i] >= 2 ? own : washed(own));
  }
  QCOMPARE(form->Image1->grab().toImage().pixel(0, 0), qColor(washed(classColor(1))).rgb());

  // Distinct colours with the selection; the picture, and so its saved file, keeps numbers.
  form->ClassColoursBox->setCurrentIndex(1);
  emit form->ClassColoursBox->activated(1);
  waitForLook();
  const std::vector<TColor> palette = distinctPalette(*form->ClassModel->table());
  QCOMPARE(form->Image1->shownRaster()->pixel(0, 1), palette[3]);
  QCOMPARE(form->Image1->shownRaster()->pixel(0, 0), washed(palette[1]));
  for (int i = 0; i < 8; ++i)
    QCOMPARE(form->Image1->picture().picture()->pixel(i % 4, i / 4), picture.pixel(i % 4, i / 4));

  // No selection: the distinct colours alone; class numbers again: the picture itself.
  selection->clearSelection();
  waitForLook();
  QCOMPARE(form->Image1->shownRaster()->pixel(0, 0), palette[1]);
  QCOMPARE(form->Image1->shownRaster()->pixel(3, 0), clBlack);
  form->ClassColoursBox->setCurrentIndex(0);
  emit form->ClassColoursBox->activated(0);
  waitForLook();
  QCOMPARE(form->Image1->shownRaster(), form->Image1->picture().picture());
}

void ClassTableTest::distinctColoursAreMadeOnlyWhenChosen() {
  TForm1* form = makeForm();
  loadAndClassify({kSamples + "/b2.bmp", kSamples + "/b3.bmp"});
  waitForLook();
  const auto legend = [form](int row) {
    return form->ClassModel->index(row, 0).data(Qt::DecorationRole).value<QColor>();
  };
  // The class numbers need no palette: none is made, and the legend shows the numbers' colours.
  QVERIFY(!form->ClassStyle->palette());
  const int c = form->ClassModel->classAt(0);
  QCOMPARE(legend(0), qColor(classColor(c)));

  // Chosen: made on a worker, then shown on the map and in the legend.
  form->ClassColoursBox->setCurrentIndex(1);
  emit form->ClassColoursBox->activated(1);
  waitForLook();
  QVERIFY(form->ClassStyle->palette());
  const std::vector<TColor> palette = distinctPalette(*form->ClassModel->table());
  QVERIFY(*form->ClassStyle->palette() == palette);
  QCOMPARE(legend(0), qColor(palette[static_cast<std::size_t>(c)]));
  form->ClassColoursBox->setCurrentIndex(0);
  emit form->ClassColoursBox->activated(0);
  waitForLook();
  QCOMPARE(legend(0), qColor(classColor(c)));

  // A new classification drops the colours of the last; chosen, they come for the new one.
  loadAndClassify({kSamples + "/b2.bmp", kSamples + "/b3.bmp", kSamples + "/b4.bmp"});
  waitForLook();
  QVERIFY(!form->ClassStyle->palette());
  form->ClassColoursBox->setCurrentIndex(1);
  emit form->ClassColoursBox->activated(1);
  waitForLook();
  QVERIFY(form->ClassStyle->palette());
  QVERIFY(*form->ClassStyle->palette() == distinctPalette(*form->ClassModel->table()));
}

// ---- Bins ------------------------------------------------------------------------------------

void ClassTableTest::binsChangeTheLogAndTheClassCount_data() {
  QTest::addColumn<int>("box");
  QTest::addColumn<int>("count");
  QTest::newRow("no bins") << 0 << 8;
  QTest::newRow("4 equal bins") << 1 << 4;
  QTest::newRow("3 quantile bins") << 2 << 3;
}

void ClassTableTest::binsChangeTheLogAndTheClassCount() {
  QFETCH(int, box);
  QFETCH(int, count);
  TForm1* form = makeForm();
  QCOMPARE(form->BinsBox->currentIndex(), 0);  // off until chosen
  form->BinsBox->setCurrentIndex(box);
  emit form->BinsBox->activated(box);
  form->BinsCount->setValue(count);
  QCOMPARE(form->BinsCount->isEnabled(), box > 0);
  const QStringList bands{kSamples + "/b2.bmp", kSamples + "/b3.bmp", kSamples + "/b4.bmp"};
  loadAndClassify(bands);

  // The bins named per band as the batch tool names them, right after the announcement.
  const LS_layers8 layers = LoadedLayers;
  QStringList expected{QStringLiteral("-> Starting classification. This will take VERY long!")};
  LS_layers8 classified = layers;
  if (box > 0) {
    BinnedLayers binned = binnedLayers(layers, Binning{count, box == 2});
    for (const std::string& line : binned.log) expected << QString::fromStdString(line);
    classified = binned.layers;
  }
  // The patterns counted here, one set of band tuples; equal bins checked by their formula.
  std::set<std::array<int, 3>> patterns;
  for (std::size_t k = 0; k < layers[0].Pixels.size(); ++k) {
    std::array<int, 3> p{};
    for (int j = 0; j < 3; ++j) {
      p[j] = classified[j].Pixels[k];
      if (box == 1 && layers[j].Pixels[k] > 0)
        QCOMPARE(p[j], 1 + (layers[j].Pixels[k] - 1) * count / 255);
    }
    if (p != std::array<int, 3>{}) patterns.insert(p);
  }
  expected << QStringLiteral("Success: Classification finished. (found %1 distinct pattern)")
                  .arg(patterns.size());
  const QStringList log = messages();
  QCOMPARE(log.mid(log.indexOf(expected.first())), expected);
  QCOMPARE(form->ClassModel->rowCount(), static_cast<int>(patterns.size()));

  // The choice is there at the next start.
  delete Form1;
  form = makeForm();
  QCOMPARE(form->BinsBox->currentIndex(), box);
  if (box > 0) QCOMPARE(form->BinsCount->value(), count);
}

// ---- Export ----------------------------------------------------------------------------------

namespace {

struct CloseDataset {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, CloseDataset>;

Dataset openRaster(const QString& file) {
  GDALAllRegister();
  return Dataset(
      GDALDataset::Open(QFile::encodeName(file).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

std::vector<std::uint32_t> bandValues(GDALDataset& d, int band) {
  std::vector<std::uint32_t> v(static_cast<std::size_t>(d.GetRasterXSize()) * d.GetRasterYSize());
  if (d.GetRasterBand(band)->RasterIO(GF_Read, 0, 0, d.GetRasterXSize(), d.GetRasterYSize(),
                                      v.data(), d.GetRasterXSize(), d.GetRasterYSize(), GDT_UInt32,
                                      0, 0) != CE_None)
    v.clear();
  return v;
}

QByteArray fileBytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

}  // namespace

void ClassTableTest::exportWritesWhatTheBatchToolWrites() {
  const QString scene = kSamples + "/L7_ETMs.tif";
  TForm1* form = makeForm();
  form->BinsBox->setCurrentIndex(1);
  form->BinsCount->setValue(6);
  loadAndClassify({scene});
  QVERIFY(QDir().mkpath(path("out")));
  const QString out = path("out");
  m_sandbox.script->choose(out);
  form->ExportButton->click();
  QStringList names{"classes.csv", "CombinedRGB.tif", "Classes.tif", "Classes.tif.aux.xml"};
  QStringList expected;
  for (const QString& name : names) expected << "Success: " + out + "/" + name + " saved.";
  QCOMPARE(messages().mid(messages().size() - 4), expected);
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::Folder);

  // The batch tool's table of the same scene and bins, byte for byte.
  const QString batch = path("batch");
  const QByteArray cli = VANDREL_CLI;
  const std::string command =
      "'" + cli.toStdString() + "' -q --no-histograms --bins 6 --class-table -o '" +
      QFile::encodeName(batch).toStdString() + "' '" + QFile::encodeName(scene).toStdString() + "'";
  QCOMPARE(WEXITSTATUS(std::system(command.c_str())), 0);
  QCOMPARE(fileBytes(out + "/classes.csv"), fileBytes(batch + "/classes.csv"));
  // The same attribute table and colours, names and all.
  QCOMPARE(fileBytes(out + "/Classes.tif.aux.xml"), fileBytes(batch + "/Classes.tif.aux.xml"));

  // A class map saved from the window lies where the batch tool's does: the same BMP and the
  // same map files beside it, which GDAL reads as the scene's place.
  m_sandbox.script->choose(out + "/ClassifiedRGB24.bmp");
  form->Image1DblClick();
  QCOMPARE(messages().last(), "Success: " + out + "/ClassifiedRGB24.bmp.aux.xml saved.");
  for (const char* name :
       {"ClassifiedRGB24.bmp", "ClassifiedRGB24.wld", "ClassifiedRGB24.bmp.aux.xml"})
    QVERIFY2(fileBytes(out + "/" + name) == fileBytes(batch + "/" + name), name);

  // Read back: the scene's grid, NoData 0, the composite shown and the class numbers.
  const Dataset source = openRaster(scene), composite = openRaster(out + "/CombinedRGB.tif"),
                classes = openRaster(out + "/Classes.tif");
  QVERIFY(source && composite && classes);
  double t0[6], t1[6], t2[6];
  source->GetGeoTransform(t0);
  composite->GetGeoTransform(t1);
  classes->GetGeoTransform(t2);
  for (int i = 0; i < 6; ++i) QVERIFY(t0[i] == t1[i] && t0[i] == t2[i]);
  const Dataset savedMap = openRaster(out + "/ClassifiedRGB24.bmp");
  double t3[6];
  QVERIFY(savedMap && savedMap->GetGeoTransform(t3) == CE_None);
  for (int i = 0; i < 6; ++i) QCOMPARE(t3[i], t0[i]);
  QVERIFY(savedMap->GetSpatialRef() && savedMap->GetSpatialRef()->IsSame(source->GetSpatialRef()));
  // The composite's mask is the batch tool's: fill is class 0.
  const Dataset batchComposite = openRaster(batch + "/CombinedRGB.tif");
  QVERIFY(batchComposite);
  QCOMPARE(composite->GetRasterBand(1)->GetMaskFlags(), GMF_PER_DATASET);
  const auto maskOf = [](GDALDataset& d) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(d.GetRasterXSize()) * d.GetRasterYSize());
    if (d.GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Read, 0, 0, d.GetRasterXSize(),
                                                    d.GetRasterYSize(), m.data(),
                                                    d.GetRasterXSize(), d.GetRasterYSize(),
                                                    GDT_Byte, 0, 0) != CE_None)
      m.clear();
    return m;
  };
  QVERIFY(maskOf(*composite) == maskOf(*batchComposite));
  QVERIFY(!maskOf(*composite).empty());
  QVERIFY(source->GetSpatialRef() && classes->GetSpatialRef() &&
          source->GetSpatialRef()->IsSame(classes->GetSpatialRef()));
  int hasNoData = 0;
  QCOMPARE(classes->GetRasterBand(1)->GetNoDataValue(&hasNoData), 0.0);
  QVERIFY(hasNoData);
  const Raster& shownComposite = *form->Image4->picture().picture();
  const Raster& classMap = *form->Image1->picture().picture();
  const std::vector<std::uint32_t> red = bandValues(*composite, 1),
                                   blue = bandValues(*composite, 3),
                                   numbers = bandValues(*classes, 1);
  QCOMPARE(numbers.size(), std::size_t(classMap.width()) * classMap.height());
  for (std::size_t k = 0; k < numbers.size(); k += 97) {
    const int x = static_cast<int>(k % classMap.width()),
              y = static_cast<int>(k / classMap.width());
    QCOMPARE(numbers[k], static_cast<std::uint32_t>(classMap.pixel(x, y)));
    QCOMPARE(red[k], static_cast<std::uint32_t>(shownComposite.pixel(x, y) & 0xFF));
    QCOMPARE(blue[k], static_cast<std::uint32_t>(shownComposite.pixel(x, y) >> 16 & 0xFF));
  }

  // Asked before anything is replaced; No keeps the files.
  m_sandbox.script->choose(out);
  m_sandbox.script->answer(Answer::No);
  form->ExportButton->click();
  QCOMPARE(m_sandbox.script->calls().last().text,
           QStringLiteral("The folder already holds classes.csv, CombinedRGB.tif, Classes.tif, "
                          "Classes.tif.aux.xml.\r\nOverwrite?"));
  QCOMPARE(messages().last(), QStringLiteral("Error: Nothing exported."));
}

void ClassTableTest::exportOfBitmapsWritesTheTableAndSaysWhyItFails() {
  TForm1* form = makeForm();
  QVERIFY(!form->ExportButton->isEnabled());
  loadAndClassify({kSamples + "/b1.bmp", kSamples + "/b2.bmp"});

  // A folder that is not there: the error box and a log line, no file.
  const QString missing = path("missing");
  m_sandbox.script->choose(missing);
  form->ExportButton->click();
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::ErrorBox);
  QVERIFY2(m_sandbox.script->calls().last().text.startsWith("Cannot create file"),
           qPrintable(m_sandbox.script->calls().last().text));
  QVERIFY2(messages().last().startsWith("Error: Export failed: Cannot create file"),
           qPrintable(messages().last()));
  QVERIFY(!QDir(missing).exists());

  // Bitmaps have no grid on the map: the table alone, with empty areas.
  m_sandbox.script->choose(m_sandbox.folder());
  form->ExportButton->click();
  QCOMPARE(messages().last(), "Success: " + path("classes.csv") + " saved.");
  QVERIFY(!QFile::exists(path("Classes.tif")));
  const QByteArray csv = fileBytes(path("classes.csv"));
  QVERIFY(csv.startsWith("class,pixels,percent,area_m2,area_ha,b1_min,"));
  QCOMPARE(csv.count("\r\n"), form->ClassModel->rowCount() + 1);
}

// The table, the map and its attribute table are replaced as one set: when one of them
// cannot be written (a folder stands at the attribute table's name), the others stay as they
// were, and no temporary file is left.
void ClassTableTest::exportReplacesTheClassFilesWholeOrNotAtAll() {
  TForm1* form = makeForm();
  loadAndClassify({kSamples + "/L7_ETMs.tif"});
  const QString out = path("out");
  QVERIFY(QDir().mkpath(out + "/Classes.tif.aux.xml"));
  for (const char* name : {"classes.csv", "Classes.tif"}) {
    QFile old(out + "/" + name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray("old ") + name);
  }
  m_sandbox.script->choose(out);
  m_sandbox.script->answer(Answer::Yes);
  form->ExportButton->click();
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::ErrorBox);
  QVERIFY2(messages().last().startsWith("Error: Export failed: Cannot create file " + out +
                                        "/Classes.tif.aux.xml"),
           qPrintable(messages().last()));
  QCOMPARE(fileBytes(out + "/classes.csv"), QByteArray("old classes.csv"));
  QCOMPARE(fileBytes(out + "/Classes.tif"), QByteArray("old Classes.tif"));
  QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 3);

  // With the way clear, all are replaced.
  QVERIFY(QDir(out + "/Classes.tif.aux.xml").removeRecursively());
  m_sandbox.script->choose(out);
  m_sandbox.script->answer(Answer::Yes);
  form->ExportButton->click();
  QCOMPARE(messages().last(), "Success: " + out + "/Classes.tif.aux.xml saved.");
  QVERIFY(fileBytes(out + "/classes.csv").startsWith("class,pixels,"));
  QVERIFY(openRaster(out + "/Classes.tif"));
}

QTEST_MAIN(ClassTableTest)
#include "class_table_test.moc"
