#include "mainwin/aregistry.h"

#include "platform/dialogs.h"

namespace vandrel {

namespace store = platform::store;

const QString TRegistry::kErrorText = QStringLiteral("Error while handling registry functions.");
const QString TRegistry::kErrorCaption = QStringLiteral("Application error");

TRegistry::TRegistry() : m_rootHive(HKEY_CURRENT_USER) {}

TRegistry::~TRegistry() { CloseRegKey(); }

void TRegistry::setRootHive(HKEY hive) noexcept {
  if (hive == m_rootHive) return;
  m_rootHive = hive;
  CloseRegKey();
}

bool TRegistry::OpenRegKey(const QString& Key, bool CanCreate, std::uint32_t Access) {
  QString path = Key;
  const bool absolute = path.startsWith(u'\\');
  if (absolute) path.remove(0, 1);
  const bool fromOpenKey = OpenHandle && !absolute;
  const std::optional<store::Key> base =
      fromOpenKey ? OpenHandle : store::hiveKey(m_rootHive, Access);
  if (!base) return false;
  // An empty path opens the base key itself once more, as the system's key opening does.
  const std::optional<store::Key> opened = path.isEmpty() ? store::Key{base->folder, Access}
                                           : CanCreate    ? store::createKey(*base, path, Access)
                                                          : store::openKey(*base, path, Access);
  if (!opened) return false;
  const QString newPath = fromOpenKey ? m_openPath + u'\\' + path : path;
  CloseRegKey();
  OpenHandle = opened;
  m_openPath = newPath;
  return true;
}

void TRegistry::CloseRegKey() noexcept {
  OpenHandle.reset();
  m_openPath.clear();
}

QByteArray TRegistry::ReadRegString(const QString& Name) {
  if (!OpenHandle) return {};
  const std::optional<store::ValueInfo> info = store::queryValueInfo(*OpenHandle, Name);
  // A value file that is there but may not be read (a link, a pipe, a device, a huge file)
  // fails the read below and shows the error box.
  if (!info || (info->readable && info->size == 0)) return {};
  const std::optional<store::Value> value = store::queryValue(*OpenHandle, Name);
  if (!value) {
    errorBox();
    return {};
  }
  if (value->type != store::REG_SZ && value->type != store::REG_EXPAND_SZ) errorBox();
  const qsizetype end = value->data.indexOf('\0');
  return end < 0 ? value->data : value->data.left(end);
}

void TRegistry::WriteRegString(const QString& Name, const QByteArray& Value) {
  QByteArray data = Value;
  data.append('\0');
  if (!OpenHandle || !store::setValue(*OpenHandle, Name, store::REG_SZ, data)) errorBox();
}

void TRegistry::errorBox() { platform::dialogs().errorBox(nullptr, kErrorText, kErrorCaption); }

}  // namespace vandrel
