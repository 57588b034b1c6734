// Names and merges of classes in the main window, driven as a user would: a name typed into
// the table, two classes merged, the map, overlays, table and chart following, and the export
// read back by other programs (Python's csv, GDAL).
#include <gdal_priv.h>

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTest>
#include <QTableView>
#include <memory>

#include "app/gdal_export.h"
#include "formats/gdal/gdal_bands.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/rgbchoice.h"
#include "mainwin/spectral_profile_view.h"
#include "platform/scripted_dialogs.h"
#include "products/class_edits.h"
#include "tests/mainwin/window_sandbox.h"
#include "viewer/image_view.h"

using namespace vandrel;
using platform::Answer;

namespace {

int pressOk(QDialog& d) {
  dynamic_cast<TRGBch&>(d).Button1->click();
  return d.result();
}

const QString kSamples = QStringLiteral(VANDREL_SAMPLES);
const QString kPython = QStringLiteral(VANDREL_PYTHON_GDAL);

// What Python's csv module and GDAL read of an export: per row of classes.csv its class,
// pixels and name; per row of the attribute table its values by column name.
const char kReadBack[] = R"(
import csv, json, sys
out = {"csv": []}
with open(sys.argv[1] + "/classes.csv", newline="", encoding="utf-8") as f:
    for row in csv.DictReader(f):
        out["csv"].append([int(row["class"]), int(row["pixels"]), row["name"]])
from osgeo import gdal
d = gdal.Open(sys.argv[1] + "/Classes.tif")
rat = d.GetRasterBand(1).GetDefaultRAT()
out["rat"] = [{rat.GetNameOfCol(c): rat.GetValueAsString(r, c) for c in range(rat.GetColumnCount())}
              for r in range(rat.GetRowCount())]
print(json.dumps(out))
)";

QJsonObject readBack(const QString& folder) {
  QProcess python;
  python.start(kPython, {QStringLiteral("-c"), QString::fromLatin1(kReadBack), folder});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    qWarning() << python.readAllStandardError();
    return {};
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

}  // namespace

class ClassEditsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { m_sandbox.enter(); }
  void cleanup() {
    delete Form1;
    Form1 = nullptr;
    m_sandbox.leave();
  }
  void nameMergeAndExportRoundTrip();

 private:
  int rowOf(std::int32_t c) const {
    for (int row = 0; row < Form1->ClassModel->rowCount(); ++row)
      if (Form1->ClassModel->classAt(row) == c) return row;
    return -1;
  }
  void select(const std::vector<std::int32_t>& classes) {
    QItemSelectionModel* selection = Form1->ListView1->selectionModel();
    selection->clearSelection();
    for (const std::int32_t c : classes)
      selection->select(Form1->ClassModel->index(rowOf(c), 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Types `text` into the name cell of class c as the user would, Enter to finish.
  void typeName(std::int32_t c, const QString& text) {
    QAbstractItemView* view = Form1->ListView1;
    const QModelIndex cell = Form1->ClassModel->index(rowOf(c), 2);
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
    QVERIFY(editor);
    editor->selectAll();
    editor->insert(text);  // insert, not key clicks: the text holds control characters
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor once the event loop turns.
    QTRY_VERIFY(!view->indexWidget(cell));
  }
  QStringList messages() const { return test::logMessages(*Form1); }

  test::WindowSandbox m_sandbox;
};

void ClassEditsTest::nameMergeAndExportRoundTrip() {
  if (kPython.isEmpty()) QSKIP("No Python with GDAL's bindings to read the export back.");
  TForm1* form = new TForm1;
  Form1 = form;
  form->setSceneOpener(gdal::openBandArgument);
  form->setGeoTiffWriter(gdalGeoTiffWriter());
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form));
  form->BinsBox->setCurrentIndex(1);
  form->BinsCount->setValue(6);
  form->ListBox2->addItem(kSamples + "/L7_ETMs.tif");
  form->Button3Click();
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  form->Button5Click();
  QVERIFY(messages().last().startsWith("Success: Classification finished."));
  const std::shared_ptr<const ClassTable> table = form->ClassModel->table();
  const std::int32_t count = table->count();
  QVERIFY(count > 4);
  QVERIFY(!form->MergeButton->isEnabled());
  const Raster mapBefore = *form->Image1->picture().picture();
  const Raster composite = *form->Image4->picture().picture();

  // A hostile name typed into the table, and the chart showing the classes selected.
  const QString hostile = QStringLiteral("wet, \"green\"\tfields\n<b>&amp;</b> \u00e9t\u00e9 \U0001F332\u0007");
  const QString cleaned = QString::fromStdString(cleanClassName(hostile.toStdString()));
  QCOMPARE(cleaned, QStringLiteral("wet, \"green\" fields <b>&amp;</b> \u00e9t\u00e9 \U0001F332"));
  typeName(4, hostile);
  QCOMPARE(form->ClassModel->data(form->ClassModel->index(rowOf(4), 2), Qt::DisplayRole).toString(),
           cleaned);
  select({2, 4});
  QVERIFY(form->MergeButton->isEnabled());
  QCOMPARE(form->ProfileChart->profiles().lines.size(), std::size_t{2});
  QCOMPARE(form->ProfileChart->profiles().lines[1].label, cleaned);
  QCOMPARE(form->ProfileChart->profiles().bands.size(), qsizetype{table->bands()});

  // Merged: 2 and 4 become 2, 5 ... close up; the name comes along.
  form->MergeButton->click();
  QCOMPARE(messages().last(),
           QStringLiteral("Success: 2 classes merged into class 2 (%1 classes now).").arg(count - 1));
  QCOMPARE(form->ClassModel->rowCount(), count - 1);
  const std::shared_ptr<const ClassTable> merged = form->ClassModel->table();
  QCOMPARE(merged->pixels(2), table->pixels(2) + table->pixels(4));
  QCOMPARE(merged->pixels(4), table->pixels(5));
  QCOMPARE(form->ClassModel->names().label(2), cleaned.toStdString());
  // The merged class is selected and its profile drawn.
  QCOMPARE(form->ProfileChart->profiles().lines.size(), std::size_t{1});
  QCOMPARE(form->ProfileChart->profiles().lines[0].cls, 2);
  // The chart saved as a PNG of the saved size.
  m_sandbox.script->choose(m_sandbox.path("profiles.png"));
  form->SaveChartButton->click();
  QCOMPARE(messages().last(), "Success: " + m_sandbox.path("profiles.png") + " saved.");
  QCOMPARE(QImage(m_sandbox.path("profiles.png")).size(), form->ProfileChart->savedSize());
  // The map and both overlays follow.
  const Raster& map = *form->Image1->picture().picture();
  const Raster& orOverlay = *form->Image2->picture().picture();
  const Raster& andOverlay = *form->Image3->picture().picture();
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      const std::int32_t was = static_cast<std::int32_t>(mapBefore.pixel(x, y));
      const std::int32_t now = was == 4 ? 2 : was > 4 ? was - 1 : was;
      QCOMPARE(static_cast<std::int32_t>(map.pixel(x, y)), now);
      QCOMPARE(orOverlay.pixel(x, y), (classColor(now) | composite.pixel(x, y)) & clWhite);
      QCOMPARE(andOverlay.pixel(x, y), classColor(now) & composite.pixel(x, y));
    }

  // Exported: Python's csv reads the names back, the class map has the merged numbers.
  const QString out = m_sandbox.path("out");
  QVERIFY(QDir().mkpath(out));
  m_sandbox.script->choose(out);
  form->ExportButton->click();
  QVERIFY2(messages().last().endsWith("Classes.tif.aux.xml saved."), qPrintable(messages().last()));
  QJsonObject files = readBack(out);
  QJsonArray rows = files["csv"].toArray();
  QCOMPARE(rows.size(), count - 1);
  QCOMPARE(rows[1].toArray()[0].toInt(), 2);
  QCOMPARE(rows[1].toArray()[1].toInt(), static_cast<int>(merged->pixels(2)));
  QCOMPARE(rows[1].toArray()[2].toString(), cleaned);
  QCOMPARE(rows[2].toArray()[2].toString(), QStringLiteral("class 3"));
  // The attribute table has a row per class value from 0 (fill), and the names given.
  QJsonArray rat = files["rat"].toArray();
  QCOMPARE(rat.size(), count);
  QCOMPARE(rat[0].toObject()["Name"].toString(), QStringLiteral("fill"));
  QCOMPARE(rat[2].toObject()["pixels"].toString(), QString::number(merged->pixels(2)));
  QCOMPARE(rat[2].toObject()["Name"].toString(), cleaned);
  QCOMPARE(rat[3].toObject()["Name"].toString(), QStringLiteral("class 3"));

  // Named again and exported again: the names so far stay.
  typeName(1, QStringLiteral("forest"));
  m_sandbox.script->choose(out);
  m_sandbox.script->answer(Answer::Yes);
  form->ExportButton->click();
  files = readBack(out);
  rows = files["csv"].toArray();
  QCOMPARE(rows[0].toArray()[2].toString(), QStringLiteral("forest"));
  QCOMPARE(rows[1].toArray()[2].toString(), cleaned);
  rat = files["rat"].toArray();
  QCOMPARE(rat[1].toObject()["Name"].toString(), QStringLiteral("forest"));
  QCOMPARE(rat[2].toObject()["Name"].toString(), cleaned);
}

QTEST_MAIN(ClassEditsTest)
#include "class_edits_test.moc"
