/*
 * Tests a file-backed store of typed values that uses registry-style hive, access and type
 * constants. Each key is a folder under the root named by VANDREL_REGISTRY, below a folder for its
 * hive, with backslashes in the subkey turned into folder levels. Each value is a `.value` file
 * that holds a type line and then the raw data. The fixture points the variable at a fresh
 * temporary directory for every test and clears it afterwards, so each test starts from an empty
 * store. The tests cover round trips, missing keys, access rights, unusable roots, names that try
 * to climb out of their key, unknown types, damaged files, hostile things standing where a value
 * file belongs, and writes that change nothing.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace vandrel::platform::store {
namespace {

class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // If the temporary directory could not be made, root() would lead nowhere, so the test stops
    // here.
    ASSERT_TRUE(m_dir.isValid());
    // The store finds its root through this variable, so every key this test creates lands inside
    // its own temporary directory.
    qputenv("VANDREL_REGISTRY", QFile::encodeName(root()));
  }
  // Unsetting it keeps later code from using a directory that QTemporaryDir deletes along with the
  // fixture.
  void TearDown() override { qunsetenv("VANDREL_REGISTRY"); }
  // The `reg` folder does not exist yet, so the first createKey has to build the whole path.
  QString root() const { return m_dir.path() + QStringLiteral("/reg"); }
  // Every test relies on the local-machine hive resolving, so its optional is dereferenced
  // directly.
  Key machine(std::uint32_t access) const { return *hiveKey(HKEY_LOCAL_MACHINE, access); }
  static QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields an empty array, so a comparison fails instead of the
    // test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, StringValueRoundTripsThroughItsFile) {
  const auto key = createKey(machine(KEY_READ | KEY_WRITE), QStringLiteral("Software\\Morvaine"),
                             KEY_READ | KEY_WRITE);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->folder, root() + QStringLiteral("/HKEY_LOCAL_MACHINE/Software/Morvaine"));
  ASSERT_TRUE(setValue(*key, QStringLiteral("Vandrel.BMPs"), REG_SZ, QByteArray("a,b\0", 4)));
  // The data keeps its NUL: the file is "REG_SZ\n" (7 bytes) followed by the 4 data bytes, 11 in
  // all.
  EXPECT_EQ(fileBytes(key->folder + QStringLiteral("/Vandrel.BMPs.value")),
            QByteArray("REG_SZ\na,b\0", 11));

  const auto reopened = openKey(machine(KEY_READ), QStringLiteral("Software\\Morvaine"), KEY_READ);
  ASSERT_TRUE(reopened);
  const auto value = queryValue(*reopened, QStringLiteral("Vandrel.BMPs"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, REG_SZ);
  EXPECT_EQ(value->data, QByteArray("a,b\0", 4));
  const auto info = queryValueInfo(*reopened, QStringLiteral("Vandrel.BMPs"));
  ASSERT_TRUE(info);
  // The size counts only the 4 data bytes, not the type line.
  EXPECT_EQ(info->size, 4);
  // Replacing leaves no temporary file beside the value.
  ASSERT_TRUE(setValue(*key, QStringLiteral("Vandrel.BMPs"), REG_DWORD, QByteArray(4, '\1')));
  EXPECT_EQ(QDir(key->folder).entryList(QDir::Files), QStringList{"Vandrel.BMPs.value"});
  // The key was reopened before this write, yet it sees the new type, so values are read from disk
  // on each query.
  EXPECT_EQ(queryValue(*reopened, QStringLiteral("Vandrel.BMPs"))->type, REG_DWORD);
}

TEST_F(SettingsStoreTest, MissingKeysAndValuesAreNotFound) {
  EXPECT_FALSE(openKey(machine(KEY_READ), QStringLiteral("Software\\Nothing"), KEY_READ));
  // An empty subkey does not open the hive itself; it counts as not found.
  EXPECT_FALSE(openKey(machine(KEY_READ), QString(), KEY_READ));
  // An unknown hive number yields no key.
  EXPECT_FALSE(hiveKey(0x12345678u, KEY_READ));
  const auto key = createKey(machine(KEY_READ), QStringLiteral("Software"), KEY_READ);
  ASSERT_TRUE(key);
  EXPECT_FALSE(queryValue(*key, QStringLiteral("absent")));
}

TEST_F(SettingsStoreTest, WritesNeedSetValueAccess) {
  const auto key = createKey(machine(KEY_READ), QStringLiteral("Software\\Morvaine"), KEY_READ);
  ASSERT_TRUE(key);
  // This key was made with KEY_READ only, so the write must be refused, and no file may be left
  // behind.
  EXPECT_FALSE(setValue(*key, QStringLiteral("v"), REG_SZ, QByteArray(1, '\0')));
  EXPECT_FALSE(QFile::exists(valueFile(*key, QStringLiteral("v"))));
}

TEST_F(SettingsStoreTest, UnwritableRootCreatesNothing) {
  // A regular file where the root's parent folder should be: not even root may create there.
  QFile blocker(m_dir.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("VANDREL_REGISTRY", QFile::encodeName(blocker.fileName() + QStringLiteral("/reg")));
  EXPECT_FALSE(createKey(machine(KEY_READ | KEY_WRITE), QStringLiteral("Software\\Morvaine"),
                         KEY_READ | KEY_WRITE));
  // This key is built by hand with full access and bypasses createKey, so setValue is shown to
  // fail on its own when the folder cannot exist.
  const Key notThere{blocker.fileName() + QStringLiteral("/reg/x"), KEY_READ | KEY_WRITE};
  EXPECT_FALSE(setValue(notThere, QStringLiteral("v"), REG_SZ, QByteArray(1, '\0')));
}

TEST_F(SettingsStoreTest, NamesNeverLeaveTheirKey) {
  const std::uint32_t rw = KEY_READ | KEY_WRITE;
  // The subkey mixes both separators, contains a `..` part and ends in `.value`, so it looks like
  // a value file.
  const auto key = createKey(machine(rw), QStringLiteral("..\\a/b\\x.value"), rw);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->folder.startsWith(root() + QStringLiteral("/HKEY_LOCAL_MACHINE/")));
  EXPECT_FALSE(key->folder.contains(QStringLiteral("/../")));
  // A value name with `..` and slashes is still accepted; what matters is where its file ends up.
  ASSERT_TRUE(setValue(*key, QStringLiteral("../../escape"), REG_SZ, QByteArray("x\0", 2)));
  EXPECT_TRUE(QFileInfo(valueFile(*key, QStringLiteral("../../escape"))).absolutePath() ==
              QFileInfo(key->folder).absoluteFilePath());
  EXPECT_EQ(queryValue(*key, QStringLiteral("../../escape"))->data, QByteArray("x\0", 2));
}

TEST_F(SettingsStoreTest, UnknownTypesKeepTheirNumber) {
  const std::uint32_t rw = KEY_READ | KEY_WRITE;
  const auto key = createKey(machine(rw), QStringLiteral("k"), rw);
  // A type number outside the named REG_ types must come back unchanged.
  ASSERT_TRUE(setValue(*key, QStringLiteral("odd"), 0x1F, QByteArray("z")));
  EXPECT_EQ(queryValue(*key, QStringLiteral("odd"))->type, 0x1Fu);
  // A damaged file (no type line) reads as no value at all.
  QFile damaged(valueFile(*key, QStringLiteral("bad")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // Seven bytes with no newline leave no type line to parse.
  damaged.write("garbage");
  damaged.close();
  EXPECT_FALSE(queryValue(*key, QStringLiteral("bad")));
}

// What may stand under a value's name besides a value file, and what the store does with it.
struct HostileCase {
  // The name generator of the instantiation uses this as the suffix of the test name.
  const char* name;
  // Puts the thing at `at`; `outside` is a file of the user's outside the store.
  std::function<bool(const QByteArray& at, const QByteArray& outside)> make;
  bool replaceable;  // a write replaces it (anything but a folder)
};

// Combines the fixture's temporary root with one HostileCase parameter.
class HostileValueFile : public SettingsStoreTest,
                         public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileValueFile, IsNeitherReadNorWrittenThrough) {
  const std::uint32_t rw = KEY_READ | KEY_WRITE;
  const auto key = createKey(machine(rw), QStringLiteral("Software\\Morvaine"), rw);
  ASSERT_TRUE(key);
  const QString name = QStringLiteral("Vandrel.BMPs");
  const QByteArray at = QFile::encodeName(valueFile(*key, name));
  const QByteArray outside = QFile::encodeName(m_dir.path() + QStringLiteral("/mine.txt"));
  // The user's file is shaped exactly like a value file (24 bytes, ending in NUL), so a store that
  // followed a link would accept it as a REG_SZ value.
  const QByteArray mine("REG_SZ\n/home/me/private\0", 24);
  {
    // The inner scope closes the file, writing its bytes to disk before anything points at it.
    QFile f(QFile::decodeName(outside));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mine);
  }
  ASSERT_TRUE(GetParam().make(at, outside));

  // There is a value, but it is not read: the caller can tell the user.
  const auto info = queryValueInfo(*key, name);
  ASSERT_TRUE(info);
  // `readable` being false shows that the name is taken but its contents were refused.
  EXPECT_FALSE(info->readable);
  EXPECT_FALSE(queryValue(*key, name));

  // The write succeeds exactly for replaceable cases; a folder under the name makes setValue fail
  // and the folder stays.
  EXPECT_EQ(setValue(*key, name, REG_SZ, QByteArray("/b1.bmp\0", 8)), GetParam().replaceable);
  // In every case the user's file is left byte for byte as it was, so no write went through a
  // link.
  EXPECT_EQ(fileBytes(QFile::decodeName(outside)), mine);
  if (GetParam().replaceable) {
    struct stat st {};
    // lstat does not follow links, so a link still standing here would fail the S_ISREG check.
    ASSERT_EQ(::lstat(at.constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // 15 bytes: the 7-byte type line plus the 8 data bytes with their NUL.
    EXPECT_EQ(fileBytes(QFile::decodeName(at)), QByteArray("REG_SZ\n/b1.bmp\0", 15));
  }
}

const HostileCase kHostileCases[] = {
    {"SymlinkToAFileOutside",
     [](const QByteArray& at, const QByteArray& outside) {
       // A link out to the user's file: reading through it would leak that file, and writing
       // through it would overwrite it.
       return ::symlink(outside.constData(), at.constData()) == 0;
     },
     true},
    {"Fifo",
     [](const QByteArray& at, const QByteArray&) { return ::mkfifo(at.constData(), 0600) == 0; },
     true},
    {"SymlinkToADevice",
     [](const QByteArray& at, const QByteArray&) {
       // Read through this link, the name gives an endless stream of zero bytes.
       return ::symlink("/dev/zero", at.constData()) == 0;
     },
     true},
    {"Huge",
     [](const QByteArray& at, const QByteArray&) {
       QFile f(QFile::decodeName(at));
       // "REG_SZ\n/a.bmp" is 13 bytes and a valid header; zero padding then pushes the file one
       // byte past kMaxValueFileBytes, so only its size rules it out.
       return f.open(QIODevice::WriteOnly) && f.write("REG_SZ\n/a.bmp") == 13 &&
              f.resize(kMaxValueFileBytes + 1);
     },
     true},
    {"Folder",
     [](const QByteArray& at, const QByteArray&) { return ::mkdir(at.constData(), 0700) == 0; },
     false},
};

INSTANTIATE_TEST_SUITE_P(Things, HostileValueFile, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, AnUnchangedValueIsNotWrittenAgain) {
  const std::uint32_t rw = KEY_READ | KEY_WRITE;
  const auto key = createKey(machine(rw), QStringLiteral("k"), rw);
  ASSERT_TRUE(key);
  const QByteArray at = QFile::encodeName(valueFile(*key, QStringLiteral("v")));
  // A missing file reads as inode 0, which differs from the inode of any file that was written.
  const auto inode = [&at] {
    struct stat st {};
    return ::stat(at.constData(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  ASSERT_TRUE(setValue(*key, QStringLiteral("v"), REG_SZ, QByteArray("a\0", 2)));
  const ino_t first = inode();
  ASSERT_TRUE(setValue(*key, QStringLiteral("v"), REG_SZ, QByteArray("a\0", 2)));
  // The same type and data leave the file untouched, so its inode stays the same.
  EXPECT_EQ(inode(), first);
  ASSERT_TRUE(setValue(*key, QStringLiteral("v"), REG_EXPAND_SZ, QByteArray("a\0", 2)));
  // Only the type changed, yet the file is replaced, so the type counts toward "unchanged" as well
  // as the data.
  EXPECT_NE(inode(), first);
}

}  // namespace
}  // namespace vandrel::platform::store
