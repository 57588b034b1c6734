// The band list: adding and deleting entries, and keeping the list in the settings store
// between runs.
#include <QListWidget>

#include "core/bmp.h"
#include "core/layers.h"
#include "mainwin/aregistry.h"
#include "mainwin/comma_text.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "products/scene_load.h"

namespace vandrel {

using detail::fromLocal;
using detail::toLocal;

namespace {

const QString kRegistryKey = QStringLiteral("\\Software\\Morvaine");
const QString kRegistryValue = QStringLiteral("Vandrel.BMPs");

}  // namespace

QStringList TForm1::bandList() const {
  QStringList entries;
  for (int i = 0; i < ListBox2->count(); ++i) entries << ListBox2->item(i)->text();
  return entries;
}

void TForm1::Button2Click() {
  if (ListBox2->count() >= kMaxBands) {
    debugview(QStringLiteral("Error: Sorry, LANDSAT has only 7 layers/bands."));
    platform::dialogs().messageBox(this, QStringLiteral("Sorry, LANDSAT has only 7 layers/bands."),
                                   QStringLiteral("Error"));
    return;
  }
  const QString path = platform::dialogs().openPicture(this, OpenDialog1.Filter);
  if (path.isEmpty()) return;
  const std::string local = toLocal(path);
  int layers = 1;
  if (!m_opener || isBmpArgument(local)) {
    try {
      // The trial load reads the file as the loader will, and lets go of it at once.
      readBmpBand(local);
    } catch (const std::exception&) {
      debugview(QStringLiteral("Error: \"") + path + QStringLiteral("\" is no valid Bitmap."));
      return;
    }
  } else {
    try {
      // Other files are opened as the loader opens them, headers only.
      layers = static_cast<int>(m_opener(local).bands.size());
    } catch (const std::exception& e) {
      debugview(QStringLiteral("Error: \"") + path + QStringLiteral("\" cannot be used: ") +
                QString::fromStdString(e.what()));
      return;
    }
  }
  // A multi-band file or a metadata file stands for several layers; seven in all at most.
  int listed = 0;
  for (const std::string& entry : detail::bandPaths(*ListBox2)) listed += layerCount(entry);
  if (listed + layers > kMaxBands) {
    const QString text =
        QStringLiteral("Sorry, the number of pictures exceeds 7. Correct it and try again.");
    debugview(QStringLiteral("Error: ") + text);
    platform::dialogs().messageBox(this, text, QStringLiteral("Error"));
    return;
  }
  ListBox2->addItem(path);
}

void TForm1::Addentry1Click() { Button2Click(); }

void TForm1::Deleteentry1Click() {
  if (ListBox2->currentRow() < 0 && ListBox2->count() > 0) ListBox2->setCurrentRow(0);
  if (ListBox2->count() == 0) return;
  delete ListBox2->takeItem(ListBox2->currentRow());
  // Nothing is selected afterwards (the list would otherwise move on to the next entry).
  ListBox2->setCurrentRow(-1);
  ListBox2->clearSelection();
}

void TForm1::loadBandList() {
  {
    TRegistry registry;
    // The store reports its own failures (an empty text, its error box); caught here is
    // what is raised on the way, such as running out of memory while the list is copied.
    try {
      registry.setRootHive(HKEY_LOCAL_MACHINE);
      registry.OpenRegKey(kRegistryKey, true, KEY_READ);
      const QByteArray text = registry.ReadRegString(kRegistryValue);
      ListBox2->clear();
      for (const std::string& entry : fromCommaText(text.toStdString()))
        detail::addBandEntry(*ListBox2, entry);
    } catch (const std::exception&) {
      debugview(QStringLiteral("Error: Failed to load the configuration."));
    }
  }
  bool discarded = false;
  while (ListBox2->count() > kMaxBands) {
    delete ListBox2->takeItem(ListBox2->count() - 1);
    discarded = true;
  }
  if (discarded)
    debugview(QStringLiteral(
        "Error: All items from listbox which exceeded the 7 layers were discarded."));
  if (ListBox2->count() > 0) ListBox2->setCurrentRow(0);
}

void TForm1::saveBandList() {
  TRegistry registry;
  // As when loading: the store's failures show its own box, raised errors this one.
  try {
    registry.setRootHive(HKEY_LOCAL_MACHINE);
    registry.OpenRegKey(kRegistryKey, true, KEY_READ | KEY_WRITE);
    registry.WriteRegString(kRegistryValue,
                            QByteArray::fromStdString(commaText(detail::bandPaths(*ListBox2))));
  } catch (const std::exception&) {
    platform::dialogs().messageBox(this, QStringLiteral("Failed to save the configuration."),
                                   QStringLiteral("Error"));
  }
}

void TForm1::FormClose() { saveBandList(); }

}  // namespace vandrel
