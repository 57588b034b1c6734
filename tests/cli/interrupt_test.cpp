// An interrupted batch run leaves no partial temporary file: SIGTERM removes its own at once,
// and the temporary files of a run killed outright are removed by the next run into the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/bmp.h"
#include "core/raster.h"
#include "run_program.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

class Interrupt : public testing::Test {
 protected:
  void SetUp() override {
    m_root =
        fs::temp_directory_path() / ("vandrel_interrupt_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "out");
    // One band large enough that every result takes a while to write.
    Raster band(2000, 2000);
    for (int y = 0; y < band.height(); ++y)
      for (int x = 0; x < band.width(); ++x) band.setPixel(x, y, RGB(x * 7 + y, x + y * 3, 1));
    writeBmp(band, (m_root / "b1.bmp").string());
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::vector<std::string> args() const {
    return {"--no-histograms", "-q", "-o", (m_root / "out").string(), (m_root / "b1.bmp").string()};
  }

  // The names in the output folder that end in ".tmp".
  std::set<std::string> temporaries() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_root / "out", ec)) {
      const std::string name = e.path().filename();
      if (name.ends_with(".tmp")) names.insert(name);
    }
    return names;
  }

  // Starts the batch tool and stops it (SIGSTOP) while one of its temporary files exists;
  // returns its pid, or 0 when it finished before one was seen.
  pid_t startAndStopDuringASave() {
    std::vector<std::string> all{VANDREL_CLI};
    for (const std::string& a : args()) all.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, VANDREL_CLI, nullptr, nullptr, argv.data(), environ) != 0) return 0;
    while (true) {
      if (!temporaries().empty()) {
        ::kill(pid, SIGSTOP);
        int status = 0;
        ::waitpid(pid, &status, WUNTRACED);
        if (WIFSTOPPED(status) && !temporaries().empty()) return pid;
        if (!WIFSTOPPED(status)) return 0;  // it ended meanwhile
        ::kill(pid, SIGCONT);
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Ends a stopped process with `signal`; true when the signal ended it.
  static bool endWith(pid_t pid, int signal) {
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
  }

  fs::path m_root;
};

TEST_F(Interrupt, TerminatedDuringASaveLeavesNoTemporaryFile) {
  const pid_t pid = startAndStopDuringASave();
  ASSERT_NE(pid, 0) << "no save was caught in progress";
  ASSERT_TRUE(endWith(pid, SIGTERM));
  EXPECT_EQ(temporaries(), std::set<std::string>{});
}

TEST_F(Interrupt, NextRunRemovesWhatAKilledRunLeft) {
  const pid_t pid = startAndStopDuringASave();
  ASSERT_NE(pid, 0) << "no save was caught in progress";
  ASSERT_TRUE(endWith(pid, SIGKILL));
  const std::set<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  // Not ours to remove: a live process's file, and names of another pattern.
  const std::set<std::string> others{".CombinedRGB.bmp." + std::to_string(getpid()) + ".3.tmp",
                                     ".x.tmp", ".x.12a.3.tmp", "x.bmp.1.2.tmp"};
  for (const std::string& name : others) std::ofstream(m_root / "out" / name) << "x";

  const test::ProgramResult r = test::runProgram(VANDREL_CLI, args(), m_root);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(temporaries(), others);
  EXPECT_TRUE(fs::exists(m_root / "out" / "CombinedRGB.bmp"));
}

}  // namespace
}  // namespace vandrel
