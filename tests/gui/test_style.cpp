#include <gtest/gtest.h>

#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/style.h"

namespace gui = pellaro::gui;

TEST(PillStyle, UnknownKindPaintsIdle) {
  EXPECT_EQ(gui::detail::pill_style("info"), gui::detail::pill_style("idle"));
}
