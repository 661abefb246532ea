/*
 * Checks that each listed font draws a line with accents at its measured width.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "support/fixtures.h"

using namespace pellaro::support;

TEST(Fixtures, FontsDrawInk) {
  for (const Font f : {Font::OcrB, Font::Sans, Font::SansBold}) {
    cv::Mat img(60, 600, CV_8UC3, cv::Scalar(255, 255, 255));
    const int w = draw_text(img, "P<UTOERIKSSON<<ANNA ÁÑÜ", {5, 45}, 32, f);
    EXPECT_GT(w, 200);
    EXPECT_EQ(w, text_width("P<UTOERIKSSON<<ANNA ÁÑÜ", 32, f));
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    // The width alone could be right on an image left white.
    EXPECT_GT(cv::countNonZero(grey < 128), 500);
  }
}
