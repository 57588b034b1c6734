/*
 * Finds the program's embedded resources by kind and name and turns their bytes into texts,
 * images, icons and cursors. Each loader builds its path through resourcePath, which registers the
 * statically linked resource set on first use, then reads the whole file through resourceData. A
 * missing or unreadable resource gives empty bytes, which each loader turns into its own empty
 * result: an empty text, a null image or icon, or the arrow cursor.
 */
#include "shell/shell_resources.h"

#include <QBitmap>
#include <QFile>
#include <QPixmap>
#include <cstdint>
#include <exception>
#include <span>

#include "core/bmp.h"
#include "platform/image_widget.h"

static void registerShellResources() { Q_INIT_RESOURCE(shell); }

namespace vandrel::shell {
namespace {

// A resource that cannot be opened gives empty bytes rather than an error, so callers only need to
// test for emptiness.
QByteArray resourceData(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

QString resourcePath(const QString& kind, const QString& name) {
  // The library is linked statically: its resources must be registered by hand once.
  static const bool registered = (registerShellResources(), true);
  (void)registered;
  // Example: kind "icon" and name "1" give ":/icon/1".
  return QStringLiteral(":/") + kind + QLatin1Char('/') + name;
}

QByteArray LoadResText(const QString& name) {
  if (name.isEmpty()) return {};
  QByteArray bytes = resourceData(resourcePath(QStringLiteral("rcdata"), name));
  // Example: the bytes "ab", zero, "cd" come back as "ab"; with no zero byte, all bytes are kept.
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return bytes;
}

QImage loadBitmapResource(int id) {
  const QByteArray bytes =
      resourceData(resourcePath(QStringLiteral("bitmap"), QString::number(id)));
  if (bytes.isEmpty()) return {};
  try {
    return platform::rasterToImage(
        decodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()))));
  } catch (const std::exception&) {
    return {};
  }
}

QIcon loadIconResource(int id) {
  const QImage img = QImage::fromData(
      resourceData(resourcePath(QStringLiteral("icon"), QString::number(id))), "ICO");
  if (img.isNull()) return {};
  return QIcon(QPixmap::fromImage(img));
}

QCursor loadCursorResource(const QString& name) {
  const QByteArray bytes = resourceData(resourcePath(QStringLiteral("cursor"), name));
  const QImage img = QImage::fromData(bytes, "CUR");
  // 22 bytes are the 6-byte file header plus one 16-byte directory entry, the least the hot-spot
  // reads below need.
  if (img.isNull() || bytes.size() < 22) return QCursor(Qt::ArrowCursor);
  // The directory entry of a cursor file keeps the hot spot where an icon has its planes and
  // bit count.
  const auto u16 = [&](int at) {
    return static_cast<int>(static_cast<std::uint8_t>(bytes[at]) |
                            static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  };
  // The first directory entry starts at byte 6, and its hot spot sits 4 and 6 bytes into it, hence
  // offsets 10 and 12; both are clamped so the hot spot stays inside the picture.
  const int hotX = std::min(u16(10), img.width() - 1), hotY = std::min(u16(12), img.height() - 1);
  return QCursor(QPixmap::fromImage(img), hotX, hotY);
}

}  // namespace vandrel::shell
