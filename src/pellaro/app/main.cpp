// The process entry: parse the command line, run one mode, end with its status.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "pellaro/app/program.h"
#include "pellaro/base/text.h"
#include "pellaro/camera/capture.h"
#include "pellaro/ocr/runtime.h"
#ifdef PELLARO_HAVE_GUI
#include "pellaro/gui/app.h"
#endif

namespace {

// Ends without running static destructors: worker and runtime threads may still be alive, and
// nothing of ours needs an orderly teardown once the streams are flushed.
[[noreturn]] void finish(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

// The kind of the exception being handled, as the diagnostic names it.
std::string current_error_kind() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "error desconocido";
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && name ? name.get() : type->name();
}

#ifndef PELLARO_HAVE_GUI
// This build has no window: say so and end with status 1.
[[noreturn]] int run_window(int /*camera_index*/) {
  std::cerr << "pellaro: la ventana no está disponible en esta versión; use --image, --cli o --selftest\n";
  finish(1);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  pellaro::ocr::disable_telemetry();
  pellaro::camera::keep_backends_off_disk();
#ifdef PELLARO_HAVE_GUI
  // The application object keeps main's own argc and argv for its whole life.
  const pellaro::program::RunWindow run_window = [&argc, argv](int camera_index) {
    return pellaro::gui::run(argc, argv, camera_index);
  };
#endif
  pellaro::program::install_interrupt_handler();
  // OpenCV's own warnings (a camera index that does not open, …) are not ours to print.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = pellaro::program::parse_args(args);
  if (!parsed.args) {
    std::cout << parsed.out;
    std::cerr << parsed.err;
    finish(parsed.status);
  }
  try {
    finish(pellaro::program::run(*parsed.args, {std::cout, std::cerr}, run_window));
  } catch (const std::exception& e) {
    std::cout.flush();
    // Some messages (OpenCV's) end with a line feed of their own.
    std::string message = e.what();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::cerr << "pellaro: error: " << current_error_kind() << ": " << pellaro::text::printable(message) << '\n';
  } catch (...) {
    std::cout.flush();
    std::cerr << "pellaro: error: " << current_error_kind() << '\n';
  }
  finish(1);
}
