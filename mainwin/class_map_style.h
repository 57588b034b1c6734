#pragma once
// The class map's other looks on its view: the distinct colours in place of the class
// numbers, and selected classes highlighted with every other pixel washed out toward white.
// The view's picture (what is saved from it) keeps the class numbers; the look is a raster
// shown in its place, drawn on a worker, the latest request replacing any still drawn.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/color.h"
#include "core/raster.h"
#include "jobs/job.h"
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
  // `view` shows the class map; not owned, must outlive this.
  explicit ClassMapStyle(viewer::ImageView* view, QObject* parent = nullptr);
  ~ClassMapStyle() override;

  // The classification the view's picture was drawn from (width x height pixels) and the
  // distinct colours of its classes; shows the picture as it is until a look is asked for.
  void setClasses(std::shared_ptr<const Classification> classes, int width, int height,
                  std::vector<TColor> palette);
  // Distinct colours (true) or class numbers.
  void setDistinct(bool distinct);
  // Classes to highlight, indexed by class number; empty for none.
  void setSelection(std::vector<bool> selected);
  // True once the view shows the look last asked for.
  bool settled() const { return m_shownGeneration == m_generation; }

 signals:
  void lookShown();

 private:
  void redraw();

  viewer::ImageView* m_view;
  std::shared_ptr<const Classification> m_classes;
  int m_width = 0, m_height = 0;
  std::shared_ptr<const std::vector<TColor>> m_palette;
  bool m_distinct = false;
  std::shared_ptr<const std::vector<bool>> m_selected;
  unsigned m_generation = 0, m_shownGeneration = 0;
  jobs::Job m_job;
};

}  // namespace vandrel
