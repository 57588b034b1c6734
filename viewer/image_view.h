#pragma once
// A zoomable, pannable image control for full scenes.
//
// It keeps the picture rules of the plain image control (core/image_control.h): the control
// has a position and a size in unscaled page pixels (place(), controlRect()), and its raster is
// created, owned and read exactly as there. It shows the raster at the view's scale from the
// control's top-left corner, clipped to the control: 1:1 by default, nearest neighbour above
// 1:1, averaged through a pyramid of reduced copies below it. The copies are built once per
// picture on a worker thread, started by the first draw that needs them (which meanwhile
// samples the raster itself), and dropped by changed() and by every request for write access.
//
// Inside a scroll box (a QScrollArea whose content widget is the view's parent) the whole
// content zooms as one page: the view's widget geometry is its control rectangle times the
// scale, and the content widget grows or shrinks to hold every visible child. Ctrl+wheel zooms
// about the cursor, the wheel alone scrolls the box; keys + and - zoom about the box's centre,
// 0 fits the whole picture in the box, 1 returns to 1:1; dragging with the middle button, or
// with the left button while space is held, pans. Views joined by a ViewLink share the scale,
// and views in different scroll boxes show the same image place.
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/image_control.h"
#include "jobs/job.h"
#include "viewer/pyramid.h"

class QScrollArea;

namespace vandrel::viewer {

class ViewLink;

class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  ~ImageView() override;

  Canvas canvas();                           // rules 1 and 2
  Raster& bitmap();                          // rule 3
  Raster& newRaster(int width, int height);  // rule 4
  // A raster drawn elsewhere (on a worker) becomes the picture, as newRaster() and drawing.
  void setRaster(Raster raster);
  const ImagePicture& picture() const { return m_picture; }
  // Call after drawing into the raster: drops the reduced copies and repaints.
  void changed();

  // The control's position and size in page pixels; the widget follows at the current scale.
  void place(int left, int top, int width, int height);
  QRect controlRect() const { return m_control; }

  double scale() const { return m_scale; }
  // The scroll box the view lies in, or nullptr.
  QScrollArea* scrollBox() const;
  // Zooms by `steps` (see steppedScale) or to `scale` about `anchor`, a position in the scroll
  // box's visible area (in the view's own coordinates when it has no box).
  void zoom(int steps, QPoint anchor);
  void zoomTo(double scale, QPoint anchor);
  // Zooms the whole picture into the box and scrolls its top-left corner to the box's.
  void fitToBox();
  // Back to 1:1 about the centre of the box.
  void showActualSize();
  // The raster pixel shown at widget position `pos`, or nothing outside the raster.
  std::optional<QPoint> pixelAt(QPoint pos) const;
  // Lookups for the red, green and blue values shown (a contrast stretch for viewing); the
  // raster keeps its values. std::nullopt shows the values as they are.
  using ChannelLookups = std::array<std::array<std::uint8_t, 256>, 3>;
  void setDisplayLookups(const std::optional<ChannelLookups>& lookups);
  // A raster of the picture's size shown in place of the picture (another colouring of it);
  // the picture, and what is saved or read from it, stays as it is. std::nullopt, a new
  // picture, or a raster of another size shows the picture again.
  void setShownRaster(std::optional<Raster> raster);
  const Raster* shownRaster() const;
  // Whether the reduced copies of the current picture are there to draw from.
  bool reducedCopiesReady() const { return m_pyramid != nullptr; }
  // Told the start and end of every paint of every view, when set: a measuring probe's hook.
  using PaintObserver = void (*)(const ImageView& view, std::chrono::steady_clock::time_point start,
                                 std::chrono::steady_clock::time_point end);
  static void setPaintObserver(PaintObserver observer);

 signals:
  void doubleClicked();
  // The raster pixel under the mouse, whenever the mouse moves over the picture.
  void pixelHovered(int x, int y);
  // The mouse left the picture (or the view).
  void hoverLeft();
  void scaleChanged(double scale);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  friend class ViewLink;
  // The views that move with this one: its link's, or itself alone.
  std::vector<ImageView*> company() const;
  // Gives the company `scale`, scrolls this view's box to what `scrollAfter` returns (called
  // once the content has its new size) and brings the company's other boxes to the same place.
  void settle(double scale, const std::function<QPoint(QScrollArea*)>& scrollAfter);
  // Scrolls the boxes of the company other than this view's to the image place this one shows.
  void alignCompany();
  void applyScale(double scale);
  void applyGeometry();
  void dropPyramid();
  void startPyramid(const Raster& raster);
  QPoint boxCentre() const;

  ImagePicture m_picture;
  QRect m_control;
  double m_scale = 1;
  std::shared_ptr<const Pyramid> m_pyramid;
  std::unique_ptr<jobs::Job> m_pyramidJob;
  bool m_pyramidPending = false;  // a build is started and its result not yet taken
  unsigned m_pictureGeneration =
      0;  // counts dropped pyramids; a late result of an old one is ignored
  QPointer<ViewLink> m_link;
  std::optional<ChannelLookups> m_lookups;
  std::optional<Raster> m_shown;
  int m_wheelRest = 0;
  bool m_spaceHeld = false;
  bool m_panning = false;
  QPoint m_panStart;
  QPoint m_scrollAtPanStart;
};

// Joins views so that they show the same place at the same scale: a zoom of one zooms all, a
// scroll of one scroll box scrolls the other boxes of the link to the same image place.
class ViewLink : public QObject {
  Q_OBJECT
 public:
  explicit ViewLink(QObject* parent = nullptr) : QObject(parent) {}
  // Adds a view (once placed in its scroll box); it takes the scale of the link's first view.
  void add(ImageView* view);
  std::vector<ImageView*> views() const;

 private:
  friend class ImageView;
  // The link's first view in `box`, which stands for the box's place.
  ImageView* firstIn(const QScrollArea* box) const;
  // Scrolls every other box of the link to the image place `box` shows.
  void alignFrom(QScrollArea* box);
  std::vector<QPointer<ImageView>> m_views;
  bool m_aligning = false;  // set while the link itself moves scroll bars
};

// Resizes a scroll box's content widget to hold every visible child: what a view does to its
// box after a zoom, and what an owner does after placing its views.
void fitContent(QScrollArea* box);

}  // namespace vandrel::viewer
