#pragma once
// The picture rules of an image control, independent of any widget toolkit.
//  1. The first time a drawing surface is asked of a control whose picture is empty, a new
//     white raster of the control's current size becomes the picture.
//  2. Once the picture holds a raster, later requests return its canvas unchanged, whatever
//     the control's size has become.
//  3. Asking an empty control for its bitmap puts an empty (0 x 0) raster into the picture;
//     drawing on it afterwards changes no pixel.
//  4. newRaster() replaces the picture with a white raster of the stated size.
#include <optional>

#include "core/raster.h"

namespace vandrel {

class ImagePicture {
 public:
  ImagePicture(int width = 105, int height = 105) : m_width(width), m_height(height) {}

  int width() const { return m_width; }
  int height() const { return m_height; }
  void setWidth(int w) { m_width = w; }
  void setHeight(int h) { m_height = h; }
  void setSize(int w, int h) { m_width = w, m_height = h; }

  bool hasPicture() const { return m_picture.has_value(); }
  // The raster shown, or nullptr while the picture is empty.
  const Raster* picture() const { return m_picture ? &*m_picture : nullptr; }

  Canvas canvas();                           // rules 1 and 2
  Raster& bitmap();                          // rule 3 (and 2)
  Raster& newRaster(int width, int height);  // rule 4
  // Rule 4 with a raster drawn elsewhere: `raster` becomes the picture.
  Raster& setRaster(Raster raster);

 private:
  int m_width, m_height;
  std::optional<Raster> m_picture;
};

}  // namespace vandrel
