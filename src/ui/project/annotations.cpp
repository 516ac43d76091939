/*
 * Turns text boxes and arrows into one JSON object with the lists "texts" and "arrows", and back
 * into fresh records. Encoding refuses an overlong text with an error, while decoding is lenient
 * field by field and strict only about the outer shape. Both directions spell the member names out
 * separately, so a name changed on one side has to change on the other.
 */
#include "ui/project/annotations.h"

#include <cmath>

#include "core/user_error.h"
#include "ui/project_file.h"

namespace veltrano::project {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// Each inner pair starts with a string, which makes the JSON library build an object here and not
// an array of arrays.
ojson slot_of(const AxesSlot& s) { return {{"index", s.index}, {"kind", s.kind}}; }

// Leaves v untouched when the key is missing, not a number or not finite, so the caller's initial
// value survives. A whole number such as 12 counts too and is read as 12.0.
void read(const json& j, const char* key, double& v) {
  if (const auto it = j.find(key); it != j.end() && it->is_number()) {
    const double d = it->get<double>();
    if (std::isfinite(d)) v = d;
  }
}
// Accepts only JSON integers: 12 is taken, 12.0 is ignored. The range is tested on 64 bits before
// narrowing, so 1000001 keeps the initial value.
void read(const json& j, const char* key, int& v) {
  if (const auto it = j.find(key); it != j.end() && it->is_number_integer()) {
    const auto i = it->get<std::int64_t>();
    if (i >= -1'000'000 && i <= 1'000'000) v = static_cast<int>(i);
  }
}
void read(const json& j, const char* key, std::string& v) {
  if (const auto it = j.find(key); it != j.end() && it->is_string()) {
    v = it->get<std::string>();
    if (v.size() > kMaxMemberBytes) v.resize(kMaxMemberBytes);
  }
}
void read_slot(const json& j, AxesSlot& s) {
  if (const auto it = j.find("axes"); it != j.end() && it->is_object()) {
    read(*it, "index", s.index);
    read(*it, "kind", s.kind);
  }
}

// The empty array is static because the function returns a reference, which must outlive the call
// when the key is missing. Exactly kMaxAnnotations entries still pass.
const json& list(const json& j, const char* key) {
  static const json empty = json::array();
  const auto it = j.find(key);
  if (it == j.end()) return empty;
  if (!it->is_array() || it->size() > kMaxAnnotations)
    throw UserError(std::string("O projeto traz as anotações (\"") + key +
                    "\") num formato desconhecido; elas não foram restauradas.");
  return *it;
}

// A text the file could not give back whole is refused on saving, as a control's is.
void check_text(const std::string& text, const char* what) {
  // The same limit at which read() cuts a string, so a text that passes here is not shortened on
  // loading.
  if (text.size() > kMaxMemberBytes)
    throw UserError(std::string(what) + " tem " + std::to_string(text.size()) +
                    " bytes; o limite é " + std::to_string(kMaxMemberBytes));
}

}  // namespace

ojson encode_annotations(const std::vector<std::shared_ptr<TextBoxData>>& boxes,
                         const std::vector<std::shared_ptr<ArrowData>>& arrows) {
  ojson texts = ojson::array();
  for (const auto& b : boxes) {
    check_text(b->content, "o texto de uma caixa de texto");
    texts.push_back({{"content", b->content},
                     {"x", b->x},
                     {"y", b->y},
                     {"fontsize", b->fontsize},
                     {"rotation", b->rotation},
                     {"text_color", b->text_color},
                     {"border_color", b->border_color},
                     {"bg_alpha", b->bg_alpha},
                     {"border_alpha", b->border_alpha},
                     {"axes", slot_of(b->slot)}});
  }
  ojson arrs = ojson::array();
  for (const auto& a : arrows) {
    check_text(a->label, "o rótulo de uma seta");
    arrs.push_back({{"x1", a->x1},
                    {"y1", a->y1},
                    {"x2", a->x2},
                    {"y2", a->y2},
                    {"color", a->color},
                    {"linewidth", a->linewidth},
                    {"arrowstyle", a->arrowstyle},
                    {"mutation", a->mutation},
                    {"label", a->label},
                    {"label_size", a->label_size},
                    {"axes", slot_of(a->slot)}});
  }
  return {{"texts", std::move(texts)}, {"arrows", std::move(arrs)}};
}

Annotations decode_annotations(const json& j) {
  // Needed before list(): find() on a non-object simply finds nothing, so a damaged section would
  // otherwise load as two empty lists without an error.
  if (!j.is_object())
    throw UserError("O projeto traz as anotações num formato desconhecido; elas não foram restauradas.");
  Annotations out;
  for (const auto& t : list(j, "texts")) {
    // A stray entry is dropped alone and the rest keep their order.
    if (!t.is_object()) continue;
    auto b = std::make_shared<TextBoxData>();
    read(t, "content", b->content);
    read(t, "x", b->x);
    read(t, "y", b->y);
    read(t, "fontsize", b->fontsize);
    read(t, "rotation", b->rotation);
    read(t, "text_color", b->text_color);
    read(t, "border_color", b->border_color);
    read(t, "bg_alpha", b->bg_alpha);
    read(t, "border_alpha", b->border_alpha);
    read_slot(t, b->slot);
    out.boxes.push_back(std::move(b));
  }
  for (const auto& t : list(j, "arrows")) {
    if (!t.is_object()) continue;
    auto a = std::make_shared<ArrowData>();
    read(t, "x1", a->x1);
    read(t, "y1", a->y1);
    read(t, "x2", a->x2);
    read(t, "y2", a->y2);
    read(t, "color", a->color);
    read(t, "linewidth", a->linewidth);
    read(t, "arrowstyle", a->arrowstyle);
    read(t, "mutation", a->mutation);
    read(t, "label", a->label);
    read(t, "label_size", a->label_size);
    read_slot(t, a->slot);
    out.arrows.push_back(std::move(a));
  }
  return out;
}

}  // namespace veltrano::project
