/*
 * Draws the class map's looks off the interface thread and shows only the newest one. redraw()
 * cancels and waits for the previous look job, numbers the request, and starts a job whose result
 * is posted back and dropped unless its number is still the latest. The distinct palette is made
 * by a second job, once per setClasses, tagged with a count of those calls; its completion
 * triggers a redraw.
 */
#include "mainwin/class_map_style.h"

#include <QMetaObject>
#include <algorithm>

#include "products/class_colors.h"
#include "viewer/image_view.h"

namespace vandrel {

Raster classLook(std::span<const std::int32_t> classMap, int width, int height,
                 std::span<const TColor> palette, const std::vector<bool>& selected,
                 const std::function<void()>& check) {
  // Rows the class map is too short for stay black.
  Raster look(width, height, clBlack);
  const auto colourOf = [&](std::int32_t c) -> std::uint32_t {
    if (palette.empty()) return static_cast<std::uint32_t>(classColor(c));
    const auto k = static_cast<std::size_t>(c);
    return static_cast<std::uint32_t>(k < palette.size() ? palette[k] : clBlack);
  };
  // Each of the three low bytes is moved three quarters of the way to 255, e.g. 0 becomes (0 +
  // 765) / 4 = 191 and 255 stays 255; the top byte of the result is 0.
  const auto wash = [](std::uint32_t v) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= (((v >> shift & 0xFF) + 3 * 255) / 4) << shift;
    return out;
  };
  const std::size_t w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    if (check) check();
    const std::size_t first = static_cast<std::size_t>(y) * w;
    if (first + w > classMap.size()) break;
    std::uint32_t* out = look.row(y);
    const std::int32_t* in = classMap.data() + first;
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t c = in[x];
      const std::uint32_t colour = colourOf(c);
      const bool marked =
          selected.empty() || (c >= 0 && static_cast<std::size_t>(c) < selected.size() &&
                               selected[static_cast<std::size_t>(c)]);
      out[x] = marked ? colour : wash(colour);
    }
  }
  return look;
}

ClassMapStyle::ClassMapStyle(viewer::ImageView* view, QObject* parent)
    : QObject(parent), m_view(view) {}

// The palette job checks no token, so it can only be waited out.
ClassMapStyle::~ClassMapStyle() {
  m_job.cancel();
  m_job.wait();
  m_paletteJob.wait();
}

void ClassMapStyle::setClasses(std::shared_ptr<const Classification> classes,
                               std::shared_ptr<const ClassTable> table, int width, int height) {
  m_classes = std::move(classes);
  m_table = std::move(table);
  m_width = width;
  m_height = height;
  m_palette.reset();
  // A palette job still running for the old classes sees a different number when it ends and its
  // colours are dropped.
  ++m_classesGeneration;
  m_selected.reset();
  m_selectedOrder.reset();
  redraw();
}

void ClassMapStyle::setDistinct(bool distinct) {
  if (distinct == m_distinct) return;
  m_distinct = distinct;
  redraw();
}

void ClassMapStyle::setSelection(RowRanges rows, RowOrder order) {
  // An empty selection is stored as null, so redraw() treats it as no selection.
  m_selected = rows.empty() ? nullptr : std::make_shared<const RowRanges>(std::move(rows));
  m_selectedOrder = m_selected ? std::move(order) : nullptr;
  redraw();
}

void ClassMapStyle::makePalette() {
  // Only one palette job at a time; its completion calls redraw(), which starts the palette of
  // newer classes when they still lack one.
  if (m_palette || !m_table || m_paletteJob.running()) return;
  const unsigned generation = m_classesGeneration;
  auto table = m_table;
  auto result = std::make_shared<std::vector<TColor>>();
  m_paletteJob.start(
      [table, result](const jobs::CancelToken&, jobs::Progress&) {
        *result = distinctPalette(*table);
      },
      [this, result, generation](jobs::JobState end) {
        // Back on the interface thread, as the looks are (see redraw()).
        QMetaObject::invokeMethod(
            this,
            [this, result, generation, end] {
              if (end == jobs::JobState::Done && generation == m_classesGeneration) {
                m_palette = result;
                emit paletteMade();
              }
              // Classes replaced meanwhile still want theirs when they are shown distinct.
              redraw();
            },
            Qt::QueuedConnection);
      });
}

void ClassMapStyle::redraw() {
  // Keeps at most one look job; the wait lasts until that job's next token check.
  m_job.cancel();
  m_job.wait();
  const unsigned generation = ++m_generation;
  // Neither look asked for: the view's own picture is shown, and the request is settled at once.
  if (!m_classes || (!m_distinct && !m_selected)) {
    m_view->setShownRaster(std::nullopt);
    m_shownGeneration = generation;
    emit lookShown();
    return;
  }
  if (m_distinct && !m_palette) {
    // Drawn once the colours are made; the view keeps its look meanwhile.
    makePalette();
    return;
  }
  // The task holds its own references, so a new classification cannot free what it reads.
  auto result = std::make_shared<Raster>();
  auto classes = m_classes;
  auto palette = m_distinct ? m_palette : nullptr;
  auto ranges = m_selected;
  auto order = m_selectedOrder;
  // Class numbers run 0 ... count, hence count + 1 flags below.
  const std::size_t count = static_cast<std::size_t>(std::max(0, m_classes->count));
  const int width = m_width, height = m_height;
  m_job.start(
      [=](const jobs::CancelToken& token, jobs::Progress&) {
        std::vector<bool> selected;
        if (ranges) {
          // The selected rows' classes; rows past the table (a stale range) are skipped.
          selected.assign(count + 1, false);
          std::size_t visited = 0;
          for (const auto& [first, last] : *ranges)
            for (int row = std::max(first, 0); row <= last; ++row) {
              // Checked every 65536 rows, so a huge range can still be cancelled.
              if (++visited % 65536 == 0) token.check();
              const auto r = static_cast<std::size_t>(row);
              if (r >= count || (order && r >= order->size())) break;
              // Without an order, table row r holds class r + 1: row 0 is class 1.
              const auto c = static_cast<std::size_t>(order ? (*order)[r] : row + 1);
              if (c < selected.size()) selected[c] = true;
            }
        }
        *result = classLook(classes->ClassMap, width, height,
                            palette ? std::span<const TColor>(*palette) : std::span<const TColor>(),
                            selected, [&token] { token.check(); });
      },
      [this, result, generation](jobs::JobState end) {
        // A cancelled or failed look is not shown; the redraw that cancelled it has its own job.
        if (end != jobs::JobState::Done) return;
        // Back on the interface thread; the destructor waits for the job, so this object is
        // there while the call is posted, and Qt drops it if the object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
              // A newer redraw asked for another look meanwhile.
              if (generation != m_generation) return;
              m_view->setShownRaster(std::move(*result));
              m_shownGeneration = generation;
              emit lookShown();
            },
            Qt::QueuedConnection);
      });
}

}  // namespace vandrel
