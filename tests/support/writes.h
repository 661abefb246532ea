#pragma once
// Whether a program run writes anything: it runs under strace with home, temporary and runtime
// folders of its own, empty, and every call that changed the file system is reported.
#include <istream>
#include <string>
#include <vector>

#include "support/process.h"

namespace pellaro::support {

// The calls of an strace log (written with -f -y and the calls `writes_of` traces) that
// succeeded in creating, renaming, linking, removing or changing the mode or owner of a path, or
// in opening one for writing outside /dev, /proc and /sys; one line each, a call split between
// two lines of a thread joined again.
std::vector<std::string> writes_in_trace(std::istream& log);

// Runs `argv` (the program's path first) under strace -f with HOME, TMPDIR and XDG_RUNTIME_DIR
// (mode 0700) set to empty folders of its own and the XDG config, cache and data variables
// unset, and also without the variables the program must set itself (the OCR runtime's
// telemetry switch, GStreamer's registry), and LeakSanitizer off (it cannot work under
// ptrace). `options.env` is applied on top. Returns what was written: the trace's lines as
// `writes_in_trace` finds them and "left PATH" for everything left in those folders. A failure
// is added when the machine has no strace.
std::vector<std::string> writes_of(const std::vector<std::string>& argv, ProcessRun& run, ProcessOptions options = {});

// The lines, each ended by a line feed, for a failure message.
std::string joined(const std::vector<std::string>& lines);

}  // namespace pellaro::support
