// The program shell under the offscreen platform: splash placement, lifetime and nesting,
// the hyperlink control's hover and click, the text dialog, and the resources they load.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "shell/controls.h"
#include "shell/hyperlink.h"
#include "shell/shell_resources.h"
#include "shell/splash.h"
#include "shell/text_dialog.h"

using namespace vandrel;
using namespace vandrel::shell;

namespace {

// Finds splashes by object name among all top-level widgets, hidden ones included; callers that
// care check visibility themselves.
QList<QWidget*> splashes() {
  QList<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("SplashWindow")) found << w;
  return found;
}

// Only visible dialogs count, so one that has closed but is not yet deleted is left out.
QList<QDialog*> textDialogs(const QWidget& owner) {
  QList<QDialog*> found;
  for (QDialog* d : owner.findChildren<QDialog*>())
    if (d->isVisible()) found << d;
  return found;
}

// What the screen shows of `w` (the window's backing store, as painted).
QImage onScreen(QWidget* w) {
  // Reads what the screen holds instead of QWidget::grab, which would paint the widget afresh and
  // lose a hover look that only the last real paint shows.
  QWidget* top = w->window();
  const QImage whole = top->screen()->grabWindow(top->winId()).toImage();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return whole.copy(QRect(at, w->size())).convertToFormat(QImage::Format_RGB32);
}

// Pixels of `img` within `tolerance` of `colour` in every channel (text is antialiased).
int pixelsOf(const QImage& img, QRgb colour, int tolerance = 0) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      // A pixel counts only if all three channels are within the tolerance, e.g. with tolerance
      // 100 a pixel of (200, 0, 0) matches (255, 34, 34).
      n += qAbs(qRed(p) - qRed(colour)) <= tolerance &&
           qAbs(qGreen(p) - qGreen(colour)) <= tolerance &&
           qAbs(qBlue(p) - qBlue(colour)) <= tolerance;
    }
  }
  return n;
}

// Runs `f` after `ms` milliseconds inside whatever loop is running then.
void at(int ms, std::function<void()> f) { QTimer::singleShot(ms, Qt::PreciseTimer, f); }

// Counts paint events, so a test can tell whether this window is still repainted while a splash
// waits in its own loop.
class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::white);
  }
};

}  // namespace

class ShellWidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  // Registered once for the whole run; textDialogNeedsTheHyperlinkClass unregisters it and must
  // register it again.
  void initTestCase() { RegisterHyperlinkClass(); }

  void cleanup() {
    // Puts the default opener back after the tests that install a recording one.
    setLinkOpener({});
    QList<QPointer<QWidget>> left;
    // QPointer guards the list: deleting one window can delete others that are its children, and a
    // deleted entry then reads as null instead of being deleted twice.
    for (QWidget* w : QApplication::topLevelWidgets()) left << w;
    for (const QPointer<QWidget>& w : left) delete w.data();
  }

  // Each expected point fits (work width - 240) / 2 and (work height - 150) / 2 rounded down, with
  // the work area's origin ignored, e.g. (1023 - 240) / 2 = 391 and (101 - 150) / 2 = -25.
  void splashPositionIgnoresTheWorkAreaOrigin_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("task bar at the bottom") << QRect(0, 0, 1024, 740) << QPoint(392, 295);
    QTest::newRow("task bar at the top") << QRect(0, 28, 1024, 740) << QPoint(392, 295);
    QTest::newRow("task bar at the left") << QRect(60, 0, 964, 768) << QPoint(362, 309);
    QTest::newRow("odd width truncates") << QRect(0, 0, 1023, 740) << QPoint(391, 295);
    QTest::newRow("smaller than the splash") << QRect(0, 0, 100, 101) << QPoint(-70, -25);
  }
  void splashPositionIgnoresTheWorkAreaOrigin() {
    QFETCH(QRect, workArea);
    QFETCH(QPoint, expected);
    QCOMPARE(splashPosition(workArea), expected);
  }

  void resourcesLoad() {
    // The bitmap keeps all 151 rows of the resource, even though the splash window shows only 150
    // of them.
    const QImage picture = shell::loadBitmapResource(1);
    QCOMPARE(picture.size(), QSize(240, 151));
    QVERIFY(shell::loadBitmapResource(2).isNull());
    const QIcon icon = shell::loadIconResource(1);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
    const QCursor hand = shell::loadCursorResource(QStringLiteral("HandCursor"));
    // Same hot spot as the cursor file's header checked in the resources test.
    QCOMPARE(hand.hotSpot(), QPoint(12, 1));
    QCOMPARE(hand.pixmap().size(), QSize(32, 32));
    // A name that is not found gives the plain arrow cursor, not a null cursor.
    QCOMPARE(shell::loadCursorResource(QStringLiteral("NoSuchCursor")).shape(), Qt::ArrowCursor);
  }

  // A zero byte ends the text, and a missing resource or an empty name yields the same empty array
  // as an empty resource, so callers cannot tell these apart.
  void loadResText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("help text") << "myhelp"
                               << QByteArray(
                                      "-= HELP =-\r\n\r\nNo help available ;-) ... what "
                                      "for ???\r\n\r\n");
    QTest::newRow("copyright line") << "myCR" << QByteArray("Copyright (C) 2026 Morvaine");
    QTest::newRow("ends at a zero byte") << "zeroed" << QByteArray("before");
    QTest::newRow("empty resource") << "empty" << QByteArray();
    QTest::newRow("missing resource") << "nosuchtext" << QByteArray();
    QTest::newRow("no name") << "" << QByteArray();
  }
  void loadResText() {
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(LoadResText(name), expected);
  }

  void resourceTextsKeepTheirRoles() {
    const QByteArray about = LoadResText("myabout"), contact = LoadResText("mycont");
    const QByteArray terms = LoadResText("mylic");
    QVERIFY(about.startsWith("-= ABOUT =-\r\n"));
    // Split on LF gives two parts, so the contact text holds exactly one line break.
    QCOMPARE(contact.split('\n').size(), 2);
    QVERIFY(contact.contains("@morvaine.org"));
    QVERIFY(terms.startsWith("-= TERMS OF USE, version "));
    QVERIFY(terms.endsWith("-= Morvaine =-"));
    for (const QByteArray& t : {about, contact, terms, LoadResText("myhelp")})
      QCOMPARE(t.count('\n'), t.count("\r\n"));  // every line break is CR LF
    QVERIFY(!LoadResText("myCR").contains('\n'));
  }

  // The start-up waits in ShowSplash for 3000 ms; meanwhile the splash shows its picture where
  // it belongs, refuses to close, and the program's other windows keep painting.
  void splashShowsForItsTimeAndCannotBeClosedEarly() {
    PaintCounter other;
    other.resize(100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    const QImage picture = shell::loadBitmapResource(1);
    QRect geometry;
    QImage shown;
    Qt::WindowType type = Qt::Widget;
    bool stillThere = false;
    int paintsBefore = 0;
    // At 300 ms the splash is inside ShowSplash's wait; closing it, Alt+F4, Escape and minimising
    // are all tried here and must leave it showing, as the 1000 ms check confirms.
    at(300, [&] {
      QList<QWidget*> s = splashes();
      if (s.size() != 1) return;
      geometry = s[0]->geometry();
      type = s[0]->windowType();
      shown = s[0]->grab().toImage();
      s[0]->close();
      QTest::keyClick(s[0], Qt::Key_F4, Qt::AltModifier);
      QTest::keyClick(s[0], Qt::Key_Escape);
      s[0]->setWindowState(Qt::WindowMinimized);
      // Asks the other window for a paint during the wait; the count rising afterwards shows the
      // wait still delivers paint events.
      paintsBefore = other.paints;
      other.update();
    });
    at(1000, [&] {
      stillThere =
          splashes().size() == 1 && splashes()[0]->isVisible() && !splashes()[0]->isMinimized();
    });

    QElapsedTimer clock;
    clock.start();
    // Blocks for the splash's lifetime while the timers above fire in the loop it runs.
    ShowSplash();
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= kSplashLifetimeMs, qPrintable(QString::number(elapsed)));
    // The 2000 ms margin allows for a slow machine without letting a second wait pass unnoticed.
    QVERIFY2(elapsed < kSplashLifetimeMs + 2000, qPrintable(QString::number(elapsed)));
    QVERIFY(splashes().isEmpty());  // gone before ShowSplash returned
    QVERIFY(stillThere);
    // A window of its own with a task-bar button; task bars leave splash-screen windows out.
    QCOMPARE(type, Qt::Window);
    QCOMPARE(geometry, QRect(splashPosition(QGuiApplication::primaryScreen()->availableGeometry()),
                             QSize(240, 150)));
    QVERIFY(other.paints > paintsBefore);
    // The picture 1:1 below the texts (its 151st row is outside), black where it is black.
    QCOMPARE(shown.size(), QSize(240, 150));
    // Sample points include row 149, the last one the window shows, and are compared with the
    // loaded resource picture.
    for (const QPoint p : {QPoint(200, 140), QPoint(120, 149), QPoint(5, 120), QPoint(196, 30)})
      QCOMPARE(shown.pixel(p) & 0xFFFFFF, picture.pixel(p) & 0xFFFFFF);
    // The product name in its red.
    QVERIFY(pixelsOf(shown.copy(20, 10, 80, 18), qRgb(255, 34, 34), 100) > 10);
    QVERIFY(pixelsOf(shown.copy(40, 30, 60, 18), qRgb(136, 136, 136), 40) > 10);
    QVERIFY(pixelsOf(shown.copy(55, 53, 170, 18), qRgb(136, 136, 136), 40) > 30);
  }

  // "Splash again" clicked while a splash shows: the second splash runs its own course inside
  // the first call; the first closes at its time without taking the second's picture along,
  // and each call returns only after its own splash has gone.
  void splashesNest() {
    const QImage picture = shell::loadBitmapResource(1);
    QElapsedTimer clock;
    qint64 innerReturned = -1;
    int splashesWhileBoth = 0, splashesAfterFirst = -1;
    QImage secondAfterFirst;
    // Starts a second splash from inside the first call's wait, 500 ms in, so it finishes around
    // 500 + the lifetime and after the first's time is up.
    at(500, [&] {
      ShowSplash();
      innerReturned = clock.elapsed();
    });
    at(1000, [&] { splashesWhileBoth = splashes().size(); });
    // At 3250 ms the first splash's lifetime has passed; only the second should still show, and
    // still with the picture.
    at(3250, [&] {
      int visible = 0;
      for (QWidget* s : splashes())
        if (s->isVisible()) {
          ++visible;
          secondAfterFirst = s->grab().toImage();
        }
      splashesAfterFirst = visible;
    });
    clock.start();
    ShowSplash();
    const qint64 outerReturned = clock.elapsed();

    QCOMPARE(splashesWhileBoth, 2);
    QCOMPARE(splashesAfterFirst, 1);
    QVERIFY(!secondAfterFirst.isNull());
    QCOMPARE(secondAfterFirst.pixel(200, 140) & 0xFFFFFF, picture.pixel(200, 140) & 0xFFFFFF);
    QVERIFY2(innerReturned >= 500 + kSplashLifetimeMs, qPrintable(QString::number(innerReturned)));
    // The inner call runs on the outer call's stack, so the outer one cannot return before it.
    QVERIFY(outerReturned >= innerReturned);
    QVERIFY(splashes().isEmpty());
  }

  void hyperlinkHover() {
    QWidget host;
    host.resize(300, 100);
    THyperlink link(QStringLiteral("Visit my homepage!"), &host);
    link.setGeometry(10, 10, 180, 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Starts with the pointer well outside the link so the first hover is a real entry.
    QTest::mouseMove(&host, QPoint(250, 80));
    QTRY_VERIFY(!link.hovered());

    QTest::mouseMove(&link, QPoint(5, 5));
    QTRY_VERIFY(link.hovered());
    // The hover cursor is the hand cursor resource, recognised by its hot spot.
    QCOMPARE(link.cursor().hotSpot(), QPoint(12, 1));
    // Pure blue pixels appear only in the hovered look.
    QTRY_VERIFY(pixelsOf(onScreen(&link), qRgb(0, 0, 255)) > 20);

    QTest::mouseMove(&host, QPoint(250, 80));  // the grab brings the move outside here
    QTRY_VERIFY(!link.hovered());
    QCOMPARE(link.cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(pixelsOf(onScreen(&link), qRgb(0, 0, 255)), 0);
    // Out of hover, the text is dark again; tolerance 100 takes in the antialiased edges.
    QVERIFY(pixelsOf(onScreen(&link), qRgb(0, 0, 0), 100) > 20);

    // A repaint the system asks for draws the normal look even while hovered.
    QTest::mouseMove(&link, QPoint(6, 6));
    QTRY_VERIFY(pixelsOf(onScreen(&link), qRgb(0, 0, 255)) > 20);
    // A repaint asked for from outside must draw the normal look, yet leave the hovered state as
    // it was.
    link.update();
    QTRY_COMPARE(pixelsOf(onScreen(&link), qRgb(0, 0, 255)), 0);
    QVERIFY(link.hovered());
  }

  // A release alone opens the link with the left or the right button; the middle button, a release
  // outside the control or a control with no link property open nothing.
  void hyperlinkOpensOnRelease_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("pressFirst");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<bool>("hasLink");
    QTest::addColumn<bool>("opens");
    const QPoint inside(8, 8), outside(250, 8);
    QTest::newRow("left release alone") << Qt::LeftButton << false << inside << true << true;
    QTest::newRow("right release alone") << Qt::RightButton << false << inside << true << true;
    QTest::newRow("left click") << Qt::LeftButton << true << inside << true << true;
    QTest::newRow("middle button") << Qt::MiddleButton << true << inside << true << false;
    QTest::newRow("released outside") << Qt::LeftButton << true << outside << true << false;
    QTest::newRow("no link") << Qt::LeftButton << true << inside << false << false;
  }
  void hyperlinkOpensOnRelease() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, pressFirst);
    QFETCH(QPoint, releaseAt);
    QFETCH(bool, hasLink);
    QFETCH(bool, opens);
    QStringList opened;
    // The recording opener stands in for the one that starts a browser or mail program; cleanup
    // restores the default.
    setLinkOpener([&](const QString& target) { opened << target; });
    QWidget host;
    host.resize(300, 60);
    THyperlink link(QStringLiteral("Mail the author!"), &host);
    link.setGeometry(10, 10, 180, 20);
    if (hasLink) link.setProperty(kLinkProperty, QStringLiteral("mailto:someone@example.org"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    if (pressFirst) QTest::mousePress(&link, button, {}, QPoint(8, 8));
    QTest::mouseRelease(&link, button, {}, releaseAt);
    QCOMPARE(opened, opens ? QStringList{"mailto:someone@example.org"} : QStringList{});
  }

  void textDialogShowsTextAndStaysUntilOk() {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // CR LF pairs in the text, including a run of empty lines, must come out as plain LF in the
    // edit field.
    ShowTextDialog(&owner, "first\r\nsecond\r\n\r\n\r\n\r\nlast", QStringLiteral("Vandrel - test"));
    QCOMPARE(textDialogs(owner).size(), 1);
    QPointer<QDialog> dialog = textDialogs(owner)[0];
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Vandrel - test"));
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->windowFlags() & Qt::Tool);
    QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));

    auto* field = dialog->findChild<QPlainTextEdit*>();
    QVERIFY(field);
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->toPlainText(), QStringLiteral("first\nsecond\n\n\n\nlast"));
    QCOMPARE(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const int dpi = field->logicalDpiY();
    // mulDiv turns a point size into pixels at the field's DPI, e.g. 10 points at 96 dpi is about
    // 13 pixels.
    QCOMPARE(field->font().pixelSize(), shell::mulDiv(10, dpi, 72));
    QVERIFY(QFontInfo(field->font()).fixedPitch());

    auto* ok = dialog->findChild<QPushButton*>();
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    QCOMPARE(ok->font().family(), QStringLiteral("Arial"));
    QCOMPARE(ok->font().pixelSize(), shell::mulDiv(8, dpi, 72));
    QTRY_VERIFY(ok->hasFocus());

    QStringList links;
    for (THyperlink* l : dialog->findChildren<THyperlink*>())
      links << l->text() + " -> " + l->property(kLinkProperty).toString();
    QCOMPARE(links, (QStringList{"Visit my homepage! -> https://morvaine.org/vandrel/",
                                 "Mail the author! -> mailto:vandrel@morvaine.org"}));

    // Neither Escape nor the reject that cancel sends may close the dialog; only OK does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->reject();  // the cancel command
    // A dialog that closed would be hidden and its deletion posted: deliver that now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog && dialog->isVisible());

    QTest::mouseClick(ok, Qt::LeftButton);
    // Clicking OK closes and deletes the dialog, which is what nulls the QPointer.
    QTRY_VERIFY(!dialog);
  }

  // The texts the About and Help commands compose, as the dialog shows them.
  void composedTextsShowWithTheirBreaks_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedJoin");
    QTest::addColumn<QString>("expectedEnd");
    QTest::newRow("about") << LoadResText("myabout") << LoadResText("mycont")
                           << "-= ABOUT =-\n\nVandrel v.2.22"
                           << "\n\n\n\nE-mail: vandrel@morvaine.org\n"
                           << "\nMatrix: #vandrel:morvaine.org";
    QTest::newRow("help") << LoadResText("mylic") << LoadResText("myhelp")
                          << "-= TERMS OF USE, version 1.2, 2026-03-01 =-\n\n"
                          << "-= Morvaine =-\n\n\n\n-= HELP =-\n"
                          << "\n\n-= HELP =-\n\nNo help available ;-) ... what for ???\n\n";
  }
  void composedTextsShowWithTheirBreaks() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedJoin);
    QFETCH(QString, expectedEnd);
    QWidget owner;
    owner.show();
    // Joined with four CR LF pairs, which must show as four line feeds between the two texts.
    ShowTextDialog(&owner, first + "\r\n\r\n\r\n\r\n" + second, QStringLiteral("Vandrel"));
    QCOMPARE(textDialogs(owner).size(), 1);
    const QString shown = textDialogs(owner)[0]->findChild<QPlainTextEdit*>()->toPlainText();
    QVERIFY2(shown.startsWith(expectedStart), qPrintable(shown.left(80)));
    QVERIFY2(shown.contains(expectedJoin), qPrintable(shown));
    QVERIFY2(shown.endsWith(expectedEnd), qPrintable(shown.right(80)));
  }

  // The template holds the dialog and its four items as the program has always had them.
  void dialogTemplate() {
    const auto t = shell::loadDialogTemplate(QStringLiteral("DIALOG"));
    QVERIFY(t);
    QCOMPARE(t->style, 0x90C008C4u);
    QCOMPARE(t->exStyle, 0x80u);
    QCOMPARE(t->units, QRect(0, 0, 300, 182));
    QCOMPARE(t->fontFace, QStringLiteral("Arial"));
    QCOMPARE(t->fontPoints, 8);
    QStringList items;
    // Each item is written as id, class, quoted text, style as eight hex digits, extended style in
    // hex, then x, y, width and height in dialog units.
    for (const shell::DialogItem& i : t->items)
      items << QString("%1 %2 \"%3\" %4 %5 %6,%7,%8,%9")
                   .arg(i.id)
                   .arg(i.className, i.text)
                   .arg(i.style, 8, 16, QChar('0'))
                   .arg(i.exStyle, 0, 16)
                   .arg(i.units.x())
                   .arg(i.units.y())
                   .arg(i.units.width())
                   .arg(i.units.height());
    QCOMPARE(items, (QStringList{
                        "1 button \"OK\" 50010001 200 123,159,54,17",
                        "101 edit \"\" 50210844 20000 4,1,291,154",
                        "102 AHyperlinkWndClassEx \"Visit my homepage!\" 50000000 0 5,158,100,18",
                        "103 AHyperlinkWndClassEx \"Mail the author!\" 50000000 0 195,158,100,18",
                    }));
    // An unknown template name gives an empty optional, not an empty template.
    QVERIFY(!shell::loadDialogTemplate(QStringLiteral("NOSUCHDIALOG")));
  }

  void malformedTemplatesAreRefused_data() {
    QTest::addColumn<QByteArray>("json");
    const QByteArray item =
        R"({"id":1,"class":"button","text":"OK","style":"0x50010001","exStyle":0,)"
        R"("x":1,"y":2,"cx":3,"cy":4})";
    // Builds a full template around a given style and item list, so each bad row differs from the
    // good one in one place.
    const auto tmpl = [&](const QByteArray& style, const QByteArray& items) {
      return R"({"helpId":0,"exStyle":"0x80","style":)" + style +
             R"(,"x":0,"y":0,"cx":300,"cy":182,"title":"",)"
             R"("font":{"points":8,"face":"Arial","weight":0,"italic":false,"charset":1},)"
             R"("items":[)" +
             items + "]}";
    };
    QTest::newRow("well formed") << tmpl("\"0x90C008C4\"", item);
    QTest::newRow("not json") << QByteArray("DIALOG 0, 0, 300, 182");
    QTest::newRow("bad style") << tmpl("\"0xZZ\"", item);
    QTest::newRow("negative style") << tmpl("-1", item);
    QTest::newRow("item without class")
        << tmpl("1", QByteArray(item).replace("\"class\"", "\"klass\""));
    QTest::newRow("item without size")
        << tmpl("1", QByteArray(item).replace("\"cy\":4", "\"cz\":4"));
  }
  void malformedTemplatesAreRefused() {
    QFETCH(QByteArray, json);
    // The row tag decides the outcome: only the well-formed row may parse.
    const bool wellFormed = QByteArray(QTest::currentDataTag()) == "well formed";
    QCOMPARE(shell::parseDialogTemplate(json).has_value(), wellFormed);
  }

  void textDialogsOpenSideBySide() {
    QWidget owner;
    owner.show();
    ShowTextDialog(&owner, "about", "A");
    ShowTextDialog(&owner, "about", "A");
    const QList<QDialog*> open = textDialogs(owner);
    QCOMPARE(open.size(), 2);
    // Both dialogs are centred, so they share a geometry instead of being offset.
    QCOMPARE(open[0]->geometry(), open[1]->geometry());  // both centred
    QPointer<QDialog> first = open[0], second = open[1];
    QTest::mouseClick(first->findChild<QPushButton*>(), Qt::LeftButton);
    // Closing one text dialog must leave the other open.
    QTRY_VERIFY(!first);
    QVERIFY(second && second->isVisible());
  }

  void textDialogNeedsTheHyperlinkClass() {
    QWidget owner;
    owner.show();
    // With the hyperlink class unregistered the dialog cannot be built, so no dialog is left
    // behind, hidden or shown.
    QVERIFY(shell::unregisterControlClass(kHyperlinkClassName));
    ShowTextDialog(&owner, "text", "caption");
    QCOMPARE(owner.findChildren<QDialog*>().size(), 0);
    RegisterHyperlinkClass();
    ShowTextDialog(&owner, "text", "caption");
    QCOMPARE(textDialogs(owner).size(), 1);
  }

  // Closing the main window, or any other request to quit, while a "Splash again" splash shows:
  // the program ends when that splash has gone, not before.
  void quitWhileSplashShowsEndsWhenItCloses_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("main window closed") << 0;
    QTest::newRow("quit") << 1;
    QTest::newRow("exit") << 2;
  }
  void quitWhileSplashShowsEndsWhenItCloses() {
    QFETCH(int, how);
    QWidget main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QElapsedTimer clock;
    qint64 splashReturned = -1;
    // The splash starts inside the exec below, and the quit request at 500 ms reaches a loop
    // nested in ShowSplash.
    at(0, [&] {
      ShowSplash();
      splashReturned = clock.elapsed();
    });
    at(500, [&] {
      if (how == 0)
        main.close();
      else if (how == 1)
        QCoreApplication::quit();
      else
        QCoreApplication::exit(0);
    });
    // Exit code 99 and a run of 15 s would show that the quit request was lost.
    QTimer guard;  // fires only when the quit is lost
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(15000);
    clock.start();
    const int rc = QCoreApplication::exec();
    const qint64 ended = clock.elapsed();
    // Exit code 0 and an end just after the splash's lifetime show that the quit was kept until
    // the splash had gone.
    QCOMPARE(rc, 0);
    QVERIFY2(splashReturned >= kSplashLifetimeMs, qPrintable(QString::number(splashReturned)));
    QVERIFY2(ended >= kSplashLifetimeMs && ended < kSplashLifetimeMs + 2000,
             qPrintable(QString::number(ended)));
    QVERIFY(splashes().isEmpty());
  }
};

// Creates the QApplication that every test above needs before running the slots in order.
QTEST_MAIN(ShellWidgetsTest)
#include "shell_widgets_test.moc"
