/*
 * Keeps the list of presses that rebuild the shown figure and stores it as differences from the
 * project's controls. The caller takes mark_of before a press and hands it to record afterwards,
 * which compares it with the figure as it is now to ignore, append or replace. encode_history and
 * decode_history must work from the same project controls, since a control left out of a press
 * takes its value from them.
 */
#include "ui/project/figure_history.h"

#include "core/user_error.h"
#include "plot/axes.h"
#include "plot/figure.h"
#include "ui/project/control_table.h"
#include "ui/project_file.h"

namespace veltrano::project {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// Action names are short words; a longer one is no action of ours.
constexpr std::size_t kMaxActionBytes = 64;

bool is_control_key(std::string_view key) { return member_by_key(key) != nullptr; }

UserError bad_history() {
  return UserError(
      "O projeto traz a sequência de desenhos da figura num formato desconhecido; foi desenhado "
      "só o último.");
}

}  // namespace

// The first axes is held weakly, so a mark does not keep an old figure's axes alive; once they are
// gone it locks to null and cannot match new ones.
FigureMark mark_of(const plot::Figure& fig) {
  FigureMark m;
  m.first = fig.first_axes();
  m.axes = fig.axes().size();
  for (const auto& ax : fig.axes()) m.artists += ax->artists().size();
  return m;
}

void FigureHistory::record(const plot::Figure& fig, const FigureMark& before, FigurePress press,
                           bool builds_on_shown) {
  if (fig.axes().empty()) {
    clear();
    return;
  }
  const FigureMark after = mark_of(fig);
  const auto first = after.first.lock();
  if (first == before.first.lock() && after.axes == before.axes &&
      after.artists == before.artists)
    return;  // nothing drawn
  // True when the figure's first axes are not the ones the list was built on, that is, when the
  // press drew a new figure.
  const bool fresh = first != first_.lock();
  // With [A] on screen, a view V that draws afresh over it gives [A, V]. Pressing V again removes
  // the old V and ends as [A, V] with the new controls. A fresh press that does not build on the
  // shown figure leaves only itself.
  if (cut_ || presses_.empty() || (fresh && !builds_on_shown))
    presses_.clear();
  else if (fresh && last_fresh_ && presses_.back().action == press.action)
    presses_.pop_back();  // the same view again, over the same base
  // Set after the choice above, which still needs the value left by the previous press.
  last_fresh_ = fresh && builds_on_shown;
  cut_ = false;
  if (presses_.size() == kMaxPresses) presses_.erase(presses_.begin());
  presses_.push_back(std::move(press));
  first_ = first;
}

void FigureHistory::clear() {
  presses_.clear();
  first_.reset();
  cut_ = false;
  last_fresh_ = false;
}

ojson encode_history(const std::vector<FigurePress>& presses, const ojson& now) {
  ojson out = ojson::array();
  for (const auto& p : presses) {
    ojson differs = ojson::object();
    for (const auto& [key, value] : p.controls.items()) {
      // Controls {a: 1, b: 2} against a project with {a: 1, b: 3} store only {b: 2}. A control the
      // project lacks is stored too.
      const auto it = now.find(key);
      if (it == now.end() || *it != value) differs[key] = value;
    }
    ojson e = {{"action", p.action}, {"controls", std::move(differs)}};
    if (!p.inputs.is_null()) e["inputs"] = p.inputs;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<FigurePress> decode_history(const json& section, const json& project) {
  if (!section.is_array() || section.size() > kMaxPresses || !project.is_object())
    throw bad_history();
  // The controls of the project itself, which each press differs from.
  ojson base = ojson::object();
  // format_version goes along although it is no control. A press cannot override it, because keys
  // that are not controls are skipped below.
  for (const auto& [key, value] : project.items())
    if (is_control_key(key) || key == "format_version") base[key] = ojson(value);
  std::vector<FigurePress> out;
  out.reserve(section.size());
  for (const auto& e : section) {
    if (!e.is_object()) throw bad_history();
    const auto action = e.find("action");
    if (action == e.end() || !action->is_string() ||
        action->get_ref<const std::string&>().size() > kMaxActionBytes)
      throw bad_history();
    // Each press starts from its own copy of the project's controls, and its stored differences
    // are laid over them. Inputs stay null unless the section has them.
    FigurePress p{action->get<std::string>(), base, nullptr};
    if (const auto c = e.find("controls"); c != e.end()) {
      if (!c->is_object()) throw bad_history();
      for (const auto& [key, value] : c->items()) {
        if (!is_control_key(key)) continue;  // a member of a newer version
        if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxMemberBytes)
          throw bad_history();
        p.controls[key] = ojson(value);
      }
    }
    if (const auto in = e.find("inputs"); in != e.end()) p.inputs = ojson(*in);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace veltrano::project
