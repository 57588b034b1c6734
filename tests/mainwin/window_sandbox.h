#pragma once
// What every test of the main window runs in: a scratch folder as the current folder, a
// settings store of its own inside it, every dialog answered by a script, the core's dialogs on
// the platform layer and no layers loaded. Helpers the window tests share come with it.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "core/bmp.h"
#include "core/layers.h"
#include "core/raster.h"
#include "mainwin/form1.h"
#include "platform/events.h"
#include "platform/scripted_dialogs.h"

namespace vandrel::test {

class WindowSandbox {
 public:
  // In a test's init().
  void enter() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    qputenv("VANDREL_REGISTRY", QFile::encodeName(path(QStringLiteral("reg"))));
    script = std::make_unique<platform::ScriptedDialogs>();
    platform::installCoreUi();
    LoadedLayers = LS_layers8();
  }

  // In a test's cleanup(), once the window is gone: fails when a dialog came that the script
  // did not expect; gives back the previous folder and removes the scratch one.
  void leave() {
    if (script)
      QVERIFY2(script->unexpected().isEmpty(), qPrintable(script->unexpected().join(", ")));
    script.reset();
    QDir::setCurrent(m_previousFolder);
    m_dir.reset();
  }

  QString folder() const { return m_dir->path(); }
  QString path(const QString& name) const { return m_dir->filePath(name); }

  std::unique_ptr<platform::ScriptedDialogs> script;

 private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QString m_previousFolder;
};

// The window's log, line by line, without the time stamps.
inline QStringList logMessages(const TForm1& form) {
  QStringList result;
  for (const QString& line : form.logLines()) result << line.section(QStringLiteral(" - "), 1);
  return result;
}

// Writes a band file at `path`: a grey 24-bit BMP whose pixel (x, y) has the band byte
// value(x, y).
inline void writeGreyBand(const QString& path, int w, int h,
                          const std::function<int(int, int)>& value) {
  Raster raster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = value(x, y);
      raster.setPixel(x, y, RGB(v, v, v));
    }
  writeBmp(raster, QFile::encodeName(path).toStdString());
}

}  // namespace vandrel::test
