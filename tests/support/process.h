#pragma once
// Runs another program (the built pellaro, strace, …) to its end and keeps what it left: its
// status, its two output streams, its wall time and its peak memory.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellaro::support {

struct ProcessRun {
  int status = -1;  // exit status, 128 + signal number when killed by one
  bool timed_out = false;
  std::string out, err;
  double seconds = 0;
  long peak_rss_kb = 0;
};

struct ProcessOptions {
  // Variables set (a value) or removed (none) in the child's copy of this environment.
  std::map<std::string, std::optional<std::string>> env;
  // Killed (SIGKILL) when it runs longer, with every process it started; `timed_out` says so.
  std::chrono::milliseconds timeout = std::chrono::minutes(5);
  // Sent SIGINT once its first output has reached stdout (before that, on a busy machine, it may
  // not even have reached main).
  bool interrupt_when_printing = false;
};

// `argv[0]` is the program's path; stdin is /dev/null. It runs in a process group of its own,
// and the run leaves no process behind: once it has ended, what remains of its group is given a
// few seconds and then killed, and reaped here (the calling process becomes the subreaper of its
// descendants).
ProcessRun run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace pellaro::support
