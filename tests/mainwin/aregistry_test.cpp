/*
 * Tests TRegistry against a file-backed registry store whose root comes from the VANDREL_REGISTRY
 * environment variable, which SetUp points at a fresh temporary folder for each test. Keys appear
 * as folders below the root, named by hive and then path. Each value is a file holding its type
 * name, a newline and its data. Errors that TRegistry reports are recorded by ScriptedDialogs, and
 * the tests check those calls. storeValue writes through the store directly, so a test can plant a
 * value of any type before TRegistry reads it.
 */
#include "mainwin/aregistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/scripted_dialogs.h"

namespace vandrel {
namespace {

namespace store = platform::store;
using platform::ScriptedDialogs;

class TRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    useRoot(m_dir.path() + QStringLiteral("/reg"));
  }
  // The variable belongs to the whole process, so it is removed after each test rather than left
  // pointing at the deleted temporary folder.
  void TearDown() override { qunsetenv("VANDREL_REGISTRY"); }
  // QFile::encodeName gives the path in the local 8-bit encoding that the environment holds.
  static void useRoot(const QString& root) { qputenv("VANDREL_REGISTRY", QFile::encodeName(root)); }
  QString keyFolder() const {
    return m_dir.path() + QStringLiteral("/reg/HKEY_LOCAL_MACHINE/Software/Morvaine");
  }
  void storeValue(std::uint32_t type, const QByteArray& data) {
    // The store's own calls create the key and write the value without going through TRegistry, so
    // values of types TRegistry does not write, such as REG_BINARY, can be planted.
    const auto key = store::createKey(*store::hiveKey(HKEY_LOCAL_MACHINE, KEY_WRITE | KEY_READ),
                                      QStringLiteral("Software\\Morvaine"), KEY_WRITE | KEY_READ);
    ASSERT_TRUE(key);
    ASSERT_TRUE(store::setValue(*key, QStringLiteral("Vandrel.BMPs"), type, data));
  }
  std::vector<ScriptedDialogs::Kind> boxes() const {
    std::vector<ScriptedDialogs::Kind> kinds;
    for (const auto& c : m_script.calls()) kinds.push_back(c.kind);
    return kinds;
  }

  QTemporaryDir m_dir;
  ScriptedDialogs m_script;
};

TEST_F(TRegistryTest, WritesAStringWithItsZeroByteAndReadsItBack) {
  {
    // The inner scope ends this TRegistry's life before the value file is read from disk.
    TRegistry reg;
    EXPECT_EQ(reg.RootHive(), HKEY_CURRENT_USER);
    reg.setRootHive(HKEY_LOCAL_MACHINE);
    // The leading backslash makes the path start at the hive, and OpenPath reports it without that
    // backslash.
    ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), true, KEY_READ | KEY_WRITE));
    EXPECT_EQ(reg.OpenPath(), QStringLiteral("Software\\Morvaine"));
    reg.WriteRegString(QStringLiteral("Vandrel.BMPs"), QByteArray());
  }
  QFile file(keyFolder() + QStringLiteral("/Vandrel.BMPs.value"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("REG_SZ\n\0", 8));  // an empty list: the zero byte only

  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), true, KEY_READ | KEY_WRITE));
  reg.WriteRegString(QStringLiteral("Vandrel.BMPs"), QByteArray("a,\"b c\""));
  EXPECT_EQ(reg.ReadRegString(QStringLiteral("Vandrel.BMPs")), QByteArray("a,\"b c\""));
  EXPECT_TRUE(m_script.calls().isEmpty());
}

TEST_F(TRegistryTest, ReadsStringsUpToTheirFirstZeroByte) {
  // The 13 bytes are 8 of text, the zero and 4 of junk; the read stops at the zero.
  storeValue(store::REG_EXPAND_SZ, QByteArray("%HOME%\\x\0junk", 13));
  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), false, KEY_READ));
  EXPECT_EQ(reg.ReadRegString(QStringLiteral("Vandrel.BMPs")), QByteArray("%HOME%\\x"));
  EXPECT_TRUE(reg.ReadRegString(QStringLiteral("absent")).isEmpty());
  EXPECT_TRUE(m_script.calls().isEmpty());
}

TEST_F(TRegistryTest, ValueOfAnotherTypeShowsTheErrorBoxAndIsReadAllTheSame) {
  storeValue(store::REG_BINARY, QByteArray("x.bmp\0y", 7));
  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), true, KEY_READ);
  // The REG_BINARY value is still returned up to its first zero byte, giving x.bmp, and exactly
  // one error box is shown.
  EXPECT_EQ(reg.ReadRegString(QStringLiteral("Vandrel.BMPs")), QByteArray("x.bmp"));
  ASSERT_EQ(m_script.calls().size(), 1);
  EXPECT_EQ(m_script.calls()[0].kind, ScriptedDialogs::Kind::ErrorBox);
  EXPECT_EQ(m_script.calls()[0].owner, nullptr);
  EXPECT_EQ(m_script.calls()[0].text, QStringLiteral("Error while handling registry functions."));
  EXPECT_EQ(m_script.calls()[0].caption, QStringLiteral("Application error"));
}

TEST_F(TRegistryTest, UnwritableRootFailsToOpenAndTheWriteShowsTheErrorBox) {
  QFile blocker(m_dir.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder cannot be created below a plain file, so opening with create under this root fails.
  useRoot(blocker.fileName() + QStringLiteral("/reg"));
  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), true, KEY_READ | KEY_WRITE));
  EXPECT_FALSE(reg.isOpen());
  EXPECT_TRUE(reg.ReadRegString(QStringLiteral("Vandrel.BMPs")).isEmpty());
  EXPECT_TRUE(m_script.calls().isEmpty());  // reading without a key is quiet
  // Unlike the read above, writing with no open key shows the error box.
  reg.WriteRegString(QStringLiteral("Vandrel.BMPs"), QByteArray("a"));
  EXPECT_EQ(boxes(), std::vector{ScriptedDialogs::Kind::ErrorBox});
}

TEST_F(TRegistryTest, KeyOpenedForReadingCannotBeWritten) {
  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), true, KEY_READ));
  reg.WriteRegString(QStringLiteral("Vandrel.BMPs"), QByteArray("a"));
  EXPECT_EQ(boxes(), std::vector{ScriptedDialogs::Kind::ErrorBox});
  // No value file appears when the key was opened without KEY_WRITE.
  EXPECT_FALSE(QFile::exists(keyFolder() + QStringLiteral("/Vandrel.BMPs.value")));
}

TEST_F(TRegistryTest, RelativePathsStartAtTheOpenKeyAndFailuresKeepIt) {
  TRegistry reg;
  reg.setRootHive(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software"), true, KEY_READ));
  // With no leading backslash the path is joined to the open key's path: Software plus Morvaine.
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("Morvaine"), true, KEY_READ));
  EXPECT_EQ(reg.OpenPath(), QStringLiteral("Software\\Morvaine"));
  EXPECT_TRUE(QDir(keyFolder()).exists());
  // The failed open leaves the earlier key open and its path unchanged.
  EXPECT_FALSE(reg.OpenRegKey(QStringLiteral("Missing"), false, KEY_READ));
  EXPECT_EQ(reg.OpenPath(), QStringLiteral("Software\\Morvaine"));
  ASSERT_TRUE(reg.OpenRegKey(QString(), false, KEY_READ));  // the open key itself again
  // The empty relative path still adds a separator, so the path gains a trailing backslash.
  EXPECT_EQ(reg.OpenPath(), QStringLiteral("Software\\Morvaine\\"));
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\"), true, KEY_READ));  // the hive itself
  EXPECT_EQ(reg.OpenPath(), QString());
  EXPECT_TRUE(reg.isOpen());
  ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("\\Software\\Morvaine"), false, KEY_READ));
  reg.setRootHive(HKEY_LOCAL_MACHINE);  // the same hive again changes nothing
  EXPECT_TRUE(reg.isOpen());
  reg.setRootHive(HKEY_CURRENT_USER);  // another one closes the key
  EXPECT_FALSE(reg.isOpen());
  EXPECT_TRUE(reg.OpenPath().isEmpty());
}

}  // namespace
}  // namespace vandrel
