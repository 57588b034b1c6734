#include "viewer/image_view.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "viewer/zoom.h"

using namespace vandrel;
using namespace vandrel::viewer;

Q_DECLARE_METATYPE(Qt::MouseButton)

class ImageViewTest : public QObject {
  Q_OBJECT
 private slots:
  void startsAtOneToOneFromTheTopLeftAndKeepsThePictureRules();
  void ctrlWheelZoomsAboutTheCursorAndLeavesThePlainWheelToTheBox_data();
  void ctrlWheelZoomsAboutTheCursorAndLeavesThePlainWheelToTheBox();
  void keysZoomFitAndReturnToOneToOne();
  void dragPans_data();
  void dragPans();
  void drawsNearestAboveAndAveragedBelowOneToOne();
  void hoverReportsTheRasterPixel_data();
  void hoverReportsTheRasterPixel();
  void linkedViewsShareScaleAndPlace();
  void viewsOutliveTheirLink();
  void displayLookupsChangeOnlyWhatIsShown();
};

namespace {

// A shown scroll box of 300 x 200 pixels and its content widget.
struct Box {
  QScrollArea area;
  Box() {
    area.setWidgetResizable(false);
    area.setWidget(new QWidget);
    area.widget()->resize(0, 0);
    area.resize(300, 200);
    area.show();
  }
  QWidget* content() { return area.widget(); }
  QPoint scroll() const {
    return {area.horizontalScrollBar()->value(), area.verticalScrollBar()->value()};
  }
  void scrollTo(QPoint p) {
    area.horizontalScrollBar()->setValue(p.x());
    area.verticalScrollBar()->setValue(p.y());
  }
};

// A view at (2, 10) holding a width x height raster whose pixel (x, y) is RGB(x, y, 7) (the low
// bytes of x and y), with the content sized as the main window sizes it.
ImageView* pictureIn(Box& box, int width, int height, int top = 10) {
  auto* view = new ImageView(box.content());
  view->place(2, top, width, height);
  Raster& r = view->newRaster(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) r.setPixel(x, y, RGB(x, y, 7));
  view->changed();
  view->show();
  box.content()->resize(view->geometry().bottomRight().x() + 1,
                        view->geometry().bottomRight().y() + 1);
  return view;
}

QPoint viewportPos(ImageView* view, QPoint local, Box& box) {
  return view->mapTo(box.area.viewport(), local);
}

// Sends a wheel event to `target`; true when the target took it (else it goes to the box).
bool sendWheel(QWidget* target, QPoint local, int delta, Qt::KeyboardModifiers modifiers) {
  QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta),
                    Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
  return wheel.isAccepted();
}

// A mouse event at a fixed place on the screen, given in the box's visible area: the view under
// it moves while it pans.
void sendMouse(ImageView* view, Box& box, QEvent::Type type, QPoint atViewport,
               Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPoint global = box.area.viewport()->mapToGlobal(atViewport);
  QMouseEvent event(type, QPointF(view->mapFromGlobal(global)), QPointF(global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &event);
}

}  // namespace

void ImageViewTest::startsAtOneToOneFromTheTopLeftAndKeepsThePictureRules() {
  Box box;
  auto* view = new ImageView(box.content());
  view->place(2, 10, 640, 480);
  QCOMPARE(view->geometry(), QRect(2, 10, 640, 480));
  QCOMPARE(view->scale(), 1.0);
  QCOMPARE(box.scroll(), QPoint(0, 0));
  // Rules 1 and 2: the first canvas is a white raster of the control's size, kept on resizing.
  view->canvas().SetPixel(3, 4, clBlack);
  view->place(2, 10, 320, 200);
  const Raster* r = view->picture().picture();
  QVERIFY(r);
  QCOMPARE(r->width(), 640);
  QCOMPARE(r->pixel(3, 4), clBlack);
  QCOMPARE(r->pixel(5, 5), clWhite);
  // Rule 3: the bitmap of an empty control is empty, and stays so.
  ImageView empty(box.content());
  QCOMPARE(empty.bitmap().width(), 0);
  empty.canvas().SetPixel(0, 0, clBlack);
  QCOMPARE(empty.picture().picture()->width(), 0);

  QSignalSpy saves(view, &ImageView::doubleClicked);
  QTest::mouseDClick(view, Qt::MiddleButton, {}, QPoint(5, 5));
  QCOMPARE(saves.count(), 0);
  QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(saves.count(), 1);
}

void ImageViewTest::ctrlWheelZoomsAboutTheCursorAndLeavesThePlainWheelToTheBox_data() {
  QTest::addColumn<int>("notches");
  QTest::addColumn<QPoint>("cursor");  // in the box's visible area
  QTest::addColumn<double>("scale");
  QTest::newRow("in one step") << 1 << QPoint(150, 120) << std::sqrt(2.0);
  QTest::newRow("in two steps near the corner") << 2 << QPoint(20, 15) << 2.0;
  QTest::newRow("out one step") << -1 << QPoint(200, 100) << 1 / std::sqrt(2.0);
  QTest::newRow("out two steps") << -2 << QPoint(150, 100) << 0.5;
}

void ImageViewTest::ctrlWheelZoomsAboutTheCursorAndLeavesThePlainWheelToTheBox() {
  QFETCH(int, notches);
  QFETCH(QPoint, cursor);
  QFETCH(double, scale);
  Box box;
  ImageView* view = pictureIn(box, 800, 600);
  box.scrollTo({300, 250});
  QWidget* visible = box.area.viewport();
  const QPoint before = *view->pixelAt(view->mapFrom(visible, cursor));

  QVERIFY(sendWheel(view, view->mapFrom(visible, cursor), notches * 120, Qt::ControlModifier));
  QCOMPARE(view->scale(), scale);
  QCOMPARE(view->width(), scaledLength(800, scale));
  const auto after = view->pixelAt(view->mapFrom(visible, cursor));
  QVERIFY(after);
  // Rounding to whole device pixels may move the point by half a device pixel at most.
  QVERIFY2(std::abs(after->x() - before.x()) <= 1 && std::abs(after->y() - before.y()) <= 1,
           qPrintable(QStringLiteral("%1,%2 became %3,%4")
                          .arg(before.x())
                          .arg(before.y())
                          .arg(after->x())
                          .arg(after->y())));

  QVERIFY(!sendWheel(view, view->mapFrom(visible, cursor), -120, Qt::NoModifier));
  QCOMPARE(view->scale(), scale);
}

void ImageViewTest::keysZoomFitAndReturnToOneToOne() {
  Box box;
  ImageView* view = pictureIn(box, 800, 600);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Plus);
  QCOMPARE(view->scale(), std::sqrt(2.0));
  QTest::keyClick(view, Qt::Key_Minus);
  QTest::keyClick(view, Qt::Key_Minus);
  QCOMPARE(view->scale(), 1 / std::sqrt(2.0));

  box.scrollTo({50, 40});
  QTest::keyClick(view, Qt::Key_0);
  const QRect visible = box.area.viewport()->rect();
  const QRect shown(viewportPos(view, {0, 0}, box), view->size());
  QVERIFY2(visible.contains(shown), qPrintable(QStringLiteral("%1 x %2 at %3,%4")
                                                   .arg(shown.width())
                                                   .arg(shown.height())
                                                   .arg(shown.x())
                                                   .arg(shown.y())));
  // The limiting side fills the box (to a pixel).
  QVERIFY(std::abs(shown.width() - visible.width()) <= 1 ||
          std::abs(shown.height() - visible.height()) <= 1);

  QTest::keyClick(view, Qt::Key_1);
  QCOMPARE(view->scale(), 1.0);
  QCOMPARE(view->geometry(), QRect(2, 10, 800, 600));
}

void ImageViewTest::dragPans_data() {
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<bool>("space");
  QTest::addColumn<bool>("pans");
  QTest::newRow("middle button") << Qt::MiddleButton << false << true;
  QTest::newRow("space and left button") << Qt::LeftButton << true << true;
  QTest::newRow("left button alone") << Qt::LeftButton << false << false;
}

void ImageViewTest::dragPans() {
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, space);
  QFETCH(bool, pans);
  Box box;
  ImageView* view = pictureIn(box, 800, 600);
  box.scrollTo({100, 100});
  view->setFocus();
  if (space) QTest::keyPress(view, Qt::Key_Space);
  sendMouse(view, box, QEvent::MouseButtonPress, {150, 100}, button, button);
  sendMouse(view, box, QEvent::MouseMove, {120, 80}, Qt::NoButton, button);
  sendMouse(view, box, QEvent::MouseMove, {110, 60}, Qt::NoButton, button);
  sendMouse(view, box, QEvent::MouseButtonRelease, {110, 60}, button, Qt::NoButton);
  if (space) QTest::keyRelease(view, Qt::Key_Space);
  QCOMPARE(box.scroll(), pans ? QPoint(140, 140) : QPoint(100, 100));
}

void ImageViewTest::drawsNearestAboveAndAveragedBelowOneToOne() {
  Box box;
  ImageView* view = pictureIn(box, 8, 8);
  const auto colourOf = [](QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); };

  view->zoomTo(3, {0, 0});
  QImage shown = view->grab().toImage();
  QCOMPARE(shown.size(), QSize(24, 24));
  for (const QPoint p : {QPoint(0, 0), QPoint(2, 2), QPoint(3, 2), QPoint(23, 17)})
    QCOMPARE(colourOf(shown.pixel(p)), RGB(p.x() / 3, p.y() / 3, 7));

  // Below 1:1 every pixel shown is the mean of the 2 x 2 pixels it stands for, once the
  // reduced copies are made (the first draw starts them).
  view->zoomTo(0.5, {0, 0});
  view->grab();
  QTRY_VERIFY(view->reducedCopiesReady());
  shown = view->grab().toImage();
  QCOMPARE(shown.size(), QSize(4, 4));
  QCOMPARE(colourOf(shown.pixel(1, 2)), RGB(3, 5, 7));  // (2.5, 4.5) rounded half up
  // A change drawn afterwards is shown: the reduced copy is made anew.
  Canvas c = view->canvas();
  c.brush().color = RGB(200, 0, 0);
  c.FillRect(0, 0, 8, 8);
  view->changed();
  QVERIFY(!view->reducedCopiesReady());
  view->grab();
  QTRY_VERIFY(view->reducedCopiesReady());
  shown = view->grab().toImage();
  QCOMPARE(colourOf(shown.pixel(3, 3)), RGB(200, 0, 0));
}

void ImageViewTest::hoverReportsTheRasterPixel_data() {
  QTest::addColumn<double>("scale");
  QTest::addColumn<QPoint>("mouse");  // in the view
  QTest::addColumn<QPoint>("pixel");  // (-1, -1): none, the mouse is off the raster
  QTest::newRow("1:1") << 1.0 << QPoint(37, 21) << QPoint(37, 21);
  QTest::newRow("1:1, last pixel") << 1.0 << QPoint(99, 59) << QPoint(99, 59);
  QTest::newRow("4:1") << 4.0 << QPoint(37, 21) << QPoint(9, 5);
  QTest::newRow("1:2") << 0.5 << QPoint(37, 21) << QPoint(74, 42);
  QTest::newRow("1:1, past the raster") << 1.0 << QPoint(110, 20) << QPoint(-1, -1);
  QTest::newRow("2:1, past the raster") << 2.0 << QPoint(100, 125) << QPoint(-1, -1);
}

void ImageViewTest::hoverReportsTheRasterPixel() {
  QFETCH(double, scale);
  QFETCH(QPoint, mouse);
  QFETCH(QPoint, pixel);
  Box box;
  ImageView* view = pictureIn(box, 100, 60);
  view->place(2, 10, 120, 80);  // the control is larger than its raster
  view->zoomTo(scale, {0, 0});
  QSignalSpy hovered(view, &ImageView::pixelHovered);
  QSignalSpy left(view, &ImageView::hoverLeft);
  sendMouse(view, box, QEvent::MouseMove, viewportPos(view, mouse, box), Qt::NoButton,
            Qt::NoButton);
  if (pixel.x() < 0) {
    QCOMPARE(hovered.count(), 0);
    QCOMPARE(left.count(), 1);
    return;
  }
  QCOMPARE(hovered.count(), 1);
  QCOMPARE(QPoint(hovered[0][0].toInt(), hovered[0][1].toInt()), pixel);
  // The pixel is the one whose colour is drawn under the mouse.
  const QRgb drawn = view->grab().toImage().pixel(mouse);
  if (scale >= 1) QCOMPARE(QPoint(qRed(drawn), qGreen(drawn)), pixel);
}

void ImageViewTest::linkedViewsShareScaleAndPlace() {
  Box results, composite;
  ImageView* classes = pictureIn(results, 400, 300);
  ImageView* overlay = pictureIn(results, 400, 300, 10 + 300 + 10);
  ImageView* rgb = pictureIn(composite, 400, 300);
  ViewLink link;
  for (ImageView* v : {classes, overlay, rgb}) link.add(v);

  rgb->zoomTo(2, {0, 0});
  for (ImageView* v : {classes, overlay, rgb}) QCOMPARE(v->scale(), 2.0);
  // The page zooms as a whole: the stacked image keeps its place below the first.
  QCOMPARE(overlay->geometry(), QRect(4, 640, 800, 600));
  QCOMPARE(results.content()->height(), 640 + 600);

  composite.scrollTo({150, 230});
  QCOMPARE(results.scroll(), QPoint(150, 230));
  results.scrollTo({90, 40});
  QCOMPARE(composite.scroll(), QPoint(90, 40));

  // A zoom about a point of one box keeps the other box on the same image place.
  sendWheel(classes, QPoint(250, 150), -120, Qt::ControlModifier);
  QCOMPARE(rgb->scale(), std::sqrt(2.0));
  QCOMPARE(composite.scroll(), results.scroll());

  // A box on a page not shown follows too: zoomed in far, its old scroll range would not do.
  composite.area.hide();
  classes->zoomTo(8, {0, 0});
  results.scrollTo({2500, 2000});
  composite.area.show();
  QCOMPARE(rgb->scale(), 8.0);
  QCOMPARE(composite.scroll(), QPoint(2500, 2000));
}

void ImageViewTest::viewsOutliveTheirLink() {
  Box one, two;
  ImageView* a = pictureIn(one, 400, 300);
  ImageView* b = pictureIn(two, 400, 300);
  {
    ViewLink link;
    link.add(a);
    link.add(b);
  }
  one.scrollTo({30, 20});
  QCOMPARE(two.scroll(), QPoint(0, 0));
  a->zoomTo(2, {0, 0});
  QCOMPARE(b->scale(), 1.0);
}

void ImageViewTest::displayLookupsChangeOnlyWhatIsShown() {
  Box box;
  ImageView* view = pictureIn(box, 8, 8);
  ImageView::ChannelLookups lookups{};
  for (int v = 0; v < 256; ++v) {
    lookups[0][v] = static_cast<std::uint8_t>(255 - v);
    lookups[1][v] = static_cast<std::uint8_t>(v / 2);
    lookups[2][v] = static_cast<std::uint8_t>(v == 7 ? 200 : 0);
  }
  view->setDisplayLookups(lookups);
  QCOMPARE(view->grab().toImage().pixel(5, 3), qRgb(250, 1, 200));
  QCOMPARE(view->picture().picture()->pixel(5, 3), RGB(5, 3, 7));
  view->setDisplayLookups(std::nullopt);
  QCOMPARE(view->grab().toImage().pixel(5, 3), qRgb(5, 3, 7));
}

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
