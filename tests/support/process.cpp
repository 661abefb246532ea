#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace pellaro::support {

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Names listed in `options.env` are dropped here whether they are to be set or removed, so a
    // new value never stands beside the inherited one.
    if (!options.env.contains(name)) out.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  // The pointers lead into `strings` itself, which must outlive them and stay unchanged; the
  // closing null ends the list for posix_spawn.
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Ends what is left of a run's process group once its leader has been reaped: the rest gets
// `grace` to end by itself (an X server its wrapper has just told to stop), then SIGKILL. This
// process is their subreaper, so each of them is reaped here; the wait is bounded all the same,
// in case a member has a parent outside the run that keeps it.
void end_group(pid_t group, std::chrono::milliseconds grace) {
  const auto start = std::chrono::steady_clock::now();
  bool killed = false;
  for (;;) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-group, 0) != 0 && errno == ESRCH) return;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!killed && waited >= grace) {
      ::kill(-group, SIGKILL);
      killed = true;
    }
    if (killed && waited >= grace + std::chrono::seconds(10)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ProcessRun run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessRun r;
  std::string tmpl = (fs::temp_directory_path() / "pellaro-run-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return r;
  const fs::path dir = tmpl;
  const std::string out = (dir / "out").string();
  const std::string err = (dir / "err").string();

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  const auto arg_ptrs = pointers(args);
  const auto env_ptrs = pointers(env);

  // A group of its own, so that a run past its limit can be ended with all it started (what
  // strace traces, what a wrapper script runs); orphans among them come back to this process.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, arg_ptrs[0], &fa, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    fs::remove_all(dir);
    return r;
  }
  int st = 0;
  rusage usage{};
  bool interrupted = false;
  for (;;) {
    const pid_t done = ::wait4(pid, &st, WNOHANG, &usage);
    if (done == pid) break;
    std::error_code ec;
    if (options.interrupt_when_printing && !interrupted && fs::file_size(out, ec) > 0 && !ec) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() - start > options.timeout) {
      ::kill(-pid, SIGKILL);
      ::wait4(pid, &st, 0, &usage);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  end_group(pid, r.timed_out ? std::chrono::milliseconds(0) : std::chrono::seconds(10));
  r.peak_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove_all(dir);
  return r;
}

}  // namespace pellaro::support
