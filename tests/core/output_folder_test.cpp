// Saving into an output folder: never through a link planted at a result's name, never
// outside the folder opened, and sets of files replaced whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The bytes of a string literal, which outlive every set that points at them.
std::span<const std::uint8_t> bytesOf(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::char_traits<char>::length(text)};
}

std::string textOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    m_root =
        fs::temp_directory_path() / ("vandrel_output_folder_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "out");
    fs::create_directories(m_root / "elsewhere");
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path out() const { return m_root / "out"; }
  fs::path elsewhere() const { return m_root / "elsewhere"; }

  void put(const fs::path& p, const std::string& text) const {
    std::ofstream(p, std::ios::binary) << text;
  }

  // Every entry of a folder with its contents (links as "-> target"), to compare whole
  // folders before and after.
  static std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(folder))
      all[e.path().filename()] = e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
                                 : e.is_directory() ? "(folder)"
                                                    : textOf(e.path());
    return all;
  }

  fs::path m_root;
};

// A link at a result's name (to a file or to a folder outside) is replaced by the result
// itself; what it pointed to stays as it was.
TEST_F(OutputFolderTest, LinksAtResultNamesAreReplacedNotFollowed) {
  put(elsewhere() / ".profile", "keep");
  fs::create_symlink(elsewhere() / ".profile", out() / "chart.bmp");
  fs::create_symlink(elsewhere(), out() / "table.csv");
  const OutputFolder folder(out().string());
  folder.save("chart.bmp", bytesOf("chart"));
  folder.saveTogether(std::vector<FileReplacement>{{"table.csv", bytesOf("table")}});
  EXPECT_FALSE(fs::is_symlink(out() / "chart.bmp"));
  EXPECT_FALSE(fs::is_symlink(out() / "table.csv"));
  EXPECT_EQ(textOf(out() / "chart.bmp"), "chart");
  EXPECT_EQ(textOf(out() / "table.csv"), "table");
  EXPECT_EQ(contents(elsewhere()), (std::map<std::string, std::string>{{".profile", "keep"}}));
}

// The folder is the one opened: when its path later leads elsewhere (renamed, a link put in
// its place), the results still go into it.
TEST_F(OutputFolderTest, SavesGoIntoTheFolderOpenedWhateverItsPathBecomes) {
  const OutputFolder folder(out().string());
  fs::rename(out(), m_root / "moved");
  fs::create_directory_symlink(elsewhere(), out());
  folder.save("a.bmp", bytesOf("a"));
  folder.saveTogether(std::vector<FileReplacement>{{"b.csv", bytesOf("b")}});
  EXPECT_EQ(contents(m_root / "moved"),
            (std::map<std::string, std::string>{{"a.bmp", "a"}, {"b.csv", "b"}}));
  EXPECT_TRUE(contents(elsewhere()).empty());
}

// A name that is not one plain name in the folder is refused, and nothing is written.
TEST_F(OutputFolderTest, NamesThatAreNotPlainAreRefused) {
  fs::create_directories(out() / "x");
  const OutputFolder folder(out().string());
  for (const std::string name : {"x/.profile", "../escaped", "..", ".", "", "/abs"}) {
    try {
      folder.save(name, bytesOf("no"));
      ADD_FAILURE() << "saved as " << name;
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.detailed(), "Cannot create file " + folder.pathOf(name) + " (Invalid argument)");
    }
    EXPECT_THROW(folder.saveTogether(
                     std::vector<FileReplacement>{{"ok", bytesOf("ok")}, {name, bytesOf("no")}}),
                 EFCreateError)
        << name;
  }
  EXPECT_EQ(contents(out()), (std::map<std::string, std::string>{{"x", "(folder)"}}));
  EXPECT_TRUE(fs::is_empty(out() / "x"));
  EXPECT_FALSE(fs::exists(m_root / "escaped"));
  EXPECT_FALSE(fs::exists(m_root / "abs"));
}

// A new set replaces the old one whole; a table file the new set removes goes with it.
TEST_F(OutputFolderTest, SetReplacesEveryFileAndRemovesWhatItDrops) {
  put(out() / "classes.csv", "old table");
  put(out() / "Classes.tif", "old map");
  put(out() / "Classes.tif.aux.xml", "old attributes");
  const OutputFolder folder(out().string());
  const std::vector<FileReplacement> set{{"classes.csv", bytesOf("new table")},
                                         {"Classes.tif", bytesOf("new map")},
                                         {"Classes.tif.aux.xml", {}, true}};
  folder.saveTogether(set);
  EXPECT_EQ(contents(out()), (std::map<std::string, std::string>{{"classes.csv", "new table"},
                                                                 {"Classes.tif", "new map"}}));
  // Removing what is not there is no failure.
  folder.saveTogether(set);
  EXPECT_EQ(contents(out()).size(), 2u);
}

struct SetFailure {
  const char* name;
  // Prepares the failure; the set is then saved while it holds.
  void (*arrange)(const fs::path& out);
  std::string reason;  // the system's reason in the error
};

// The disk "fills up" while the map is written, after the table: the file size limit makes
// every write past 64 bytes fail (and SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit tight = m_old;
    tight.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_old{};
  void (*m_handler)(int) = nullptr;
};

class SetFails : public OutputFolderTest, public testing::WithParamInterface<SetFailure> {};

// Whatever fails in the middle of a set, the old set stays whole and no temporary file is
// left: a full disk while the second file is written, a folder standing at the last name.
TEST_P(SetFails, OldSetStaysWhole) {
  put(out() / "classes.csv", "old table");
  put(out() / "Classes.tif", "old map");
  put(out() / "Classes.tif.aux.xml", "old attributes");
  GetParam().arrange(out());
  const auto before = contents(out());
  const OutputFolder folder(out().string());
  const Bytes map(1000, 'm');
  const std::vector<FileReplacement> set{{"classes.csv", bytesOf("new table")},
                                         {"Classes.tif", map},
                                         {"Classes.tif.aux.xml", {}, true},
                                         {"extra.xml", bytesOf("new")}};
  std::string error;
  try {
    if (std::string(GetParam().name) == "DiskFull") {
      const FileSizeLimit limit;
      folder.saveTogether(set);
    } else {
      folder.saveTogether(set);
    }
  } catch (const EFCreateError& e) {
    error = e.detailed();
  }
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(contents(out()), before);
}

const SetFailure kSetFailures[] = {
    {"DiskFull", [](const fs::path&) {}, "Classes.tif (File too large)"},
    {"FolderAtTheLastName",
     [](const fs::path& out) { fs::create_directories(out / "extra.xml" / "inside"); },
     "extra.xml (Is a directory)"},
    {"FolderAtARemovedName",
     [](const fs::path& out) {
       fs::remove(out / "Classes.tif.aux.xml");
       fs::create_directories(out / "Classes.tif.aux.xml");
     },
     "Classes.tif.aux.xml (Is a directory)"},
};

INSTANTIATE_TEST_SUITE_P(OutputFolder, SetFails, testing::ValuesIn(kSetFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The removal of a file left by an earlier run: a link is removed itself, never its target.
TEST_F(OutputFolderTest, RemoveTakesAwayTheLinkNotItsTarget) {
  put(elsewhere() / "victim", "keep");
  fs::create_symlink(elsewhere() / "victim", out() / "Vandrel.log");
  const OutputFolder folder(out().string());
  EXPECT_TRUE(folder.remove("Vandrel.log"));
  EXPECT_TRUE(folder.remove("Vandrel.log"));  // gone already: no failure
  EXPECT_FALSE(folder.remove("../elsewhere/victim"));
  EXPECT_TRUE(fs::is_empty(out()));
  EXPECT_EQ(textOf(elsewhere() / "victim"), "keep");
}

}  // namespace
}  // namespace vandrel
