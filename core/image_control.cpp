/*
 * Creates an image control's raster on first request and replaces it, assigning into the held
 * raster or emplacing one when the picture is empty.
 */
#include "core/image_control.h"

#include <algorithm>

namespace vandrel {

Canvas ImagePicture::canvas() {
  // Negative control sizes are clamped to 0, so a control sized -5 x 20 gets a 0 x 20 white
  // raster.
  if (!m_picture) m_picture.emplace(std::max(m_width, 0), std::max(m_height, 0), clWhite);
  return m_picture->canvas();
}

Raster& ImagePicture::bitmap() {
  if (!m_picture) m_picture.emplace();
  return *m_picture;
}

Raster& ImagePicture::newRaster(int width, int height) {
  // Built first, so a refused size leaves the old picture in place.
  Raster fresh(width, height, clWhite);
  if (m_picture)
    *m_picture = std::move(fresh);
  else
    m_picture.emplace(std::move(fresh));
  return *m_picture;
}

Raster& ImagePicture::setRaster(Raster raster) {
  if (m_picture)
    *m_picture = std::move(raster);
  else
    m_picture.emplace(std::move(raster));
  return *m_picture;
}

}  // namespace vandrel
