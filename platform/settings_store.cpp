#include "platform/settings_store.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <array>

namespace vandrel::platform::store {
namespace {

struct TypeName {
  std::uint32_t type;
  const char* name;
};
constexpr std::array<TypeName, 7> kTypeNames{{{REG_NONE, "REG_NONE"},
                                              {REG_SZ, "REG_SZ"},
                                              {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
                                              {REG_BINARY, "REG_BINARY"},
                                              {REG_DWORD, "REG_DWORD"},
                                              {REG_MULTI_SZ, "REG_MULTI_SZ"},
                                              {REG_QWORD, "REG_QWORD"}}};

QByteArray typeName(std::uint32_t type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  return "REG_0x" + QByteArray::number(type, 16);
}

std::optional<std::uint32_t> typeOf(const QByteArray& name) {
  for (const TypeName& t : kTypeNames)
    if (name == t.name) return t.type;
  if (name.startsWith("REG_0x")) {
    bool ok = false;
    const std::uint32_t type = name.mid(6).toUInt(&ok, 16);
    if (ok) return type;
  }
  return std::nullopt;
}

QString hiveName(Hive hive) {
  switch (hive) {
    case HKEY_CLASSES_ROOT:
      return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
      return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
      return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS:
      return QStringLiteral("HKEY_USERS");
    case HKEY_CURRENT_CONFIG:
      return QStringLiteral("HKEY_CURRENT_CONFIG");
    default:
      return {};
  }
}

// A name as a file name: '%XX' for '%', '/', control characters and, where `escapeDots`,
// '.' (so that a key folder never ends in ".value" nor is "." or "..").
QString escaped(const QString& name, bool escapeDots) {
  QString out;
  for (const QChar c : name) {
    if (c == u'%' || c == u'/' || c.unicode() < 32 || (escapeDots && c == u'.'))
      out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
    else
      out += c;
  }
  return out;
}

// The folder of `path` below `base`; empty when the path names no key.
QString folderOf(const Key& base, const QString& path) {
  QString folder = base.folder;
  bool any = false;
  for (const QString& part : path.split(u'\\', Qt::SkipEmptyParts)) {
    folder += u'/' + escaped(part, true);
    any = true;
  }
  return any ? folder : QString();
}

bool writableFolder(const QString& folder) {
  return QFileInfo(folder).isDir() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

}  // namespace

QString storeRoot() {
  const QByteArray fromEnv = qgetenv("VANDREL_REGISTRY");
  if (!fromEnv.isEmpty()) return QFile::decodeName(fromEnv);
  const QString machine = QStringLiteral("/var/lib/vandrel/registry");
  if (writableFolder(machine) || (QDir().mkpath(machine) && writableFolder(machine)))
    return machine;
  QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
  if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/vandrel/registry");
}

std::optional<Key> hiveKey(Hive hive, std::uint32_t access) {
  const QString name = hiveName(hive);
  if (name.isEmpty()) return std::nullopt;
  return Key{storeRoot() + u'/' + name, access};
}

std::optional<Key> openKey(const Key& base, const QString& path, std::uint32_t access) {
  const QString folder = folderOf(base, path);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
  return Key{folder, access};
}

std::optional<Key> createKey(const Key& base, const QString& path, std::uint32_t access) {
  const QString folder = folderOf(base, path);
  if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return std::nullopt;
  return Key{folder, access};
}

QString valueFile(const Key& key, const QString& name) {
  return key.folder + u'/' + escaped(name, false) + QStringLiteral(".value");
}

std::optional<Value> queryValue(const Key& key, const QString& name) {
  if (!(key.access & KEY_QUERY_VALUE)) return std::nullopt;
  QFile file(valueFile(key, name));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  const qsizetype eol = bytes.indexOf('\n');
  if (eol < 0) return std::nullopt;
  const std::optional<std::uint32_t> type = typeOf(bytes.left(eol).trimmed());
  if (!type) return std::nullopt;
  return Value{*type, bytes.mid(eol + 1)};
}

std::optional<ValueInfo> queryValueInfo(const Key& key, const QString& name) {
  const std::optional<Value> value = queryValue(key, name);
  if (!value) return std::nullopt;
  return ValueInfo{value->type, value->data.size()};
}

bool setValue(const Key& key, const QString& name, std::uint32_t type, const QByteArray& data) {
  if (!(key.access & KEY_SET_VALUE) || !QFileInfo(key.folder).isDir()) return false;
  QSaveFile file(valueFile(key, name));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(typeName(type) + '\n');
  file.write(data);
  return file.commit();
}

}  // namespace vandrel::platform::store
