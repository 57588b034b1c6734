#pragma once
// TRegistry: the program's small wrapper around the settings store (platform/settings_store.h),
// with one open key at a time. A failure of the store never raises an error: it gives false
// or an empty text, or is shown in the class's own error box ("Error while handling registry
// functions.", captioned "Application error") and then ignored. What the platform raises on
// the way still leaves an operation: running out of memory while a path or a value is copied
// throws std::bad_alloc, which the caller handles as a failed load or save of its settings.
// Closing a key, changing the hive and the destructor never throw.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/settings_store.h"

namespace vandrel {

using HKEY = platform::store::Hive;
using platform::store::HKEY_CURRENT_USER;
using platform::store::HKEY_LOCAL_MACHINE;
using platform::store::KEY_READ;
using platform::store::KEY_WRITE;

class TRegistry {
 public:
  // No key open; RootHive is HKEY_CURRENT_USER.
  TRegistry();
  // Closes the open key.
  virtual ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootHive() const { return m_rootHive; }
  // A new hive closes the open key; the same hive again changes nothing.
  void setRootHive(HKEY hive) noexcept;

  // Opens (with CanCreate: creates when missing) Key and makes it the open key. A Key that
  // starts with '\' is taken from RootHive, any other from the open key when one is open.
  // On failure the previously open key stays open. `Access` is the access asked for.
  bool OpenRegKey(const QString& Key, bool CanCreate, std::uint32_t Access);
  void CloseRegKey() noexcept;
  // The string value Name of the open key up to its first zero byte, or an empty text when
  // there is no key open, no such value, or it is empty. A value that is not a string shows
  // the error box and is read all the same; one whose file the store refuses to read (not a
  // regular file, too large) shows the error box and gives the empty text.
  QByteArray ReadRegString(const QString& Name);
  // Sets value Name of the open key to Value plus one zero byte, as a string; the error box
  // when that fails (also when no key is open).
  void WriteRegString(const QString& Name, const QByteArray& Value);

  bool isOpen() const noexcept { return OpenHandle.has_value(); }
  const QString& OpenPath() const { return m_openPath; }

  static const QString kErrorText;
  static const QString kErrorCaption;

 private:
  void errorBox();

  std::optional<platform::store::Key> OpenHandle;
  HKEY m_rootHive;
  QString m_openPath;
};

}  // namespace vandrel
