#include "support/writes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pellaro::support {

namespace {

namespace fs = std::filesystem;

// Every call that makes, opens, moves, links or removes a file, or changes its mode or owner.
constexpr const char* TRACED_CALLS =
    "open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,"
    "unlinkat,rmdir,truncate,mknod,mknodat,chmod,fchmod,fchmodat,chown,fchown,lchown,fchownat";

constexpr std::array<std::string_view, 3> KERNEL_TREES{"/dev", "/proc", "/sys"};
constexpr std::array<std::string_view, 5> WRITE_FLAGS{"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_TMPFILE"};

// One argument of a call as strace prints it: a quoted string, a descriptor with its path
// (strace -y: `3</home/a>`), or anything else (flags, numbers, AT_FDCWD, a structure).
struct Argument {
  enum Kind { text, descriptor, other } kind = other;
  std::string value;  // the string or the path, unescaped; the raw text otherwise
};

int hex_digit(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Reads up to `end` from `at` (just after the opening character), undoing strace's escapes.
std::string unescape_until(std::string_view s, std::size_t& at, char end) {
  std::string out;
  while (at < s.size() && s[at] != end) {
    char c = s[at++];
    if (c == '\\' && at < s.size()) {
      c = s[at++];
      if (c == 'x' && at + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[at])) &&
          std::isxdigit(static_cast<unsigned char>(s[at + 1]))) {
        c = static_cast<char>(hex_digit(s[at]) * 16 + hex_digit(s[at + 1]));
        at += 2;
      } else if (c >= '0' && c <= '7') {
        int v = c - '0';
        for (int n = 0; n < 2 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++n) v = v * 8 + (s[at++] - '0');
        c = static_cast<char>(v);
      } else if (c == 'n') {
        c = '\n';
      } else if (c == 't') {
        c = '\t';
      }
    }
    out.push_back(c);
  }
  if (at < s.size()) ++at;  // the closing character
  return out;
}

// A descriptor's number, or the current folder's stand-in, as strace prints them.
bool names_descriptor(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  raw.remove_prefix(first);
  return raw == "AT_FDCWD" ||
         std::all_of(raw.begin(), raw.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The arguments between the parentheses that open at `at`; `at` ends after the closing one.
std::vector<Argument> arguments(std::string_view s, std::size_t& at) {
  std::vector<Argument> args;
  Argument current;
  int depth = 0;
  ++at;
  const auto finish = [&] {
    const auto first = current.value.find_first_not_of(' ');
    if (current.kind == Argument::other) current.value = first == std::string::npos ? "" : current.value.substr(first);
    args.push_back(std::move(current));
    current = {};
  };
  while (at < s.size()) {
    const char c = s[at];
    if (c == '"') {
      ++at;
      current = {Argument::text, unescape_until(s, at, '"')};
      if (s.substr(at, 3) == "...") at += 3;  // a string strace shortened
    } else if (c == '<' && current.kind == Argument::other && names_descriptor(current.value)) {
      ++at;
      current = {Argument::descriptor, unescape_until(s, at, '>')};
    } else if ((c == ',' || c == ')') && depth == 0) {
      ++at;
      if (c == ')' || !current.value.empty() || current.kind != Argument::other) finish();
      if (c == ')') break;
    } else {
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      if (current.kind == Argument::other) current.value.push_back(c);
      ++at;
    }
  }
  if (args.size() == 1 && args[0].kind == Argument::other && args[0].value.empty()) args.clear();
  return args;
}

// Paths under these are devices and the kernel's views, not files anybody keeps.
bool outside_kernel_trees(const std::string& path) {
  if (path.empty() || path.front() != '/') return true;  // not a file: count it
  const std::string normal = fs::path(path).lexically_normal().generic_string();
  return std::none_of(KERNEL_TREES.begin(), KERNEL_TREES.end(), [&](std::string_view tree) {
    return normal == tree || (normal.starts_with(tree) && normal[tree.size()] == '/');
  });
}

// A write, when the joined line `call` (strace's "name(arguments) = result") is one.
std::optional<std::string> write_of(const std::string& call) {
  const std::size_t paren = call.find('(');
  if (paren == std::string::npos || paren == 0) return std::nullopt;
  const std::string name = call.substr(0, paren);
  if (!std::all_of(name.begin(), name.end(),
                   [](unsigned char c) { return std::islower(c) || std::isdigit(c) || c == '_'; }))
    return std::nullopt;
  std::size_t at = paren;
  const std::vector<Argument> args = arguments(call, at);
  const std::size_t equals = call.find("= ", at);
  if (equals == std::string::npos) return std::nullopt;  // never returned: the process ended inside
  const std::string_view result = std::string_view(call).substr(equals + 2);
  if (result.starts_with("-")) return std::nullopt;  // failed

  // Devices are opened for writing as a matter of course (/dev/null, a camera, shared memory);
  // any other change counts wherever it is made (a chmod of /dev/null, a file moved over it).
  if (name != "open" && name != "openat" && name != "openat2" && name != "creat") return call;
  const bool writing = name == "creat" || std::any_of(args.begin(), args.end(), [](const Argument& a) {
                         return a.kind == Argument::other &&
                                std::any_of(WRITE_FLAGS.begin(), WRITE_FLAGS.end(),
                                            [&](auto flag) { return a.value.find(flag) != std::string::npos; });
                       });
  if (!writing) return std::nullopt;
  // strace -y names the file the new descriptor is open on.
  const std::size_t lt = result.find('<');
  if (lt == std::string_view::npos) return call;
  std::size_t from = lt + 1;
  if (!outside_kernel_trees(unescape_until(result, from, '>'))) return std::nullopt;
  return call;
}

}  // namespace

std::vector<std::string> writes_in_trace(std::istream& log) {
  std::vector<std::string> found;
  std::map<std::string, std::string> unfinished;  // by thread: the call's first part
  constexpr std::string_view cut = " <unfinished ...>";
  for (std::string line; std::getline(log, line);) {
    // "pid  name(arguments) = result"
    const std::size_t digits = line.find_first_not_of("0123456789");
    const std::size_t start = line.find_first_not_of(' ', digits);
    if (digits == 0 || digits == std::string::npos || start == std::string::npos) continue;
    const std::string thread = line.substr(0, digits);
    std::string call = line.substr(start);
    if (call.ends_with(cut)) {
      unfinished[thread] = call.substr(0, call.size() - cut.size());
      continue;
    }
    if (call.starts_with("<... ")) {
      const std::size_t resumed = call.find(" resumed>");
      const auto first = unfinished.find(thread);
      if (resumed == std::string::npos || first == unfinished.end()) continue;
      call = first->second + call.substr(resumed + 9);
      unfinished.erase(first);
    }
    if (auto write = write_of(call)) found.push_back(thread + "  " + *write);
  }
  return found;
}

std::vector<std::string> writes_of(const std::vector<std::string>& argv, ProcessRun& run, ProcessOptions options) {
  const TempDir dir;
  const fs::path home = dir.path() / "home", tmp = dir.path() / "tmp", runtime = dir.path() / "runtime",
                 log = dir.path() / "trace";
  for (const fs::path& folder : {home, tmp, runtime}) fs::create_directory(folder);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

  std::map<std::string, std::optional<std::string>> env = {{"HOME", home.string()},
                                                           {"TMPDIR", tmp.string()},
                                                           {"XDG_RUNTIME_DIR", runtime.string()},
                                                           {"XDG_CONFIG_HOME", std::nullopt},
                                                           {"XDG_CACHE_HOME", std::nullopt},
                                                           {"XDG_DATA_HOME", std::nullopt},
                                                           {"ORT_DISABLE_TELEMETRY", std::nullopt},
                                                           {"GST_REGISTRY", std::nullopt},
                                                           {"GST_REGISTRY_1_0", std::nullopt}};
  // LeakSanitizer cannot work under ptrace and would fail a sanitized program that ends
  // normally; its leaks are checked where it runs untraced.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  for (auto& [name, value] : options.env) env[name] = std::move(value);
  options.env = std::move(env);

  const bool traced = fs::exists("/usr/bin/strace");
  std::vector<std::string> command;
  if (traced) {
    // -y names the files of descriptors; the filter stops the program only at the calls traced.
    command = {"/usr/bin/strace",
               "-f",
               "-qq",
               "-y",
               "--seccomp-bpf",
               "-o",
               log.string(),
               "-e",
               std::string("trace=") + TRACED_CALLS,
               "--"};
  } else {
    ADD_FAILURE() << "strace is missing (scripts/setup installs it): only home, temp and runtime were checked";
  }
  command.insert(command.end(), argv.begin(), argv.end());
  run = run_process(command, options);

  std::vector<std::string> found;
  for (const fs::path& folder : {home, tmp, runtime}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back("left " + entry.path().string());
  }
  if (traced) {
    std::ifstream trace(log);
    const std::vector<std::string> calls = writes_in_trace(trace);
    found.insert(found.end(), calls.begin(), calls.end());
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::ostringstream s;
  for (const auto& l : lines) s << l << '\n';
  return s.str();
}

}  // namespace pellaro::support
