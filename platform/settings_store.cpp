#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <string>

#include "core/bmp.h"
#include "core/errors.h"
#include "platform/value_file.h"

namespace vandrel::platform::store {
namespace {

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

enum class Found { Missing, Refused, Read };
struct ValueFile {
  Found found = Found::Missing;
  std::string bytes;
};

// Closes a descriptor on every path.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// A value file's bytes. Only a regular file of at most kMaxValueFileBytes is read: a link is
// not followed (it could point at any file of the user's), a pipe would block and a device
// might never end, so the name is looked at before anything is opened, and opened without
// following a link or waiting. Anything else there is Refused; no file at all is Missing.
ValueFile readValueFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0)
    return {errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Refused, {}};
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxValueFileBytes) return {Found::Refused, {}};
  const int fd =
      ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {Found::Refused, {}};
  const FdCloser closer{fd};
  // Something else may have taken the name since it was looked at.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {Found::Refused, {}};
  std::string bytes;
  char chunk[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Found::Refused, {}};
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    // It may have grown since it was looked at.
    if (bytes.size() > static_cast<std::size_t>(kMaxValueFileBytes)) return {Found::Refused, {}};
  }
  return {Found::Read, std::move(bytes)};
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

std::optional<ValueInfo> queryValueInfo(const Key& key, const QString& name) {
  if (!(key.access & KEY_QUERY_VALUE)) return std::nullopt;
  const ValueFile file = readValueFile(valueFile(key, name));
  if (file.found == Found::Refused) return ValueInfo{REG_NONE, 0, false};
  if (file.found == Found::Missing) return std::nullopt;
  const std::optional<ValueBytes> value = parseValueFile(file.bytes);
  if (!value) return std::nullopt;
  return ValueInfo{value->type, static_cast<qint64>(value->data.size()), true};
}

std::optional<Value> queryValue(const Key& key, const QString& name) {
  if (!(key.access & KEY_QUERY_VALUE)) return std::nullopt;
  const ValueFile file = readValueFile(valueFile(key, name));
  if (file.found != Found::Read) return std::nullopt;
  const std::optional<ValueBytes> value = parseValueFile(file.bytes);
  if (!value) return std::nullopt;
  return Value{value->type, QByteArray::fromStdString(value->data)};
}

bool setValue(const Key& key, const QString& name, std::uint32_t type, const QByteArray& data) {
  if (!(key.access & KEY_SET_VALUE) || !QFileInfo(key.folder).isDir()) return false;
  const QString path = valueFile(key, name);
  const std::string bytes = valueFileBytes(type, std::string_view(data.constData(), data.size()));
  // A value that is already stored is left alone (its file, time and links untouched).
  const ValueFile now = readValueFile(path);
  if (now.found == Found::Read && now.bytes == bytes) return true;
  // Renamed over the value's name: whatever is there (a link, a pipe, a device node) is
  // replaced itself, and what a link points to is never written.
  try {
    writeFileAtomically(QFile::encodeName(path).toStdString(),
                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  } catch (const EBitmapError&) {
    return false;
  }
  return true;
}

}  // namespace vandrel::platform::store
