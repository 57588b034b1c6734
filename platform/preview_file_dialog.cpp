/*
 * Builds the open-picture dialog. nameFiltersOf() turns the pipe-separated filter into Qt name
 * filters. PreviewFileDialog puts a label into the grid layout of Qt's own dialog and refreshes it
 * through showPreview() and previewOf() whenever the current file changes. accept() treats a typed
 * name containing double quotes as one path and stores it in m_typedFile, which chosenFile()
 * prefers over the selection.
 */
#include "platform/preview_file_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <algorithm>

#include "core/bmp.h"
#include "platform/image_widget.h"

namespace vandrel::platform {

QStringList nameFiltersOf(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  // "Bitmaps|*.bmp;*.dib|All|*.*" gives "Bitmaps (*.bmp *.dib)" and "All (*.*)". A final
  // description with no patterns after it is dropped, and an empty filter gives no filters.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << parts[i] + QStringLiteral(" (") + patterns + u')';
  }
  return filters;
}

PreviewFileDialog::PreviewFileDialog(QWidget* owner, const QString& filter)
    : QFileDialog(owner), m_preview(new QLabel(this)) {
  // The layout() lookup below and the name-field lookup in accept() need Qt's widget-based dialog.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::HideNameFilterDetails, true);
  // A typed name is taken whether or not the file exists: the caller's trial load is what
  // reports a name that is no readable bitmap.
  setFileMode(QFileDialog::AnyFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setDirectory(QDir::currentPath());
  const QStringList filters = nameFiltersOf(filter);
  setNameFilters(filters);
  if (!filters.isEmpty()) selectNameFilter(filters.first());

  // The extra 8 pixels leave room for the panel frame around a 160-pixel preview.
  m_preview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
  m_preview->setAlignment(Qt::AlignCenter);
  m_preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(m_preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
  connect(this, &QFileDialog::currentChanged, this, &PreviewFileDialog::showPreview);
  // Room for the file list's columns beside the preview.
  resize(std::max(width(), 820), std::max(height(), 460));
}

QPixmap PreviewFileDialog::previewOf(const QString& path) {
  const QFileInfo info(path);
  // Previews are for browsing: a file too big to read in a moment is not previewed.
  constexpr qint64 kMaxPreviewBytes = 64 << 20;
  if (!info.isFile() || info.size() > kMaxPreviewBytes) return {};
  QImage image;
  // ".bmp" files go through the program's own reader. A read error means no preview. Other files
  // go to QImageReader, which returns a null image when it cannot read them.
  if (info.suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
    try {
      image = rasterToImage(readBmp(QFile::encodeName(path).toStdString()));
    } catch (const std::exception&) {
      return {};
    }
  } else {
    QImageReader reader(path);
    image = reader.read();
  }
  if (image.isNull()) return {};
  // Only larger images are scaled down: 640x320 becomes 160x80. Smaller images are never enlarged.
  if (image.width() > kPreviewSize || image.height() > kPreviewSize)
    image = image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return QPixmap::fromImage(image);
}

QString PreviewFileDialog::chosenFile() const {
  // Only the quoted-name branch of accept() sets this, and each accept() clears it first.
  if (!m_typedFile.isEmpty()) return m_typedFile;
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void PreviewFileDialog::accept() {
  m_typedFile.clear();
  const auto* nameField = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed = nameField ? nameField->text() : QString();
  if (!typed.contains(u'"')) {
    QFileDialog::accept();
    return;
  }
  const QString path = directory().absoluteFilePath(typed);
  // A quoted name that names a folder opens that folder, the same way an ordinary folder name
  // does.
  if (QFileInfo(path).isDir()) {
    setDirectory(path);
    return;
  }
  m_typedFile = path;
  // QDialog::accept() closes the dialog as Accepted without QFileDialog's own parsing of the name.
  QDialog::accept();
}

void PreviewFileDialog::showPreview(const QString& path) {
  const QPixmap pixmap = previewOf(path);
  if (pixmap.isNull()) {
    m_preview->clear();
    // "(no preview)" appears only for an existing file. A folder or an empty selection leaves the
    // pane blank.
    m_preview->setText(QFileInfo(path).isFile() ? tr("(no preview)") : QString());
  } else {
    m_preview->setPixmap(pixmap);
  }
}

}  // namespace vandrel::platform
