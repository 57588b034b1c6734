#pragma once
// The class map's other looks on its view: the distinct colours in place of the class
// numbers, and selected classes highlighted with every other pixel washed out toward white.
// The view's picture (what is saved from it) keeps the class numbers; the look is a raster
// shown in its place, drawn on a worker, the latest request replacing any still drawn. Nothing
// here walks the pixels or the classes on the interface thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/raster.h"
#include "jobs/job.h"
#include "products/class_table.h"
#include "products/products.h"

namespace vandrel {

namespace viewer {
class ImageView;
}

// The look of a class map: pixel of class c takes palette[c] (class numbers past the palette
// black), or its class-number colour when `palette` is empty; where `selected` is not empty,
// the pixels of classes it does not mark (class 0 included) are washed out: each channel v
// becomes (v + 3 x 255) / 4. `check` is called once per row.
Raster classLook(std::span<const std::int32_t> classMap, int width, int height,
                 std::span<const TColor> palette, const std::vector<bool>& selected,
                 const std::function<void()>& check = {});

class ClassMapStyle final : public QObject {
  Q_OBJECT
 public:
  // Row -> class of the class table when a selection was made; null for class order.
  using RowOrder = std::shared_ptr<const std::vector<std::int32_t>>;
  // Rows of the class table, first and last of each range.
  using RowRanges = std::vector<std::pair<int, int>>;

  // `view` shows the class map; not owned, must outlive this.
  explicit ClassMapStyle(viewer::ImageView* view, QObject* parent = nullptr);
  // Waits for the work still running (a palette takes seconds on a full scene).
  ~ClassMapStyle() override;

  // The classification the view's picture was drawn from (width x height pixels) and its
  // table; shows the picture as it is until a look is asked for. The distinct colours are
  // made from the table when they are first asked for, on a worker.
  void setClasses(std::shared_ptr<const Classification> classes,
                  std::shared_ptr<const ClassTable> table, int width, int height);
  // Distinct colours (true) or class numbers.
  void setDistinct(bool distinct);
  // Classes to highlight: those of the table's rows in `rows` when the table showed its rows
  // in `order`; no ranges for none. The classes are looked up on the worker.
  void setSelection(RowRanges rows, RowOrder order);
  // The distinct colours of the classes (one per class 0 ... count), or null while they are
  // not made.
  const std::shared_ptr<const std::vector<TColor>>& palette() const { return m_palette; }
  // True once the view shows the look last asked for.
  bool settled() const { return m_shownGeneration == m_generation; }

 signals:
  void lookShown();
  // The distinct colours of the current classes are made: palette() holds them.
  void paletteMade();

 private:
  void redraw();
  // Starts the palette of the current classes, unless it is made or being made.
  void makePalette();

  viewer::ImageView* m_view;
  std::shared_ptr<const Classification> m_classes;
  std::shared_ptr<const ClassTable> m_table;
  int m_width = 0, m_height = 0;
  std::shared_ptr<const std::vector<TColor>> m_palette;
  bool m_distinct = false;
  std::shared_ptr<const RowRanges> m_selected;
  RowOrder m_selectedOrder;
  unsigned m_generation = 0, m_shownGeneration = 0;
  // A count of setClasses calls: the palette job's result is kept only for its own classes.
  unsigned m_classesGeneration = 0;
  jobs::Job m_job;
  jobs::Job m_paletteJob;
};

}  // namespace vandrel
