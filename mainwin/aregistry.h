#pragma once
// TRegistry: the program's small wrapper around the settings store (platform/settings_store.h),
// with one open key at a time. Nothing it does raises an error: failures give false or an
// empty text, or are shown in its own error box ("Error while handling registry functions.",
// captioned "Application error") and then ignored.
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
  void setRootHive(HKEY hive);

  // Opens (with CanCreate: creates when missing) Key and makes it the open key. A Key that
  // starts with '\' is taken from RootHive, any other from the open key when one is open.
  // On failure the previously open key stays open. `Access` is the access asked for.
  bool OpenRegKey(const QString& Key, bool CanCreate, std::uint32_t Access);
  void CloseRegKey();
  // The string value Name of the open key up to its first zero byte, or an empty text when
  // there is no key open, no such value, or it is empty. A value that is not a string shows
  // the error box and is read all the same; one whose file the store refuses to read (not a
  // regular file, too large) shows the error box and gives the empty text.
  QByteArray ReadRegString(const QString& Name);
  // Sets value Name of the open key to Value plus one zero byte, as a string; the error box
  // when that fails (also when no key is open).
  void WriteRegString(const QString& Name, const QByteArray& Value);

  bool isOpen() const { return OpenHandle.has_value(); }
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
