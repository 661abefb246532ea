#pragma once
// Reading the printed, labelled fields of a document page from its OCR boxes.
#include <string>
#include <string_view>
#include <vector>

#include "pellaro/base/record.h"
#include "pellaro/base/textbox.h"

namespace pellaro::visual {

// The labelled fields found among the boxes of one page (field key -> non-empty text), in the
// order they were found; empty when none is found. Never throws on any boxes.
FieldRecord extract_visual_fields(const std::vector<TextBox>& boxes);

// Upper case, compatibility decomposition without accents, and only A-Z, 0-9, "/" and single
// spaces left, trimmed. Every comparison of printed text goes through it.
std::string norm(std::string_view text);

}  // namespace pellaro::visual
