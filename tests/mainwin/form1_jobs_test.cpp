// The main window's long commands on worker threads: Cancel pressed while a big scene loads
// and classifies, and commands refused while one runs. The window is shown, so the commands
// run their local event loops as they do for a user.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "core/bmp.h"
#include "core/layers.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/rgbchoice.h"
#include "platform/events.h"
#include "platform/scripted_dialogs.h"
#include "products/clusters.h"
#include "products/products.h"
#include "tests/mainwin/window_sandbox.h"
#include "viewer/image_view.h"

using namespace vandrel;
using platform::Answer;
using platform::ScriptedDialogs;

namespace {

int pressOk(QDialog& d) {
  dynamic_cast<TRGBch&>(d).Button1->click();
  return d.result();
}

const QString kRefused =
    QStringLiteral("Error: Another command is still running. Wait for it to finish or cancel it.");

}  // namespace

class Form1JobsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void cancelKeepsEverythingAndALaterRunGivesAll();
  void escapeCancelsOnTheResultsPage();
  void cancelAfterTheLastCheckIsLoggedAsTooLate();
  void clustersRunOnTheWorkerCancelAndAreRemembered();

 private:
  QString writeBand(const QString& name, int w, int h, const std::function<int(int, int)>& value);
  QStringList messages() const;
  void loadBands(const QStringList& files);
  void classify();
  // While the progress bar shows `step` past its start: clicks "Classify" (which must be
  // refused) and then Cancel (or presses Esc on the class map), once.
  QMetaObject::Connection cancelDuring(const QString& step, bool& pressed, bool escape = false);

  test::WindowSandbox m_sandbox;
};

void Form1JobsTest::init() {
  m_sandbox.enter();
  if (QTest::currentTestFailed()) return;
  Form1 = new TForm1;
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void Form1JobsTest::cleanup() {
  delete Form1;
  Form1 = nullptr;
  m_sandbox.leave();
}

QString Form1JobsTest::writeBand(const QString& name, int w, int h,
                                 const std::function<int(int, int)>& value) {
  const QString file = m_sandbox.path(name);
  test::writeGreyBand(file, w, h, value);
  return file;
}

QStringList Form1JobsTest::messages() const { return test::logMessages(*Form1); }

void Form1JobsTest::loadBands(const QStringList& files) {
  Form1->ListBox2->clear();
  Form1->ListBox2->addItems(files);
  Form1->Button3Click();
}

void Form1JobsTest::classify() {
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  Form1->Button5Click();
}

QMetaObject::Connection Form1JobsTest::cancelDuring(const QString& step, bool& pressed,
                                                    bool escape) {
  pressed = false;
  return connect(Form1->ProgressBar1, &QProgressBar::valueChanged, this,
                 [step, &pressed, escape](int value) {
                   if (pressed || value == 0 || !Form1->ProgressBar1->format().startsWith(step))
                     return;
                   pressed = true;
                   QTest::mouseClick(Form1->Button5, Qt::LeftButton);
                   if (escape) {
                     // Active again after the band choice dialog, as a window manager makes it.
                     Form1->activateWindow();
                     QVERIFY(QTest::qWaitForWindowActive(Form1));
                     QTest::keyClick(Form1->Image1, Qt::Key_Escape);
                     return;
                   }
                   QVERIFY(Form1->CancelButton->isVisible());
                   QTest::mouseClick(Form1->CancelButton, Qt::LeftButton);
                 });
}

void Form1JobsTest::cancelKeepsEverythingAndALaterRunGivesAll() {
  TForm1* form = Form1;
  // Earlier results: a small scene of 12 patterns, classified in full.
  const QString small = writeBand("small.bmp", 4, 3, [](int x, int y) { return 1 + x + 4 * y; });
  loadBands({small});
  classify();
  QCOMPARE(messages().last(),
           QStringLiteral("Success: Classification finished. (found 12 distinct pattern)"));
  viewer::ImageView* results[] = {form->Image1, form->Image2, form->Image3};
  std::vector<Raster> shown;
  for (viewer::ImageView* image : results) shown.push_back(*image->picture().picture());

  // A big scene: its load is cancelled after the first band, and the small one stays loaded.
  const int w = 2048, h = 1536;
  const QStringList big{
      writeBand("b1.bmp", w, h, [](int x, int y) { return 1 + (x * 7 + y) % 251; }),
      writeBand("b2.bmp", w, h, [](int x, int y) { return 1 + (x + y * 3) % 97; }),
      writeBand("b3.bmp", w, h, [](int x, int y) { return (x ^ y) & 0x3F; })};
  // The user is back on the page of the command buttons, the progress bar and Cancel.
  form->PageControl1->setCurrentWidget(form->TabSheet2);
  bool pressed = false;
  QMetaObject::Connection hook = cancelDuring(QStringLiteral("Loading"), pressed);
  int before = messages().size();
  loadBands(big);
  disconnect(hook);
  QVERIFY(pressed);
  QCOMPARE(messages().mid(before),
           (QStringList{"-> Load bitmaps. This may take a while due to several computations "
                        "which will be applied.",
                        kRefused, "Error: Loading cancelled. The bands loaded before are kept."}));
  QCOMPARE(LoadedLayers.size(), 1);
  QCOMPARE(LoadedLayers[0].Width, 4);
  QCOMPARE(form->bandList(), big);
  QVERIFY(form->ProgressBar1->isHidden());
  QVERIFY(form->CancelButton->isHidden());

  // Loaded in full, then classified and cancelled in the middle of the classification: the
  // class images stay those of the small scene, pixel for pixel.
  loadBands(big);
  QCOMPARE(LoadedLayers.size(), 3);
  form->PageControl1->setCurrentWidget(form->TabSheet2);
  hook = cancelDuring(QStringLiteral("Classifying"), pressed);
  before = messages().size();
  classify();
  disconnect(hook);
  QVERIFY(pressed);
  QCOMPARE(messages().mid(before),
           (QStringList{"-> Starting color combination.", "Success: Color combination finished.",
                        "-> Starting classification. This will take VERY long!", kRefused,
                        "Error: Classification cancelled. The results shown before are kept."}));
  for (int i = 0; i < 3; ++i) {
    const Raster& now = *results[i]->picture().picture();
    QCOMPARE(now.width(), 4);
    QCOMPARE(results[i]->geometry().size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) QCOMPARE(now.pixel(x, y), shown[i].pixel(x, y));
  }
  QCOMPARE(form->Image4->picture().picture()->width(), w);  // its combination had finished
  QVERIFY(form->ProgressBar1->isHidden());
  QVERIFY(form->CancelButton->isHidden());

  // Run again without Cancel: the whole classification of the big scene.
  const Classification expected = ClassifyPatterns(LoadedLayers);
  classify();
  QCOMPARE(messages().last(), QStringLiteral("Success: Classification finished. (found %1 "
                                             "distinct pattern)")
                                  .arg(expected.count));
  const Raster& classMap = *form->Image1->picture().picture();
  QCOMPARE(QSize(classMap.width(), classMap.height()), QSize(w, h));
  for (int y = 0; y < h; y += 97)
    for (int x = 0; x < w; x += 89)
      QCOMPARE(classMap.pixel(x, y), TColor(expected.ClassMap[std::size_t(y) * w + x]));
  QCOMPARE(form->Image3->geometry(), QRect(2, 10 + 2 * (h + 10), w, h));
  QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
}

void Form1JobsTest::escapeCancelsOnTheResultsPage() {
  TForm1* form = Form1;
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
  const int w = 2048, h = 1536;
  loadBands({writeBand("b1.bmp", w, h, [](int x, int y) { return 1 + (x * 7 + y) % 251; }),
             writeBand("b2.bmp", w, h, [](int x, int y) { return 1 + (x + y * 3) % 97; })});
  QCOMPARE(LoadedLayers.size(), 2);
  form->PageControl1->setCurrentWidget(form->TabSheet1);
  form->Image1->setFocus();

  // With nothing running, Esc does nothing.
  int before = messages().size();
  QTest::keyClick(form->Image1, Qt::Key_Escape);
  QCOMPARE(messages().size(), before);

  // The classification, watched from the Results page, stops on Esc.
  bool pressed = false;
  const QMetaObject::Connection hook = cancelDuring(QStringLiteral("Classifying"), pressed, true);
  before = messages().size();
  classify();
  disconnect(hook);
  QVERIFY(pressed);
  QCOMPARE(messages().mid(before).last(),
           QStringLiteral("Error: Classification cancelled. The results shown before are kept."));
  QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
  QVERIFY(form->CancelButton->isHidden());
}

void Form1JobsTest::cancelAfterTheLastCheckIsLoggedAsTooLate() {
  TForm1* form = Form1;
  const int w = 640, h = 480;
  loadBands({writeBand("b1.bmp", w, h, [](int x, int y) { return 1 + (x * 7 + y) % 251; }),
             writeBand("b2.bmp", w, h, [](int x, int y) { return 1 + (x + y * 3) % 97; }),
             writeBand("b3.bmp", w, h, [](int x, int y) { return 1 + (x ^ y) % 64; })});
  QCOMPARE(LoadedLayers.size(), 3);
  // Cancel pressed once the combination has said it is done: its work is past its last
  // check, and the log says so.
  bool pressed = false;
  const QMetaObject::Connection hook =
      connect(form->ListBox1->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        if (pressed || messages().last() != "Success: Color combination finished.") return;
        pressed = true;
        QVERIFY(form->CancelButton->isVisible());
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
      });
  m_sandbox.script->onDialog(pressOk);
  const int before = messages().size();
  form->Button4Click();
  disconnect(hook);
  QVERIFY(pressed);
  QCOMPARE(messages().mid(before),
           (QStringList{"-> Starting color combination.", "Success: Color combination finished.",
                        "Cancel came too late: the command had already finished."}));
  QCOMPARE(form->Image4->picture().picture()->width(), w);
  QVERIFY(form->CancelButton->isHidden());
}

// "k-means clusters" in the bins chooser: the clustering runs on the worker with its progress,
// Cancel stops it, a run to the end shows the clusters as classes, and the choice is kept.
void Form1JobsTest::clustersRunOnTheWorkerCancelAndAreRemembered() {
  TForm1* form = Form1;
  const int w = 2048, h = 1536;
  loadBands({writeBand("b1.bmp", w, h, [](int x, int y) { return 1 + (x * 7 + y) % 251; }),
             writeBand("b2.bmp", w, h, [](int x, int y) { return 1 + (x + y * 3) % 97; }),
             writeBand("b3.bmp", w, h, [](int x, int y) { return (x ^ y) & 0x3F; })});
  QCOMPARE(LoadedLayers.size(), 3);
  form->BinsBox->setCurrentIndex(3);
  emit form->BinsBox->activated(3);
  QVERIFY(form->BinsCount->isEnabled());
  form->BinsCount->setValue(6);
  form->PageControl1->setCurrentWidget(form->TabSheet2);

  bool pressed = false;
  QMetaObject::Connection hook = cancelDuring(QStringLiteral("Classifying"), pressed);
  int before = messages().size();
  classify();
  disconnect(hook);
  QVERIFY(pressed);
  const QString started =
      QStringLiteral("-> Starting k-means clustering (K = 6, seed 1). This may take a while.");
  QCOMPARE(messages().mid(before),
           (QStringList{"-> Starting color combination.", "Success: Color combination finished.",
                        started, kRefused,
                        "Error: Classification cancelled. The results shown before are kept."}));
  QVERIFY(form->CancelButton->isHidden());

  const Clustering expected = clusterLevels(LoadedLayers, {6, 1});
  before = messages().size();
  classify();
  QCOMPARE(messages().mid(before, 3).last(), started);
  QVERIFY2(messages().last().startsWith("Success: Clustering finished. (K = 6: 6 clusters, "),
           qPrintable(messages().last()));
  const Raster& classMap = *form->Image1->picture().picture();
  for (int y = 0; y < h; y += 97)
    for (int x = 0; x < w; x += 89)
      QCOMPARE(classMap.pixel(x, y), TColor(expected.classes.ClassMap[std::size_t(y) * w + x]));
  QCOMPARE(form->ClassModel->rowCount(), 6);
  // Shown in distinct colours: in class-number colours clusters 1 to 6 are all but black.
  QCOMPARE(form->ClassColoursBox->currentIndex(), 1);
  QTRY_VERIFY(form->ClassModel->legend() != nullptr);

  // The choice is there at the next start.
  delete Form1;
  Form1 = form = new TForm1;
  QCOMPARE(form->BinsBox->currentIndex(), 3);
  QCOMPARE(form->BinsCount->value(), 6);
}

QTEST_MAIN(Form1JobsTest)
#include "form1_jobs_test.moc"
