#pragma once
// The file-backed settings store, shaped after the system registry: predefined hives, keys
// that hold named values of a type, opened with an access mask.
//
// On disk: one folder per hive under the store root ("HKEY_LOCAL_MACHINE", ...), one folder per
// key below it (a key path's parts separated by '\'), one file per value named
// "<value name>.value", holding the type name on its first line ("REG_SZ\n") and then the data
// bytes exactly (platform/value_file.h). Value files are replaced atomically (written beside,
// synced, then renamed over the name), so a crash during a write leaves the previous value,
// and whatever stood under the name (a symbolic link, a pipe) is replaced itself: the store
// never writes through a link. Only regular files of at most kMaxValueFileBytes are read; the
// store never follows a link when reading, nor waits on a pipe. Key and value names are
// escaped where a file name could not hold them ('%XX' for '/', '%', '.' in key names,
// control characters).
//
// Root: $VANDREL_REGISTRY when set; else the per-machine folder /var/lib/vandrel/registry
// when it exists or can be created and is writable; else the user's state folder
// ($XDG_STATE_HOME or ~/.local/state, then vandrel/registry), as a machine-wide write is
// redirected per user when the program may not write for the machine.
//
// Nothing here throws; failures are results.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace vandrel::platform::store {

using Hive = std::uint32_t;
constexpr Hive HKEY_CLASSES_ROOT = 0x80000000u;
constexpr Hive HKEY_CURRENT_USER = 0x80000001u;
constexpr Hive HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr Hive HKEY_USERS = 0x80000003u;
constexpr Hive HKEY_CURRENT_CONFIG = 0x80000005u;

constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;

enum ValueType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// The store root (see above); resolved on every call, so tests may change VANDREL_REGISTRY.
QString storeRoot();

// An open key: its folder and the access it was opened with.
struct Key {
  QString folder;
  std::uint32_t access = 0;
};

// The key of a predefined hive; std::nullopt for a value that names no hive.
std::optional<Key> hiveKey(Hive hive, std::uint32_t access);
// Opens the existing key `path` ('\'-separated, relative to `base`); std::nullopt when it
// does not exist or the path is empty.
std::optional<Key> openKey(const Key& base, const QString& path, std::uint32_t access);
// Opens `path` below `base`, creating every missing key on the way; std::nullopt when that
// is impossible (root not writable, a file in the way, an empty path).
std::optional<Key> createKey(const Key& base, const QString& path, std::uint32_t access);

// The largest value file read: a band list is seven paths.
constexpr qint64 kMaxValueFileBytes = qint64{4} << 20;

struct ValueInfo {
  std::uint32_t type = REG_NONE;
  qint64 size = 0;
  // False for a value whose file is there but is not read: not a regular file (a link, a
  // pipe, a device), larger than kMaxValueFileBytes, or unreadable. queryValue() then fails.
  bool readable = true;
};
struct Value {
  std::uint32_t type = REG_NONE;
  QByteArray data;
};
// Type and data size of value `name`; std::nullopt when there is no such value (also a
// damaged file without its type line), or the key was not opened for querying.
std::optional<ValueInfo> queryValueInfo(const Key& key, const QString& name);
// The value; std::nullopt as above and for a value that is not readable (see ValueInfo).
std::optional<Value> queryValue(const Key& key, const QString& name);
// Sets value `name` atomically; false when the key was not opened for setting values or the
// file cannot be written. A value equal to the stored one is not written again.
bool setValue(const Key& key, const QString& name, std::uint32_t type, const QByteArray& data);

// The file a value lives in (for tests and diagnostics).
QString valueFile(const Key& key, const QString& name);

}  // namespace vandrel::platform::store
