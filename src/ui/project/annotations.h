#pragma once

// The text boxes and arrows of a project: their records (content, place, look and the axes
// they stand on), without the drawn artists, which the drawing after opening makes again.

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ui/arrow_manager.h"
#include "ui/text_manager.h"

namespace veltrano::project {

// More than anyone places by hand; a file with more is damaged or hostile.
inline constexpr std::size_t kMaxAnnotations = 10'000;

nlohmann::ordered_json encode_annotations(const std::vector<std::shared_ptr<TextBoxData>>& boxes,
                                          const std::vector<std::shared_ptr<ArrowData>>& arrows);

struct Annotations {
  std::vector<std::shared_ptr<TextBoxData>> boxes;
  std::vector<std::shared_ptr<ArrowData>> arrows;
};
// A field of the wrong kind keeps its initial value, texts are cut to the member limit;
// UserError in Portuguese when the section is no list of records.
Annotations decode_annotations(const nlohmann::json& j);

}  // namespace veltrano::project
