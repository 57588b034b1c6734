/*
 * Starts a program with posix_spawn, with standard input read from /dev/null and its output and
 * error streams sent to two files in the scratch folder, then waits for it to end. Both files are
 * read back into a ProgramResult and deleted. Each call blocks until the child ends. A working
 * folder is set only in the child, so the caller's own working folder stays the same.
 */
#pragma once
// Runs a program with arguments, standard input closed and its two outputs captured (in
// files of `scratch` while it runs), in `workDir` when one is given.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::test {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// Reads a whole file in binary; a file that cannot be opened gives an empty string.
inline std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& scratch,
                                const std::filesystem::path& workDir = {}) {
  const std::string outPath = (scratch / "stdout.txt").string();
  const std::string errPath = (scratch / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opens are added before the chdir action, so a relative scratch path is taken from the
  // caller's working folder, not from workDir.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProgramResult r;
  pid_t pid = 0;
  // When spawning fails, status stays -1 and out and err come back empty.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = fileText(outPath);
  r.err = fileText(errPath);
  // The capture files are removed, so the scratch folder again holds only what the program wrote.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

}  // namespace vandrel::test
