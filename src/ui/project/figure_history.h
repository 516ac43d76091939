#pragma once

// The presses that built the figure on screen, oldest first, each with the controls it ran
// with: a figure made by several presses in overlay (each with its own expression or crop) or
// by an analysis view over an earlier drawing comes back only by pressing them again in order.
// A press that starts a new figure replaces the list; one that adds to the figure on screen is
// appended; one that changed nothing (refused, failed before drawing) is not kept.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veltrano::plot {
class Axes;
class Figure;
}  // namespace veltrano::plot

namespace veltrano::project {

// More presses than anyone overlays by hand; the oldest are dropped beyond it.
inline constexpr std::size_t kMaxPresses = 256;

struct FigurePress {
  std::string action;
  nlohmann::ordered_json controls;  // the collected controls at the press
  nlohmann::ordered_json inputs;    // what the action read beyond them (null when nothing)
};

// What a press may change: the figure's first axes, its axes and their artists.
struct FigureMark {
  std::weak_ptr<const plot::Axes> first;
  std::size_t axes = 0, artists = 0;
};
FigureMark mark_of(const plot::Figure& fig);

class FigureHistory {
 public:
  // After a press that began at `before`. A press that `builds_on_shown` (a view of the
  // corrected series on screen) keeps the presses that made it even when it draws afresh; it
  // replaces an earlier such press of its own kind.
  void record(const plot::Figure& fig, const FigureMark& before, FigurePress press,
              bool builds_on_shown = false);
  void clear();
  // The next press starts the list again (the data the earlier ones drew are gone).
  void cut() { cut_ = true; }
  const std::vector<FigurePress>& presses() const { return presses_; }

 private:
  std::vector<FigurePress> presses_;
  std::weak_ptr<const plot::Axes> first_;  // the figure the list built
  bool cut_ = false;
  bool last_fresh_ = false;  // the last press drew a new figure over what it built on
};

// The section: each press's action, its inputs and only the controls that differ from `now`
// (the project's own), so that a single press costs a few bytes.
nlohmann::ordered_json encode_history(const std::vector<FigurePress>& presses,
                                      const nlohmann::ordered_json& now);
// The presses of a section, each with the whole set of controls (`project` with its own
// differences); UserError in Portuguese when the section is not of this form.
std::vector<FigurePress> decode_history(const nlohmann::json& section,
                                        const nlohmann::json& project);

}  // namespace veltrano::project
