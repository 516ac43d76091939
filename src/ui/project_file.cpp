#include "ui/project_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <optional>
#include <utility>

#include "core/user_error.h"

namespace veltrano {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

enum class Kind { Text, Number, Flag };

struct Member {
  const char* key;
  const char* control;
  Kind kind;
  ojson absent;  // written when the panel has no such control
};

const std::vector<Member>& members() {
  static const std::vector<Member> m = {
      {"graph_type", "graph_type", Kind::Text, ""},
      {"expression", "expression_entry", Kind::Text, ""},
      {"params_box", "params_box", Kind::Text, ""},
      {"xmin", "xmin", Kind::Text, "-10"},
      {"xmax", "xmax", Kind::Text, "10"},
      {"ymin", "ymin", Kind::Text, "-10"},
      {"ymax", "ymax", Kind::Text, "10"},
      {"title", "title_entry", Kind::Text, ""},
      {"xlabel", "xlabel_entry", Kind::Text, ""},
      {"ylabel", "ylabel_entry", Kind::Text, ""},
      {"zlabel", "zlabel_entry", Kind::Text, ""},
      {"cmap", "cmap_selector", Kind::Text, "viridis"},
      {"font_size", "font_size_slider", Kind::Number, 14},
      {"linewidth", "linewidth_slider", Kind::Number, 2.0},
      {"alpha", "alpha_slider", Kind::Number, 0.9},
      {"alpha_floor", "alpha_floor_slider", Kind::Number, 0.85},
      {"azim", "azim_slider", Kind::Number, 250},
      {"elev", "elev_slider", Kind::Number, 30},
      {"resolution", "resolution_slider", Kind::Number, 200},
      {"dark_mode", "dark_mode", Kind::Flag, false},
      {"show_grid", "show_grid", Kind::Flag, false},
      {"box_style", "box_style", Kind::Flag, false},
      {"overlay_mode", "overlay_mode", Kind::Flag, false},
      {"fix_axis_window", "fix_axis_window", Kind::Flag, false},
      {"show_x_labels", "show_x_labels", Kind::Flag, true},
      {"show_y_labels", "show_y_labels", Kind::Flag, true},
      {"show_z_labels", "show_z_labels", Kind::Flag, true},
      {"norm_type", "norm_type", Kind::Text, "Nenhuma"},
      {"fit_type", "fit_type", Kind::Text, "Nenhum"},
      {"apply_smooth", "apply_smooth", Kind::Flag, false},
      {"smooth_window", "smooth_window", Kind::Number, 11},
      {"cross_sections", "show_cross_sections", Kind::Flag, false},
      {"cross_count", "cross_section_count", Kind::Number, 3},
      {"cross_positions", "cross_positions", Kind::Text, "20, 50, 80"},
      {"style_3d", "axis_3d_style", Kind::Text, "Cubo Completo"},
      {"curve_colors", "curve_colors_entry", Kind::Text, ""},
      {"exp_line_style", "exp_line_style", Kind::Text, "Contínua   ────"},
      {"exp_marker", "exp_marker", Kind::Text, "Nenhum"},
      {"exp_marker_size", "exp_marker_size", Kind::Number, 6},
      {"exp_color", "exp_color_entry", Kind::Text, ""},
  };
  return m;
}

// The order in which a loaded file sets the controls.
const std::vector<const char*>& load_order() {
  static const std::vector<const char*> o = {"graph_type",
                                             "expression",
                                             "params_box",
                                             "xmin",
                                             "xmax",
                                             "ymin",
                                             "ymax",
                                             "title",
                                             "xlabel",
                                             "ylabel",
                                             "zlabel",
                                             "cmap",
                                             "style_3d",
                                             "norm_type",
                                             "fit_type",
                                             "cross_positions",
                                             "curve_colors",
                                             "exp_line_style",
                                             "exp_marker",
                                             "exp_color",
                                             "font_size",
                                             "linewidth",
                                             "alpha",
                                             "alpha_floor",
                                             "azim",
                                             "elev",
                                             "resolution",
                                             "smooth_window",
                                             "cross_count",
                                             "exp_marker_size",
                                             "dark_mode",
                                             "show_grid",
                                             "box_style",
                                             "overlay_mode",
                                             "fix_axis_window",
                                             "show_x_labels",
                                             "show_y_labels",
                                             "show_z_labels",
                                             "apply_smooth",
                                             "cross_sections"};
  return o;
}

const Member* member(std::string_view key) {
  for (const auto& m : members())
    if (key == m.key) return &m;
  return nullptr;
}

// The text form of a stored value, as an entry shows it.
QString text_form(const json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  if (v.is_null()) return QStringLiteral("None");
  return QString::fromStdString(v.dump());
}

bool truthy(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  // The library's empty() is false for every string, so the text itself is asked.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

void apply_one(const json& v, const std::string& name, Controls& c) {
  QWidget* w = c.widget(name);
  if (!w) return;
  if (auto* s = qobject_cast<StepSlider*>(w)) {
    if (v.is_boolean())
      s->set_value_f(v.get<bool>() ? 1.0 : 0.0);
    else if (v.is_number())
      s->set_value_f(v.get<double>());
    return;
  }
  if (qobject_cast<QCheckBox*>(w)) {
    c.set(name, truthy(v));
    return;
  }
  if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
      qobject_cast<QPlainTextEdit*>(w)) {
    c.set(name, text_form(v));
  }
}

}  // namespace

ojson collect_project(const Controls& c, const std::string& mode) {
  ojson p = ojson::object();
  p["mode"] = mode;
  for (const auto& m : members()) {
    if (!c.has(m.control)) {
      p[m.key] = m.absent;
      continue;
    }
    switch (m.kind) {
      case Kind::Text:
        p[m.key] = c.text(m.control);
        break;
      case Kind::Number:
        p[m.key] = c.number(m.control, 0.0);
        break;
      case Kind::Flag:
        p[m.key] = c.checked(m.control, false) ? 1 : 0;
        break;
    }
  }
  return p;
}

std::string format_project(const ojson& project) {
  std::string s = project.dump(2, ' ', /*ensure_ascii=*/true);
#ifdef _WIN32
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
#else
  return s;
#endif
}

namespace {

[[noreturn]] void refuse(const std::string& reason) {
  throw UserError("O arquivo não é um projeto VELTRANO válido: " + reason);
}

// " (linha L, coluna C)" of the byte at `offset` (zero-based), columns counted in characters.
std::string where(std::string_view bytes, std::size_t offset) {
  offset = std::min(offset, bytes.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto ch = static_cast<unsigned char>(bytes[i]);
    if (ch == '\n') {
      ++line;
      col = 1;
    } else if ((ch & 0xC0) != 0x80) {
      ++col;
    }
  }
  return " (linha " + std::to_string(line) + ", coluna " + std::to_string(col) + ")";
}

// Nesting is bounded before the reader builds anything: writing or freeing a value nested
// hundreds of thousands deep recurses once per level and overflows the stack.
void check_depth(std::string_view bytes) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > kMaxProjectDepth) {
        refuse("listas ou objetos aninhados em mais de " + std::to_string(kMaxProjectDepth) +
               " níveis" + where(bytes, i) + ".");
      }
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The reader's English diagnosis, said in Portuguese: the first entry whose words it holds.
std::string json_reason(std::string_view what) {
  static const std::pair<const char*, const char*> kReasons[] = {
      {"ill-formed UTF-8", "há bytes que não são texto UTF-8 válido"},
      {"missing closing quote", "um texto não tem as aspas de fechamento"},
      {"control character",
       "um texto contém um caractere de controle (como uma quebra de linha) sem escape"},
      {"after backslash", "escape inválido depois de uma barra invertida"},
      {"4 hex digits", "escape \\u sem quatro dígitos hexadecimais"},
      {"surrogate", "escape \\u com um par substituto UTF-16 incompleto"},
      {"invalid number", "número mal formado"},
      {"invalid literal",
       "valor desconhecido (esperava-se um texto entre aspas, um número, true, false ou null)"},
      {"BOM", "marca de ordem de bytes inválida no início"},
      {"unexpected end of input", "o arquivo termina no meio do conteúdo"},
      {"expected end of input", "há conteúdo depois do fim do objeto"},
      {"object key", "esperava-se o nome de um membro entre aspas"},
      {"object separator", "esperava-se ':' depois do nome de um membro"},
      {"parsing object", "esperava-se ',' ou '}'"},
      {"parsing array", "esperava-se ',' ou ']'"},
      {"number overflow", "número grande demais"},
  };
  for (const auto& [words, reason] : kReasons)
    if (has(what, words)) return reason;
  return "conteúdo que não é JSON";
}

// The key of the first member whose text form, as a control would receive it, passes the
// limit, with that size.
template <class Json>
std::optional<std::pair<std::string, std::size_t>> oversized_member(const Json& j) {
  for (const auto& m : members()) {
    const auto it = j.find(m.key);
    if (it == j.end()) continue;
    const std::size_t n = it->is_string()
                              ? it->template get_ref<const std::string&>().size()
                              : (it->is_structured() ? it->dump().size() : std::size_t{0});
    if (n > kMaxMemberBytes) return std::pair{std::string(m.key), n};
  }
  return std::nullopt;
}

std::string too_long(const std::pair<std::string, std::size_t>& m) {
  return "o membro \"" + m.first + "\" tem " + std::to_string(m.second) +
         " bytes; o limite é " + std::to_string(kMaxMemberBytes);
}

void check_member_sizes(const json& j) {
  if (const auto m = oversized_member(j)) refuse(too_long(*m) + ".");
}

}  // namespace

void check_member_sizes(const nlohmann::ordered_json& project) {
  if (const auto m = oversized_member(project))
    throw UserError(too_long(*m));
}

static_assert(static_cast<std::size_t>(kMaxEntryChars) >= kMaxMemberBytes,
              "an entry holds every text a project member may have");

std::string read_project_file(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) throw UserError("Arquivo não encontrado: " + path.toStdString());
  if (info.isDir()) throw UserError("O caminho é uma pasta, não um arquivo: " + path.toStdString());
  if (!info.isFile())
    throw UserError("Não é um arquivo comum (dispositivo, fila ou outro arquivo especial): " +
                    path.toStdString());
  const auto too_big = [&](qint64 n) {
    return UserError("O arquivo tem " + std::to_string(n) +
                     " bytes; um projeto tem poucos kilobytes e o limite é " +
                     std::to_string(kMaxProjectBytes) + " bytes.");
  };
  if (info.size() > static_cast<qint64>(kMaxProjectBytes)) throw too_big(info.size());
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    throw UserError(
        "Não foi possível abrir o arquivo " + path.toStdString() + ": " +
        (f.error() == QFileDevice::PermissionsError ? "permissão negada" : "erro ao abrir"));
  }
  // Read no more than the limit even if the file grows meanwhile.
  const QByteArray bytes = f.read(static_cast<qint64>(kMaxProjectBytes) + 1);
  if (f.error() != QFileDevice::NoError)
    throw UserError("Não foi possível ler o arquivo " + path.toStdString() + ".");
  if (bytes.size() > static_cast<qint64>(kMaxProjectBytes)) throw too_big(bytes.size());
  return bytes.toStdString();
}

json parse_project(std::string_view bytes) {
  if (bytes.size() > kMaxProjectBytes) {
    refuse("o arquivo passa de " + std::to_string(kMaxProjectBytes) + " bytes.");
  }
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) refuse("o arquivo está vazio.");
  check_depth(bytes);
  json j;
  try {
    j = json::parse(bytes.begin(), bytes.end());
  } catch (const json::parse_error& e) {
    std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, bytes.size());
    if (has(e.what(), "UTF-8")) {
      // The reader stops on the byte after a broken sequence; point at where it starts.
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
      if (at > 0 && (at == bytes.size() || byte(at) < 0x80)) --at;
      for (int k = 0; k < 3 && at > 0 && (byte(at) & 0xC0) == 0x80; ++k) --at;
    }
    refuse(json_reason(e.what()) + where(bytes, at) + ".");
  } catch (const json::exception& e) {
    refuse(json_reason(e.what()) + ".");
  }
  if (!j.is_object())
    throw UserError("O arquivo não é um projeto VELTRANO: um objeto JSON era esperado.");
  check_member_sizes(j);
  return j;
}

void apply_project(const json& project, Controls& c) {
  for (const char* key : load_order()) {
    const Member* m = member(key);
    if (!m || !c.has(m->control)) continue;
    try {
      auto it = project.find(key);
      if (it == project.end()) {
        // A missing member: entries and combo boxes empty, check boxes unticked, sliders stay.
        QWidget* w = c.widget(m->control);
        if (qobject_cast<QCheckBox*>(w))
          c.set(m->control, false);
        else if (!qobject_cast<StepSlider*>(w))
          c.set(m->control, QString());
        continue;
      }
      apply_one(*it, m->control, c);
    } catch (const std::exception&) {
      // One control that can't take its value doesn't stop the others.
    }
  }
}

}  // namespace veltrano
