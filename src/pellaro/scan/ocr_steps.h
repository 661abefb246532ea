#pragma once
// The scanner's shared OCR engine.
#include <functional>
#include <memory>

#include "pellaro/ocr/engine.h"

namespace pellaro::scanner {

// The one engine of the process, created on first use (from any thread). A failed creation
// throws and the next call tries again.
std::shared_ptr<const ocr::Engine> get_ocr();

// Test seam: the engine factory that get_ocr uses (empty: the real engine). Also forgets an
// engine already made.
void set_ocr_factory(std::function<std::shared_ptr<const ocr::Engine>()> factory);

}  // namespace pellaro::scanner
