#pragma once
// The program's file dialogs: Qt's own (non-native) file dialog, so that they look and behave
// the same on every desktop, the open dialog with a picture preview pane beside the file list.
#include <QFileDialog>
#include <QStringList>

class QLabel;

namespace vandrel::platform {

// "desc|patterns|desc|patterns..." (patterns separated by ';') as Qt name filters. The
// descriptions are kept as they stand; the patterns go into the trailing parentheses Qt reads
// them from, which the dialog hides.
QStringList nameFiltersOf(const QString& filter);

class PreviewFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  PreviewFileDialog(QWidget* owner, const QString& filter);

  // The preview of `path`, at most kPreviewSize on each side; a null pixmap when the file is
  // no picture this program or Qt can read.
  static QPixmap previewOf(const QString& path);
  static constexpr int kPreviewSize = 160;

  // The chosen file's path once the dialog was accepted: the selected file, or the name
  // typed into the name field as it stands, double quotes and all.
  QString chosenFile() const;

 public slots:
  // Qt's dialog reads a typed text with double quotes as a list of quoted names; here one
  // file is chosen, and file names may hold double quotes, so such a text is one name.
  void accept() override;

 private:
  void showPreview(const QString& path);
  QLabel* m_preview;
  QString m_typedFile;
};

}  // namespace vandrel::platform
