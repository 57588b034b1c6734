/*
 * Exercises the platform layer against real Qt widgets and services: the image control's raster
 * rules, painting and mouse signals; the event pump and the core UI seam; the window menu; the
 * locale-cached time format; resources; tones; the work area; and the real message and file
 * dialogs. A test that opens a modal dialog first arms whenModal. Its zero-delay timer fires
 * inside the dialog's own event loop and answers it there, so the blocking call can return. Tests
 * that set a tone output, progress sink or core UI clear it again, and those that change the
 * current folder restore the previous one.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/bmp.h"
#include "core/color.h"
#include "core/core_ui.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/image_widget.h"
#include "platform/preview_file_dialog.h"
#include "platform/scripted_dialogs.h"
#include "platform/system.h"
#include "platform/window_menu.h"

using namespace vandrel;
using namespace vandrel::platform;

// QTest runs each private slot as a test in declaration order; a _data slot supplies rows to the
// slot of the same name.
class PlatformWidgetsTest : public QObject {
  Q_OBJECT
 private slots:
  void imageControlFollowsThePictureRules();
  void imageControlPaintsUnscaledAtItsCorner();
  void imageControlReportsDoubleClicksAndMoves();
  void pendingEventsAreHandledAndCoreUiUsesTheSeam();
  void windowMenuOffersMinimiseCloseAndCommands();
  void windowMenuOpensOnKeysAndRightClicks_data();
  void windowMenuOpensOnKeysAndRightClicks();
  void timeFormatFollowsLocaleChanges();
  void resourcesAreReadByPathOrName();
  void beepLastsItsDuration();
  void tonePlayerNeverHoldsTheCallerAndKeepsFewWaiting();
  void workAreaIsTheScreensAvailableArea();
  void confirmationHasItsButtonsAndTellsTheCloseBoxApart();
  void wideConfirmationIsCentredInTheFormLook();
  void openDialogHasSevenFiltersAndAPreview();
  void openDialogTakesATypedNameOfAMissingFile();
  void openDialogTakesATypedNameWithDoubleQuotes();
  void saveDialogProposesTheNameAndAddsTheExtension();
};

namespace {

// Runs `inspect` on the modal dialog the next exec() opens, from inside its loop.
template <class Dialog>
void whenModal(std::function<void(Dialog*)> inspect) {
  // The timer fires only once an event loop runs, which is the dialog's exec(), so whenModal must
  // be called before the call that opens the dialog. QVERIFY inside the lambda returns from the
  // lambda only.
  QTimer::singleShot(0, [inspect] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    QVERIFY(d);
    inspect(d);
  });
}

}  // namespace

void PlatformWidgetsTest::imageControlFollowsThePictureRules() {
  QWidget parent;
  ImageWidget image(&parent);
  image.setGeometry(2, 10, 105, 105);
  // The resize comes after the geometry is set, so the first canvas request sees 640 by 480.
  image.resize(640, 480);
  Canvas c = image.canvas();  // rule 1: the control's size at the first request
  QCOMPARE(c.raster().width(), 640);
  QCOMPARE(c.raster().height(), 480);
  QCOMPARE(c.Pixel(639, 479), clWhite);
  image.resize(320, 200);  // rule 2: later requests keep the raster
  QCOMPARE(image.canvas().raster().width(), 640);
  // The picture follows the control's new width while the canvas raster stays 640 wide.
  QCOMPARE(image.picture().width(), 320);

  ImageWidget empty(&parent);
  QCOMPARE(empty.bitmap().width(), 0);  // rule 3
  // Even with a zero-width bitmap the control still reports a picture.
  QVERIFY(empty.picture().hasPicture());
  Raster& fresh = empty.newRaster(3, 2);  // rule 4
  QCOMPARE(fresh.width(), 3);
  QCOMPARE(fresh.pixel(2, 1), clWhite);
}

void PlatformWidgetsTest::imageControlPaintsUnscaledAtItsCorner() {
  // Painting draws the 4 by 2 raster at the control's top-left corner without scaling. Raster
  // pixel (3,1) lands on control pixel (3,1), and unset raster pixels such as (1,0) show white.
  ImageWidget image;
  image.resize(6, 4);
  Raster& r = image.newRaster(4, 2);
  r.setPixel(0, 0, RGB(255, 0, 0));
  r.setPixel(3, 1, RGB(10, 20, 30));
  const QImage shot = image.grab().toImage();
  QCOMPARE(shot.size(), QSize(6, 4));
  QCOMPARE(QColor(shot.pixel(0, 0)), QColor(255, 0, 0));
  QCOMPARE(QColor(shot.pixel(3, 1)), QColor(10, 20, 30));
  QCOMPARE(QColor(shot.pixel(1, 0)), QColor(255, 255, 255));
  QCOMPARE(rasterToImage(r).pixel(3, 1), qRgb(10, 20, 30));
}

void PlatformWidgetsTest::imageControlReportsDoubleClicksAndMoves() {
  ImageWidget image;
  image.resize(50, 50);
  // The widget is shown and exposed so that synthetic mouse events reach it.
  image.show();
  QVERIFY(QTest::qWaitForWindowExposed(&image));
  QSignalSpy clicks(&image, &ImageWidget::doubleClicked);
  QSignalSpy moves(&image, &ImageWidget::mouseMoved);
  QTest::mouseDClick(&image, Qt::LeftButton, {}, QPoint(5, 6));
  QCOMPARE(clicks.count(), 1);
  QTest::mouseMove(&image, QPoint(7, 8));
  // The move may arrive after mouseMove returns, so the test waits; mouseMoved carries x and y as
  // its first two arguments.
  QTRY_VERIFY(!moves.isEmpty());
  QCOMPARE(moves.last().at(0).toInt(), 7);
  QCOMPARE(moves.last().at(1).toInt(), 8);
}

void PlatformWidgetsTest::pendingEventsAreHandledAndCoreUiUsesTheSeam() {
  bool ran = false;
  QTimer::singleShot(0, [&ran] { ran = true; });
  // processPendingEvents runs what is queued, here the zero-delay timer, before it returns.
  processPendingEvents();
  QVERIFY(ran);

  ScriptedDialogs script;
  // With the scripted dialogs in place, installCoreUi sends the core's message boxes to them as
  // owner-less message boxes.
  installCoreUi();
  QStringList progress;
  setProgressSink([&progress](const QString& what, qint64 done, qint64 total) {
    progress << QStringLiteral("%1 %2/%3").arg(what).arg(done).arg(total);
  });
  coreUi().messageBox("The picture (b1.bmp) seems to be black!", "Operation aborted");
  // Band progress reaches the sink as Loading, the file name without its folder, then done and
  // total: 2/6 for /scenes/b3.bmp.
  coreUi().bandProgress(2, 6, "/scenes/b3.bmp");
  setProgressSink({});
  // Sink and core UI are cleared because the sink captures this test's local list by reference.
  setCoreUi(nullptr);
  QCOMPARE(script.calls().size(), 1);
  QCOMPARE(script.calls()[0].kind, ScriptedDialogs::Kind::MessageBox);
  QCOMPARE(script.calls()[0].owner, nullptr);
  QCOMPARE(script.calls()[0].caption, QStringLiteral("Operation aborted"));
  QCOMPARE(progress, QStringList{"Loading b3.bmp 2/6"});
}

void PlatformWidgetsTest::windowMenuOffersMinimiseCloseAndCommands() {
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  WindowMenu menu(&window);
  // The menu already holds Minimise, a separator and Close; the separator and commands added here
  // follow them.
  menu.addSeparator();
  menu.addCommand(QStringLiteral("Help"), 1026);
  menu.addCommand(QStringLiteral("About"), 1025);
  QStringList entries;
  for (QAction* a : menu.menu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  QCOMPARE(entries, (QStringList{"Minimise", "-", "Close", "-", "Help", "About"}));

  QSignalSpy commands(&menu, &WindowMenu::command);
  // trigger emits command with the given id, while SC_CLOSE closes the window instead.
  menu.trigger(1025);
  QCOMPARE(commands.count(), 1);
  QCOMPARE(commands[0][0].toInt(), 1025);

  QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
  QTRY_VERIFY(menu.menu()->isVisible());
  menu.menu()->hide();
  menu.trigger(WindowMenu::SC_CLOSE);
  QTRY_VERIFY(!window.isVisible());
}

void PlatformWidgetsTest::windowMenuOpensOnKeysAndRightClicks_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("Alt+Space") << "Alt+Space";
  QTest::newRow("menu key") << "menu key";
  QTest::newRow("right-click on a child without a menu") << "right-click";
}

void PlatformWidgetsTest::windowMenuOpensOnKeysAndRightClicks() {
  QFETCH(QString, way);
  QWidget window;
  auto* child = new QLabel(QStringLiteral("page"), &window);
  child->setGeometry(10, 10, 100, 30);
  window.resize(200, 100);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  WindowMenu menu(&window);
  // openOnRightClick lets a context-menu event reaching the window open the menu; the key paths
  // are checked with it installed too.
  menu.openOnRightClick(&window);
  if (way == "Alt+Space") {
    QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
  } else if (way == "menu key") {
    QTest::keyClick(&window, Qt::Key_Menu);
  } else {
    // Passed on from the child, which has no menu of its own, to the window.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            child->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(child, &click);
  }
  QTRY_VERIFY(menu.menu()->isVisible());
  // For a right-click the menu opens at the click's screen position, the child's (5,5) mapped to
  // global.
  if (way == "right-click") QCOMPARE(menu.menu()->pos(), child->mapToGlobal(QPoint(5, 5)));
  menu.menu()->hide();
}

// TimeToStr keeps the format it read at the last LocaleChange event. After switching to US English
// it still writes 14:05:09, and only after the event does it write 2:05:09 PM.
void PlatformWidgetsTest::timeFormatFollowsLocaleChanges() {
  const QLocale before;
  QEvent change(QEvent::LocaleChange);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QApplication::sendEvent(qApp, &change);
  QCOMPARE(TimeToStr(QTime(14, 5, 9)), QStringLiteral("14:05:09"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QCOMPARE(TimeToStr(QTime(14, 5, 9)), QStringLiteral("14:05:09"));  // cached until told
  QApplication::sendEvent(qApp, &change);
  QCOMPARE(TimeToStr(QTime(14, 5, 9)), QStringLiteral("2:05:09 PM"));
  // The default locale is restored and announced so later tests format times as before.
  QLocale::setDefault(before);
  QApplication::sendEvent(qApp, &change);
}

void PlatformWidgetsTest::resourcesAreReadByPathOrName() {
  // A resource is found by its full ':/' path or by the same path without the prefix; an unknown
  // name gives empty bytes.
  QCOMPARE(resourceBytes(QStringLiteral(":/platform-test/sample")),
           QByteArray("Vandrel test resource"));
  QCOMPARE(resourceBytes(QStringLiteral("platform-test/sample")),
           QByteArray("Vandrel test resource"));
  QVERIFY(resourceBytes(QStringLiteral("no-such-resource")).isEmpty());
}

void PlatformWidgetsTest::beepLastsItsDuration() {
  QElapsedTimer timer;
  timer.start();
  Beep(1000, 120);
  // Beep blocks for its duration, so at least 120 ms pass; the message shows the measured time.
  QVERIFY2(timer.elapsed() >= 120, qPrintable(QString::number(timer.elapsed())));
  timer.restart();
  Beep(1000, 0);
  QVERIFY(timer.elapsed() < 100);
  QList<int> recorded;
  // With a tone output set, Beep hands it the frequency and the duration in that order.
  setToneOutput([&recorded](int hz, int ms) { recorded << hz << ms; });
  Beep(440, 5000);  // goes to the recorder, not the device
  setToneOutput({});
  QCOMPARE(recorded, (QList<int>{440, 5000}));
}

void PlatformWidgetsTest::tonePlayerNeverHoldsTheCallerAndKeepsFewWaiting() {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  QList<int> played;
  const auto playedNow = [&] {
    std::lock_guard lock(mutex);
    return played;
  };
  {
    // Each tone sounds until released, so the first one is still sounding while we ask.
    TonePlayer player(
        [&](int hz, int) {
          // The output runs on the player's thread. It records the tone under the mutex and then
          // blocks until release is set, holding the first tone in play.
          std::unique_lock lock(mutex);
          played << hz;
          changed.wait(lock, [&] { return release; });
        },
        2);
    // play returns at once, and the player's second argument, 2, caps how many tones may wait
    // behind the one sounding.
    QVERIFY(player.play(100, 300));
    // Waiting until 100 is sounding makes sure 200 and 300 both sit in the queue, so the fourth
    // play finds it full.
    QTRY_COMPARE(playedNow(), QList<int>{100});
    QVERIFY(player.play(200, 300));
    QVERIFY(player.play(300, 300));
    QVERIFY(!player.play(400, 300));  // two wait already
    {
      std::lock_guard lock(mutex);
      // release is set under the lock before the notify, so the waiting output cannot miss the
      // change.
      release = true;
    }
    changed.notify_all();
    // All three accepted tones play in order. The player is destroyed at the brace, while the
    // mutex, flag and list its output refers to still exist.
    QTRY_COMPARE(playedNow(), (QList<int>{100, 200, 300}));
  }

  // The program's player takes Beep's path: to the tone output when one is set.
  QList<int> recorded;
  // The output is called from the player's thread, so recorded is written and read under the
  // mutex.
  setToneOutput([&](int hz, int ms) {
    std::lock_guard lock(mutex);
    recorded << hz << ms;
  });
  QVERIFY(BeepAsync(440, 5000));
  QTRY_COMPARE(([&] {
                 std::lock_guard lock(mutex);
                 return recorded;
               }()),
               (QList<int>{440, 5000}));
  setToneOutput({});
}

void PlatformWidgetsTest::workAreaIsTheScreensAvailableArea() {
  QCOMPARE(workArea(), QGuiApplication::primaryScreen()->availableGeometry());
  QVERIFY(!workArea().isEmpty());
}

void PlatformWidgetsTest::confirmationHasItsButtonsAndTellsTheCloseBoxApart() {
  QStringList buttons;
  QString title, text;
  // The inspector records the box and presses Escape, which the Yes/No box answers as No.
  whenModal<QMessageBox>([&](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    title = box->windowTitle();
    text = box->text();
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
    QTest::keyClick(box, Qt::Key_Escape);
  });
  QCOMPARE(dialogs().confirm(QStringLiteral("first\r\nsecond")), Answer::No);
  // Button order depends on the style, so the texts are sorted before comparing.
  buttons.sort();
  QCOMPARE(buttons, (QStringList{"&No", "&Yes"}));
  QCOMPARE(title, QStringLiteral("Confirm"));
  // confirm shows '\r\n' as a plain '\n' and titles the box Confirm.
  QCOMPARE(text, QStringLiteral("first\nsecond"));

  whenModal<QMessageBox>([](QMessageBox* box) { box->defaultButton()->click(); });
  QCOMPARE(dialogs().confirm(QStringLiteral("q")), Answer::Yes);
  // Closing the box without a button gives Closed, distinct from No.
  whenModal<QMessageBox>([](QMessageBox* box) { box->close(); });
  QCOMPARE(dialogs().confirm(QStringLiteral("q")), Answer::Closed);
}

void PlatformWidgetsTest::wideConfirmationIsCentredInTheFormLook() {
  // A box much wider than its first guess: it sizes itself to the text only when shown.
  const QString text = QStringLiteral(
      "The following computation will take pretty long. Proceed?\r\n(Note: Best is to give the "
      "\"natural\" RGB combination in the following dialog!)");
  QRect frame;
  QColor background;
  QFont font;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    QTRY_VERIFY(box->isVisible());
    frame = box->frameGeometry();
    background = box->palette().color(QPalette::Window);
    font = box->font();
    box->defaultButton()->click();
  });
  QCOMPARE(dialogs().confirm(text), Answer::Yes);
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  // The frame's centre must lie within one pixel of the centre of the primary screen's whole
  // geometry, not its work area.
  QVERIFY2(std::abs(frame.center().x() - centre.x()) <= 1 &&
               std::abs(frame.center().y() - centre.y()) <= 1,
           qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height())));
  // The main window's button face and font, not the desktop style's.
  const TColor face = resolveColor(clBtnFace);
  QCOMPARE(background, QColor(redOf(face), greenOf(face), blueOf(face)));
  QCOMPARE(font.family(), QStringLiteral("Arial"));
  QCOMPARE(font.pixelSize(), 11);
}

void PlatformWidgetsTest::openDialogHasSevenFiltersAndAPreview() {
  const QString filter = QStringLiteral(
      "All (*.jpg;*.bmp)|*.jpg;*.bmp|JPEG (*.jpg)|*.jpg|JPEG (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
      "Icons (*.ico)|*.ico|EMF (*.emf)|*.emf|WMF (*.wmf)|*.wmf");
  PreviewFileDialog dialog(nullptr, filter);
  // Seven label|pattern pairs give seven name filters, and the first is selected under its label
  // as written.
  QCOMPARE(dialog.nameFilters().size(), 7);
  QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("All (*.jpg;*.bmp)"));  // as shown
  QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));

  QTemporaryDir dir;
  Raster band(300, 20);
  band.setPixel(0, 0, RGB(9, 9, 9));
  const QString bmp = dir.filePath(QStringLiteral("b.bmp"));
  writeBmp(band, QFile::encodeName(bmp).toStdString());
  // A 300 by 20 bitmap is scaled to the preview width, and its height becomes 160*20/300, which is
  // 10 with integer division.
  const QPixmap preview = PreviewFileDialog::previewOf(bmp);
  QCOMPARE(preview.width(), PreviewFileDialog::kPreviewSize);  // scaled to fit, kept in shape
  QCOMPARE(preview.height(), 160 * 20 / 300);
  QFile junk(dir.filePath(QStringLiteral("junk.bmp")));
  QVERIFY(junk.open(QIODevice::WriteOnly));
  junk.write("BMnot really");
  junk.close();
  // A file that merely starts with BM, and a folder, give a null pixmap instead of a preview.
  QVERIFY(PreviewFileDialog::previewOf(junk.fileName()).isNull());
  QVERIFY(PreviewFileDialog::previewOf(dir.path()).isNull());
}

void PlatformWidgetsTest::openDialogTakesATypedNameOfAMissingFile() {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  auto warned = std::make_shared<bool>(false);
  whenModal<QFileDialog>([warned](QFileDialog* d) {
    d->selectFile(QStringLiteral("missing.bmp"));
    // A dialog that insisted on existing files would warn here and stay open.
    QTimer::singleShot(200, [warned] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *warned = true;
        box->close();
      }
    });
    QMetaObject::invokeMethod(d, "accept");
    // Rejecting a dialog that stayed open keeps exec from blocking the test.
    if (d->isVisible()) d->reject();
  });
  const QString chosen = dialogs().openPicture(nullptr, QStringLiteral("Bitmaps (*.bmp)|*.bmp"));
  QVERIFY(!*warned);
  // The typed name comes back as an absolute path in the current folder, though no such file
  // exists.
  QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("missing.bmp")));
  QDir::setCurrent(before);
}

void PlatformWidgetsTest::openDialogTakesATypedNameWithDoubleQuotes() {
  // Qt's own dialog would read this as a list of the names in quotes and take "quoted".
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  const QString typed = QStringLiteral("a,comma \"quoted\".bmp");
  whenModal<QFileDialog>([typed](QFileDialog* d) {
    // The text is set in the dialog's name box so it reaches the dialog exactly as typed.
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(typed);
    QMetaObject::invokeMethod(d, "accept");
    if (d->isVisible()) d->reject();
  });
  const QString chosen = dialogs().openPicture(nullptr, QStringLiteral("Bitmaps (*.bmp)|*.bmp"));
  // The whole typed text, comma and quotes included, becomes one file name in the current folder.
  QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(typed));
  QDir::setCurrent(before);
}

void PlatformWidgetsTest::saveDialogProposesTheNameAndAddsTheExtension() {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  QString proposed, title;
  whenModal<QFileDialog>([&](QFileDialog* d) {
    title = d->windowTitle();
    // The first selected file is the proposed name, read before another is chosen.
    proposed = d->selectedFiles().value(0);
    QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
    // The name chosen has no extension, so the default bmp is appended: dir/chosen.bmp.
    d->selectFile(QStringLiteral("chosen"));
    QMetaObject::invokeMethod(d, "accept");
  });
  const QString chosen =
      dialogs().saveFile(nullptr, QStringLiteral("Save Bitmap"), QStringLiteral("Bitmaps|*.bmp"),
                         QStringLiteral("bmp"), QStringLiteral("CombinedRGB.bmp"));
  QCOMPARE(title, QStringLiteral("Save Bitmap"));
  QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("CombinedRGB.bmp"));
  QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("chosen.bmp")));

  // A rejected save dialog gives an empty name.
  whenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
  QVERIFY(dialogs()
              .saveFile(nullptr, QStringLiteral("t"), QStringLiteral("Bitmaps|*.bmp"),
                        QStringLiteral("bmp"), QStringLiteral("x.bmp"))
              .isEmpty());
  QDir::setCurrent(before);
}

QTEST_MAIN(PlatformWidgetsTest)
#include "platform_widgets_test.moc"
