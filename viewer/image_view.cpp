/*
 * Shows a raster as a widget inside a scroll box at a zoom scale, maps mouse positions back to
 * raster pixels, and pans and zooms from mouse and keys. The unscaled control rectangle m_control
 * is scaled into the widget geometry; painting samples nearest-neighbour either from the raster
 * or, below 1:1, from a pyramid of reduced copies built by a background job. Every accessor that
 * can write to the raster drops that pyramid first. A zoom goes through settle, which rescales all
 * linked views, refits each box's content, scrolls this view's box and then lets ViewLink align
 * the other boxes; ViewLink also follows each box's scroll bars, and its m_aligning flag stops the
 * scrolls it makes itself from feeding back.
 */
#include "viewer/image_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <set>

#include "viewer/zoom.h"

namespace vandrel::viewer {

namespace {

constexpr int kWheelStep = 120;  // one notch of a common mouse wheel

QPoint scrollOf(const QScrollArea* box) {
  return {box->horizontalScrollBar()->value(), box->verticalScrollBar()->value()};
}

// Sets the scroll bars, first giving them the range of the content's current size: a box on a
// hidden page learns its new content size only when shown.
void scrollTo(QScrollArea* box, QPoint to) {
  const QSize content = box->widget()->size();
  const QSize visible = box->viewport()->size();
  QScrollBar* h = box->horizontalScrollBar();
  QScrollBar* v = box->verticalScrollBar();
  // The range is content minus viewport, or 0 when the content fits. setValue then clamps to it:
  // with 2000 of content and 500 visible, asking for 2200 gives 1500.
  h->setRange(0, std::max(0, content.width() - visible.width()));
  v->setRange(0, std::max(0, content.height() - visible.height()));
  h->setValue(to.x());
  v->setValue(to.y());
}

// Colour value 0x00BBGGRR as an opaque 0xFFRRGGBB.
inline QRgb rgbOf(std::uint32_t c) {
  // Example: 0x00070305 (red 5, green 3, blue 7) becomes 0xFF050307.
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// One observer shared by every view; while it is null, no clock is read.
ImageView::PaintObserver g_paintObserver = nullptr;

// Tells the observer, if any, how long the paint it is made in took.
class PaintTiming {
 public:
  // Made at the top of paintEvent, so the destructor reports on each way out, early returns
  // included.
  explicit PaintTiming(const ImageView& view) : m_view(view) {
    if (g_paintObserver) m_start = std::chrono::steady_clock::now();
  }
  ~PaintTiming() {
    if (g_paintObserver) g_paintObserver(m_view, m_start, std::chrono::steady_clock::now());
  }

 private:
  const ImageView& m_view;
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

void ImageView::setPaintObserver(PaintObserver observer) { g_paintObserver = observer; }

// Resizes the content to the right and bottom edges of its visible direct children, measured from
// the origin, so that left and top offsets stay part of the scroll range. With no visible children
// the content becomes 0 x 0.
void fitContent(QScrollArea* box) {
  QWidget* content = box->widget();
  int right = 0, bottom = 0;
  for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isHidden()) continue;
    right = std::max(right, child->x() + child->width());
    bottom = std::max(bottom, child->y() + child->height());
  }
  content->resize(right, bottom);
}

// Mouse tracking delivers hover moves without a button held, and click focus lets the zoom and
// space keys reach the view after a click.
ImageView::ImageView(QWidget* parent) : QWidget(parent), m_control(0, 0, 105, 105) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  applyGeometry();
}

// The job reads the raster by reference, so it is cancelled and waited for before the raster goes.
ImageView::~ImageView() { dropPyramid(); }

Canvas ImageView::canvas() {
  // The pyramid is dropped before handing out write access, so the worker never reads while a
  // caller draws and the copies are rebuilt from the new pixels.
  dropPyramid();  // before the raster can change under the worker
  Canvas c = m_picture.canvas();
  update();
  return c;
}

Raster& ImageView::bitmap() {
  dropPyramid();
  Raster& r = m_picture.bitmap();
  update();
  return r;
}

Raster& ImageView::newRaster(int width, int height) {
  dropPyramid();
  // The shown override belongs to the old raster and is cleared with it.
  m_shown.reset();
  Raster& r = m_picture.newRaster(width, height);
  update();
  return r;
}

void ImageView::setRaster(Raster raster) {
  dropPyramid();
  m_shown.reset();
  m_picture.setRaster(std::move(raster));
  update();
}

// Lookups apply only while painting, after sampling, so the raster and its reduced copies stay as
// they are.
void ImageView::setDisplayLookups(const std::optional<ChannelLookups>& lookups) {
  m_lookups = lookups;
  update();
}

void ImageView::setShownRaster(std::optional<Raster> raster) {
  dropPyramid();  // the reduced copies are of what was shown
  m_shown = std::move(raster);
  update();
}

// The override is used only while it matches the picture's size; otherwise the picture is shown,
// which may be null.
const Raster* ImageView::shownRaster() const {
  const Raster* picture = m_picture.picture();
  if (!m_shown || !picture || m_shown->width() != picture->width() ||
      m_shown->height() != picture->height())
    return picture;
  return &*m_shown;
}

void ImageView::changed() {
  dropPyramid();
  update();
}

void ImageView::dropPyramid() {
  // The wait comes first, so no worker still reads the raster once the caller goes on to change
  // it.
  if (m_pyramidJob && m_pyramidJob->running()) {
    m_pyramidJob->cancel();
    m_pyramidJob->wait();
  }
  // A completion already queued for the old raster sees a newer generation and is discarded.
  ++m_pictureGeneration;
  m_pyramid.reset();
  m_pyramidPending = false;
}

void ImageView::startPyramid(const Raster& raster) {
  // The job object is made once and reused. The pending flag allows one build per generation,
  // however many paints ask for one.
  if (!m_pyramidJob) m_pyramidJob = std::make_unique<jobs::Job>();
  if (m_pyramidPending) return;
  m_pyramidPending = true;
  // The worker and the completion share this holder, so the completion can take the built pyramid.
  auto result = std::make_shared<std::shared_ptr<const Pyramid>>();
  const unsigned generation = m_pictureGeneration;
  // The raster stays put while the job reads it: every write access waits for the job first.
  m_pyramidJob->start(
      [&raster, result](const jobs::CancelToken& token, jobs::Progress&) {
        *result = std::make_shared<const Pyramid>(raster, [&token] { token.check(); });
      },
      [this, result, generation](jobs::JobState end) {
        // A cancelled or failed build leaves the view drawing from the full raster.
        if (end != jobs::JobState::Done) return;
        // Back on the interface thread; dropped with the view if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
              // The raster changed after this build started, so its result is stale.
              if (generation != m_pictureGeneration) return;
              m_pyramid = *result;
              m_pyramidPending = false;
              update();
            },
            Qt::QueuedConnection);
      });
}

void ImageView::place(int left, int top, int width, int height) {
  // Negative sizes become 0. The picture gets the unscaled size, and the widget then takes it
  // scaled.
  m_control = QRect(left, top, std::max(0, width), std::max(0, height));
  m_picture.setSize(m_control.width(), m_control.height());
  applyGeometry();
}

void ImageView::applyGeometry() {
  // Example: control (320, 10, 400, 300) at scale 2 becomes (640, 20, 800, 600), which the
  // linked-view test expects of the stacked image.
  setGeometry(scaledPosition(m_control.x(), m_scale), scaledPosition(m_control.y(), m_scale),
              scaledLength(m_control.width(), m_scale), scaledLength(m_control.height(), m_scale));
}

void ImageView::applyScale(double scale) {
  // Returning early on an equal scale sends no scaleChanged and does no relayout.
  if (scale == m_scale) return;
  m_scale = scale;
  applyGeometry();
  update();
  emit scaleChanged(m_scale);
}

QScrollArea* ImageView::scrollBox() const {
  QWidget* content = parentWidget();
  if (!content) return nullptr;
  // The view's parent is the content widget, with the box's viewport between it and the box. The
  // first scroll area up the chain is used only if the parent is its content widget; otherwise
  // there is no box.
  for (QWidget* w = content->parentWidget(); w; w = w->parentWidget()) {
    if (auto* box = qobject_cast<QScrollArea*>(w)) return box->widget() == content ? box : nullptr;
  }
  return nullptr;
}

std::vector<ImageView*> ImageView::company() const {
  if (m_link) return m_link->views();
  return {const_cast<ImageView*>(this)};
}

void ImageView::settle(double scale, const std::function<QPoint(QScrollArea*)>& scrollAfter) {
  const std::vector<ImageView*> views = company();
  // While set, the scroll-bar changes caused by rescaling and refitting do not start alignment
  // from a box whose content is half updated.
  bool* aligning = m_link ? &m_link->m_aligning : nullptr;
  if (aligning) *aligning = true;
  std::set<QScrollArea*> boxes;
  for (ImageView* v : views) {
    v->applyScale(scale);
    if (QScrollArea* b = v->scrollBox()) boxes.insert(b);
  }
  // Each distinct box is refitted once, after all its views have their new size, so the scroll
  // range is right before scrolling.
  for (QScrollArea* b : boxes) fitContent(b);
  // The callback runs after refitting, so it sees the new content size.
  if (QScrollArea* box = scrollBox()) scrollTo(box, scrollAfter(box));
  if (aligning) *aligning = false;
  // The flag is down again, so the other boxes now follow this box's final scroll.
  alignCompany();
}

void ImageView::alignCompany() {
  if (m_link) m_link->alignFrom(scrollBox());
}

void ImageView::zoom(int steps, QPoint anchor) { zoomTo(steppedScale(m_scale, steps), anchor); }

void ImageView::zoomTo(double scale, QPoint anchor) {
  scale = std::clamp(scale, kMinScale, kMaxScale);
  const double old = m_scale;
  QScrollArea* box = scrollBox();
  // The scroll is taken before settle, because resizing the content can move the scroll bars. The
  // anchor is in viewport coordinates, the same space as the scroll offset.
  const QPoint before = box ? scrollOf(box) : QPoint();
  settle(scale, [&](QScrollArea* b) {
    const QSize content = b->widget()->size();
    const QSize visible = b->viewport()->size();
    return QPoint(
        scrollAfterZoom(before.x(), anchor.x(), old, scale, content.width(), visible.width()),
        scrollAfterZoom(before.y(), anchor.y(), old, scale, content.height(), visible.height()));
  });
}

void ImageView::fitToBox() {
  const Raster* r = m_picture.picture();
  // The fitted size is the raster clipped to the control, or the control's own size when there is
  // no raster.
  const QSize image = r && !r->empty() ? QSize(std::min(r->width(), m_control.width()),
                                               std::min(r->height(), m_control.height()))
                                       : m_control.size();
  QScrollArea* box = scrollBox();
  // Without a box the view fits to its own current size.
  const QSize visible = box ? box->viewport()->size() : size();
  const double scale = fitScale(image.width(), image.height(), visible.width(), visible.height());
  settle(scale, [this, scale](QScrollArea*) {
    // The control's scaled top-left lands at the box corner.
    return QPoint(scaledPosition(m_control.x(), scale), scaledPosition(m_control.y(), scale));
  });
}

// Going back to 1:1 keeps the image point at the box centre in place.
void ImageView::showActualSize() { zoomTo(1, boxCentre()); }

QPoint ImageView::boxCentre() const {
  if (QScrollArea* box = scrollBox()) return box->viewport()->rect().center();
  return rect().center();
}

std::optional<QPoint> ImageView::pixelAt(QPoint pos) const {
  const Raster* r = m_picture.picture();
  if (!r || r->empty()) return std::nullopt;
  // Only the part where both the scaled raster and the widget exist counts. With a 100 x 60 raster
  // in a 120 x 80 control at scale 2, y 125 is past min(160, 120) = 120, so it has no pixel.
  const int shownWidth = std::min(scaledLength(r->width(), m_scale), width());
  const int shownHeight = std::min(scaledLength(r->height(), m_scale), height());
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= shownWidth || pos.y() >= shownHeight)
    return std::nullopt;
  return QPoint(viewer::pixelAt(pos.x(), m_scale, r->width()),
                viewer::pixelAt(pos.y(), m_scale, r->height()));
}

void ImageView::paintEvent(QPaintEvent* event) {
  const PaintTiming timing(*this);
  const Raster* raster = shownRaster();
  if (!raster || raster->empty()) return;
  // Only the dirty part lying over the scaled raster is drawn; the rest of the widget is left
  // unpainted.
  const QRect area = event->rect() & QRect(0, 0, scaledLength(raster->width(), m_scale),
                                           scaledLength(raster->height(), m_scale));
  if (area.isEmpty()) return;

  // The source to sample with nearest neighbour: the raster itself from 1:1 up, else the
  // reduced copy that still has at least one pixel per device pixel.
  const std::uint32_t* pixels = raster->data();
  int sourceWidth = raster->width(), sourceHeight = raster->height();
  double sourceScale = m_scale;
  // The first draw below 1:1 starts the build, and until it finishes the full raster is sampled.
  if (m_scale < 1 && !m_pyramid) startPyramid(*raster);
  if (m_scale < 1 && m_pyramid) {
    if (const int l = m_pyramid->levelFor(m_scale); l > 0) {
      const PyramidLevel& level = m_pyramid->level(l);
      pixels = level.pixels.data();
      sourceWidth = level.width;
      sourceHeight = level.height;
      // Each level halves the raster, so scale is measured against level l as m_scale times 2^l:
      // scale 0.25 on level 2 gives 1, one level pixel per device pixel.
      sourceScale = m_scale * std::exp2(l);
    }
  }

  // Column indices are the same for every row, so they are worked out once per paint.
  std::vector<int> columns(static_cast<std::size_t>(area.width()));
  for (int i = 0; i < area.width(); ++i)
    columns[static_cast<std::size_t>(i)] =
        viewer::pixelAt(area.left() + i, sourceScale, sourceWidth);
  // RGB32 pixels are 0xFFRRGGBB QRgb values, which is what the scan lines are filled with.
  QImage image(area.size(), QImage::Format_RGB32);
  for (int i = 0; i < area.height(); ++i) {
    const int y = viewer::pixelAt(area.top() + i, sourceScale, sourceHeight);
    const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * sourceWidth;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(i));
    if (m_lookups) {
      // Each channel byte indexes its own table: raster pixel (5, 3, 7) becomes red r[5], green
      // g[3] and blue b[7].
      const auto& [r, g, b] = *m_lookups;
      for (int x = 0; x < area.width(); ++x) {
        const std::uint32_t c = in[columns[static_cast<std::size_t>(x)]];
        out[x] = qRgb(r[c & 0xFF], g[(c >> 8) & 0xFF], b[(c >> 16) & 0xFF]);
      }
    } else {
      for (int x = 0; x < area.width(); ++x)
        out[x] = rgbOf(in[columns[static_cast<std::size_t>(x)]]);
    }
  }
  QPainter painter(this);
  painter.drawImage(area.topLeft(), image);
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Other buttons go to the base class and do not emit.
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  event->accept();
  emit doubleClicked();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  QScrollArea* box = scrollBox();
  const bool pan =
      event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && m_spaceHeld);
  if (!pan || !box) return QWidget::mousePressEvent(event);
  m_panning = true;
  // Global positions are stored because the view moves under the cursor while panning, so its
  // local coordinates would shift.
  m_panStart = event->globalPosition().toPoint();
  m_scrollAtPanStart = scrollOf(box);
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (m_panning) {
    if (QScrollArea* box = scrollBox()) {
      // The scroll moves against the drag: a press at 150, 100 released at 110, 60 moves by (-40,
      // -40) and takes a scroll of 100 to 140. The scroll bars clamp to their range.
      const QPoint moved = event->globalPosition().toPoint() - m_panStart;
      box->horizontalScrollBar()->setValue(m_scrollAtPanStart.x() - moved.x());
      box->verticalScrollBar()->setValue(m_scrollAtPanStart.y() - moved.y());
    }
    event->accept();
    return;
  }
  // Every move off the raster emits hoverLeft, including moves over the part of the control past
  // the raster.
  if (const auto pixel = pixelAt(event->position().toPoint()))
    emit pixelHovered(pixel->x(), pixel->y());
  else
    emit hoverLeft();
  QWidget::mouseMoveEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  // Panning ends only once neither middle nor left is still held, and the open hand comes back if
  // space is still down.
  if (m_panning && !(event->buttons() & (Qt::MiddleButton | Qt::LeftButton))) {
    m_panning = false;
    if (m_spaceHeld)
      setCursor(Qt::OpenHandCursor);
    else
      unsetCursor();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event) {
  // Ignoring the event passes it up to the scroll box.
  if (!(event->modifiers() & Qt::ControlModifier)) {
    event->ignore();  // the scroll box scrolls
    return;
  }
  // Fine-grained wheels add up until a whole notch is reached. Division truncates toward zero, so
  // -180 gives one step out and keeps -60 for the next event.
  m_wheelRest += event->angleDelta().y();
  const int steps = m_wheelRest / kWheelStep;
  m_wheelRest -= steps * kWheelStep;
  if (steps != 0) {
    const QPoint at = event->position().toPoint();
    QScrollArea* box = scrollBox();
    // The anchor is taken into viewport coordinates, where scrollAfterZoom works.
    zoom(steps, box ? mapTo(box->viewport(), at) : at);
  }
  event->accept();
}

void ImageView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoom(1, boxCentre());
      break;
    case Qt::Key_Minus:
      zoom(-1, boxCentre());
      break;
    case Qt::Key_0:
      fitToBox();
      break;
    case Qt::Key_1:
      showActualSize();
      break;
    case Qt::Key_Space:
      // Auto-repeat presses of a held key are ignored.
      if (!event->isAutoRepeat()) {
        m_spaceHeld = true;
        if (!m_panning) setCursor(Qt::OpenHandCursor);
      }
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void ImageView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    m_spaceHeld = false;
    if (!m_panning) unsetCursor();
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void ImageView::leaveEvent(QEvent* event) {
  emit hoverLeft();
  QWidget::leaveEvent(event);
}

void ViewLink::add(ImageView* view) {
  // A null view, or one already in this link, is ignored.
  if (!view || view->m_link == this) return;
  // The snapshot is taken before adding, so the box check below looks only at the earlier views.
  const std::vector<ImageView*> present = views();
  m_views.emplace_back(view);
  view->m_link = this;
  QScrollArea* box = view->scrollBox();
  // One connection per box, alive as long as the link and the box are.
  if (box && std::none_of(present.begin(), present.end(),
                          [box](ImageView* v) { return v->scrollBox() == box; })) {
    // The connections use the link as context, so they end when the link does; alignment always
    // measures from the box that scrolled.
    const auto follow = [this, box] { alignFrom(box); };
    connect(box->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
  }
  // A later view takes the first view's scale and refits its box quietly, then every box is
  // aligned from the first view's box.
  if (!present.empty()) {
    ImageView* first = present.front();
    m_aligning = true;
    view->applyScale(first->scale());
    if (QScrollArea* box = view->scrollBox()) fitContent(box);
    m_aligning = false;
    alignFrom(first->scrollBox());
  }
}

// The first living view in that box, in the order added; alignFrom measures the box's scroll
// against it.
ImageView* ViewLink::firstIn(const QScrollArea* box) const {
  for (ImageView* v : views())
    if (v->scrollBox() == box) return v;
  return nullptr;
}

void ViewLink::alignFrom(QScrollArea* box) {
  ImageView* source = box ? firstIn(box) : nullptr;
  // Scrolling the other boxes fires their valueChanged, which calls back in here and stops at this
  // guard.
  if (m_aligning || !source) return;
  m_aligning = true;
  // The image place at the box's top-left corner, in page pixels from the first view's corner;
  // every other box puts its first view's same place there.
  const QPointF place =
      QPointF(scrollOf(box)) / source->m_scale - QPointF(source->m_control.topLeft());
  std::set<QScrollArea*> done{box};
  for (ImageView* v : views()) {
    QScrollArea* other = v->scrollBox();
    // The set skips the source box and scrolls each other box once, even when it holds several
    // views.
    if (!other || !done.insert(other).second) continue;
    const QPointF to = (place + QPointF(v->m_control.topLeft())) * v->m_scale;
    scrollTo(other,
             QPoint(static_cast<int>(std::lround(to.x())), static_cast<int>(std::lround(to.y()))));
  }
  m_aligning = false;
}

std::vector<ImageView*> ViewLink::views() const {
  std::vector<ImageView*> out;
  // QPointer turns null when a view is destroyed, so destroyed views drop out of the result.
  for (const QPointer<ImageView>& v : m_views)
    if (v) out.push_back(v.data());
  return out;
}

}  // namespace vandrel::viewer
