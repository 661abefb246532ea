#pragma once
// What the pages ask of the main window. The pages keep a reference to this interface only, so
// they can be built and tested without the whole window.
namespace pellaro::gui {

class WindowOps {
 public:
  // Header buttons of the scanner page.
  virtual void open_image() = 0;
  virtual void new_scan() = 0;
  virtual void scan_now() = 0;

  // Settings page. `reprobe` true measures the chosen camera's modes anew before opening it;
  // false reopens it in the chosen mode with the modes already measured.
  virtual void detect_cameras() = 0;
  virtual void start_camera(bool reprobe) = 0;

 protected:
  WindowOps() = default;
  WindowOps(const WindowOps&) = default;
  WindowOps& operator=(const WindowOps&) = default;
  ~WindowOps() = default;
};

}  // namespace pellaro::gui
