#pragma once
// The main window's own helpers; no other module includes this header (tests may).
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "pellaro/base/quad.h"

namespace pellaro::session {
class DocumentSession;
}

namespace pellaro::gui::detail {

// Seconds on the monotonic clock.
double steady_seconds();

// The message text of an error caught as `error`; empty when it carries none.
std::string error_text(std::exception_ptr error);

// The smoothed outline after a new one was found in a frame `frame_width` pixels wide: the new
// one itself when there was none or it moved by more than 0.12 of the width, else the blend of
// 55 % new and 45 % old.
Quad smooth_quad(const std::optional<Quad>& old, const Quad& found, int frame_width);

// "1920x1080   CAM 30 fps   VISTA 29 fps".
std::string hud_text(int width, int height, double camera_fps, double view_fps);

// The status line for a session after a result (`live` its scan's flag): text and kind.
struct StatusLine {
  std::string text;
  std::string_view kind;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};
StatusLine session_status(const session::DocumentSession& s, bool live);

// The bytes of an image file decoded as a colour picture; empty when the file cannot be read,
// is no regular file, is larger than 256 MiB, does not decode or holds more than 120 megapixels.
cv::Mat read_image_file(const std::string& path);

}  // namespace pellaro::gui::detail
