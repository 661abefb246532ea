#pragma once
// Files a careless or hostile user may hand to `pellaro --image`, each with what the program
// must answer. Shared by the robustness test and its benchmark.
#include <filesystem>
#include <string>
#include <vector>

namespace pellaro::support {

struct HostileInput {
  std::string name;
  std::string path;
  int status = 0;       // the program's exit status for this file alone
  int documents = 0;    // JSON documents on stdout
  std::string message;  // what stderr must hold (empty: nothing is required)
};

// Writes the inputs into `dir` (an empty folder that outlives their use): broken and tiny
// files, thin and huge pictures, crops of the shipped example's machine-readable zone, a FIFO,
// a folder, a name with a line feed, and a PDF417 with an invalid UTF-8 byte.
std::vector<HostileInput> make_hostile_inputs(const std::filesystem::path& dir, const std::string& source_dir);

// A white (grey 255) PNG of any size, written row by row: no picture of that size is held.
void write_white_png(const std::filesystem::path& path, int width, int height);

}  // namespace pellaro::support
