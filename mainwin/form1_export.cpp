// Saving the result images as BMP files under a name chosen in the save dialog.
#include <QFileInfo>

#include "core/bmp.h"
#include "core/map_files.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "products/pipeline.h"
#include "viewer/image_view.h"

namespace vandrel {

using detail::toLocal;

// Gives false when the path does not exist yet, or when the confirmation gets any answer other
// than No. Only an explicit No logs that nothing was saved and returns true, so the caller stops.
bool TForm1::overwriteRefused(const QString& path) {
  if (!QFileInfo::exists(path) ||
      platform::dialogs().confirm(QStringLiteral("The file already exists!\r\nOverwrite?")) !=
          platform::Answer::No)
    return false;
  debugview(QStringLiteral("Error: Nothing saved. (0)"));
  return true;
}

// A cancelled dialog returns an empty path and ends the save silently. Map files are written only
// when the bitmap has exactly the grid's width and height, so an image of any other size gets the
// BMP alone.
void TForm1::saveImage(viewer::ImageView* image, const char* defaultName, const BandGrid& grid) {
  SaveDialog1.FileName = QString::fromLatin1(defaultName);
  const QString path = platform::dialogs().saveFile(this, SaveDialog1.Title, SaveDialog1.Filter,
                                                    SaveDialog1.DefaultExt, SaveDialog1.FileName);
  if (path.isEmpty()) return;
  if (overwriteRefused(path)) return;
  const Raster& bitmap = image->bitmap();
  writeBmp(bitmap, toLocal(path));
  // Whether the file is present after writing decides if success is reported. When it is absent,
  // nothing is logged.
  if (!QFileInfo::exists(path)) return;
  debugview(QStringLiteral("Success: ") + path + QStringLiteral(" saved."));
  // The image's place on the map beside it, as the batch tool writes it.
  if (bitmap.width() == grid.width && bitmap.height() == grid.height)
    for (const std::string& file : writeMapFiles(toLocal(path), grid))
      debugview(QStringLiteral("Success: ") + detail::fromLocal(file) + QStringLiteral(" saved."));
}

// Uses the grid of the first loaded scene layer. With no scene loaded it returns a
// default-constructed grid, which then decides whether the composite gets map files.
BandGrid TForm1::sceneGrid() const {
  return m_sceneDetails->empty() ? BandGrid() : m_sceneDetails->front().header.grid;
}

// The three class images use the class results' grid, while the composite below uses the scene's
// grid.
void TForm1::Image1DblClick() {
  saveImage(Image1, resultFileName(ClassImage::ClassMap), m_classResults.grid);
}
void TForm1::Image2DblClick() {
  saveImage(Image2, resultFileName(ClassImage::OrOverlay), m_classResults.grid);
}
void TForm1::Image3DblClick() {
  saveImage(Image3, resultFileName(ClassImage::AndOverlay), m_classResults.grid);
}
void TForm1::Image4DblClick() { saveImage(Image4, kCompositeFileName, sceneGrid()); }

}  // namespace vandrel
