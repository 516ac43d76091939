#pragma once

// The one table of what a project keeps of the control panel: each control under its member.
// The first 41 rows are the members of the first format, in file order, with the values written
// when the panel lacks the control; the rest are written only by a panel that has them. A test
// walks the panels and fails on any control holding a value that is not here.

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace veltrano::project {

enum class Kind {
  Text,    // an entry's or combo box's text (params_box: its whole text and a line feed)
  Area,    // a text area's exact text
  Number,  // a slider's value
  Flag,    // a check box: 1 or 0
};

struct ControlMember {
  const char* key;
  const char* control;
  Kind kind;
  bool first_format;            // one of the 41 members of the first format
  nlohmann::ordered_json absent;  // first format: written when the panel lacks the control
  // Choices that exist only once the data are back (the column lists of the imported file).
  bool after_data = false;
};

const std::vector<ControlMember>& control_members();
const ControlMember* member_by_key(std::string_view key);
const ControlMember* member_by_control(std::string_view control);

// The order in which a file of the first format sets its controls.
const std::vector<const char*>& first_format_load_order();

}  // namespace veltrano::project
