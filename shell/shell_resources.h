#pragma once
// The program's resources in the Qt resource system:
//   ":/rcdata/<name>"        raw texts (myabout, mycont, mylic, myhelp, myCR)
//   ":/dialog/DIALOG"        the text dialog's template
//   ":/bitmap/1"             the splash picture, a 240 x 151 16-colour RLE4 BMP
//   ":/icon/1"               the application icon, 32 x 32, 16 colours
//   ":/cursor/HandCursor"    the hyperlink's hand cursor, 32 x 32 monochrome
#include <QByteArray>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace vandrel::shell {

// ":/<kind>/<name>", with the resources registered first.
QString resourcePath(const QString& kind, const QString& name);

// The raw-data resource `name` (":/rcdata/<name>"): its bytes up to, not including, the first
// zero byte; empty when there is no such resource. Never fails visibly.
QByteArray LoadResText(const QString& name);

// Bitmap resource `id` decoded by the program's BMP reader; a null image when it is missing
// or not a valid BMP.
QImage loadBitmapResource(int id);

// Icon resource `id`; a null icon when missing.
QIcon loadIconResource(int id);

// Cursor resource `name` with the hot spot the file stores; the arrow cursor when missing.
QCursor loadCursorResource(const QString& name);

}  // namespace vandrel::shell
