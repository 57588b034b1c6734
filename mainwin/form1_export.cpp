// Saving the result images as BMP files under a name chosen in the save dialog.
#include <QFileInfo>

#include "core/bmp.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "platform/image_widget.h"
#include "products/pipeline.h"

namespace vandrel {

using detail::toLocal;

void TForm1::saveImage(platform::ImageWidget* image, const char* defaultName) {
  SaveDialog1.FileName = QString::fromLatin1(defaultName);
  const QString path = platform::dialogs().saveFile(this, SaveDialog1.Title, SaveDialog1.Filter,
                                                    SaveDialog1.DefaultExt, SaveDialog1.FileName);
  if (path.isEmpty()) return;
  if (QFileInfo::exists(path) &&
      platform::dialogs().confirm(QStringLiteral("The file already exists!\r\nOverwrite?")) ==
          platform::Answer::No) {
    debugview(QStringLiteral("Error: Nothing saved. (0)"));
    return;
  }
  writeBmp(image->bitmap(), toLocal(path));
  if (QFileInfo::exists(path))
    debugview(QStringLiteral("Success: ") + path + QStringLiteral(" saved."));
}

void TForm1::Image1DblClick() { saveImage(Image1, resultFileName(ClassImage::ClassMap)); }
void TForm1::Image2DblClick() { saveImage(Image2, resultFileName(ClassImage::OrOverlay)); }
void TForm1::Image3DblClick() { saveImage(Image3, resultFileName(ClassImage::AndOverlay)); }
void TForm1::Image4DblClick() { saveImage(Image4, kCompositeFileName); }

}  // namespace vandrel
