/*
 * Collects the control values into an ordered JSON object and prints it, and on the way back
 * reads, checks and applies such an object. When opening, read_project_file delivers the bytes,
 * parse_project scans them before it lets the JSON reader build anything, and apply_project sets
 * the controls. Choices that depend on the data wait for apply_project_after_data. Saving and
 * loading use the same table of control members, so a key means the same control in both
 * directions. Problems with the file itself are raised as UserError.
 */
#include "ui/project_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/user_error.h"
#include "ui/project/control_table.h"

namespace veltrano {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

using project::ControlMember;
using project::Kind;
using project::control_members;

constexpr const char* kVersionKey = "format_version";

// newer_format_notice relies on this list: a section constant missing here would be reported to
// the user as an unknown member.
bool is_section(std::string_view key) {
  for (const char* k :
       {section::kMosaicOpen, section::kFigureDrawn, section::kFigureEdits, section::kFigureAction,
        section::kFigureHistory, section::kData, section::kBaselinePoints,
        section::kBaselineMarking, section::kThermalLensFiles, section::kBatchSamples,
        section::kAnnotations})
    if (key == k) return true;
  return false;
}

// Sections that may carry data tables, and so a file past kMaxProjectBytes.
bool carries_tables(std::string_view key) {
  return key == section::kData || key == section::kThermalLensFiles ||
         key == section::kBatchSamples;
}

// The text form of a stored value, as an entry shows it.
QString text_form(const json& v) {
  // Strings are taken bare because dump() would put quotes around them. Other values get a printed
  // form: true becomes "True", null becomes "None" and 2.5 becomes "2.5".
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  if (v.is_null()) return QStringLiteral("None");
  return QString::fromStdString(v.dump());
}

// Follows emptiness, not meaning: the number 0 is false, but the text "0" is true because it has a
// character. Null is false.
bool truthy(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  // The library's empty() is false for every string, so the text itself is asked.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

// The widget's type decides the conversion, not the Kind in the table. A slider ignores anything
// but a number or a boolean, a check box takes any value through truthy, and text widgets take any
// value through text_form.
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
  for (const auto& m : control_members()) {
    // A control the panel lacks still writes its member, with the fixed value from the table, so
    // the first format's members are there whatever the panel holds. Further controls that are
    // absent are simply left out.
    if (m.first_format && !c.has(m.control)) {
      p[m.key] = m.absent;
      continue;
    }
    if (!c.has(m.control)) continue;
    // The version goes in just before the first further control, because the ordered object keeps
    // insertion order. The check after the loop adds it when the panel has none of those controls.
    if (!m.first_format && p.find(kVersionKey) == p.end()) p[kVersionKey] = kProjectFormatVersion;
    switch (m.kind) {
      case Kind::Text:
        p[m.key] = c.text(m.control);
        break;
      case Kind::Area:
        if (const auto* a = c.get<QPlainTextEdit>(m.control)) p[m.key] = a->toPlainText().toStdString();
        break;
      case Kind::Number:
        p[m.key] = c.number(m.control, 0.0);
        break;
      case Kind::Flag:
        // Flags are stored as 1 or 0, not as true or false. Both loading paths accept either form
        // through truthy.
        p[m.key] = c.checked(m.control, false) ? 1 : 0;
        break;
    }
  }
  if (p.find(kVersionKey) == p.end()) p[kVersionKey] = kProjectFormatVersion;
  return p;
}

std::string format_project(const ojson& project) {
  // One member per line; a structured value stays on its member's line.
  const char* const eol =
#ifdef _WIN32
      "\r\n";
#else
      "\n";
#endif
  // The separator is written before each member, so no comma follows the last one. An empty object
  // gives "{}", and the text ends at the brace without a line break.
  std::string s = "{";
  bool first = true;
  for (const auto& [key, value] : project.items()) {
    s += first ? eol : std::string(",") + eol;
    first = false;
    s += "  ";
    s += ojson(key).dump(-1, ' ', /*ensure_ascii=*/true);
    s += ": ";
    s += value.dump(-1, ' ', /*ensure_ascii=*/true);
  }
  s += first ? "}" : std::string(eol) + "}";
  return s;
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

std::string too_big_text(std::size_t n) {
  return "O arquivo tem " + std::to_string(n) +
         " bytes; um projeto tem poucos kilobytes e o limite é " +
         std::to_string(kMaxProjectBytes) + " bytes.";
}

// One pass before the reader builds anything. Nesting is bounded: writing or freeing a value
// nested hundreds of thousands deep recurses once per level and overflows the stack. A file
// past kMaxProjectBytes must be one with data tables, and even then hold no more than that
// outside its texts (the reader makes a value of every number, 16 bytes or more each).
void scan(std::string_view bytes) {
  // Follows only strings, brackets and colons; real syntax checking is left to the JSON reader.
  // Brackets inside strings must not count, hence the string and escape states.
  int depth = 0;
  bool in_string = false, escaped = false;
  std::size_t outside = 0, string_start = 0;
  std::string_view last_top_string;
  bool tables = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so \" does not close the
      // string, while in \\" the second backslash is used up and the quote does close it.
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        in_string = false;
        // At depth 1 the last string before a colon is a member's key. It is kept as written,
        // without decoding escapes, and as a view, so nothing is copied.
        if (depth == 1) last_top_string = bytes.substr(string_start, i - string_start);
      }
      continue;
    }
    // Counts whatever lies outside strings, including blanks and opening quotes. The contents of
    // strings never reach this line.
    ++outside;
    if (ch == '"') {
      in_string = true;
      string_start = i + 1;
    } else if (ch == ':') {
      if (depth == 1 && carries_tables(last_top_string)) tables = true;
    } else if (ch == '[' || ch == '{') {
      // Level 64 is still accepted and level 65 is refused, with the position of the bracket that
      // opens it.
      if (++depth > kMaxProjectDepth) {
        refuse("listas ou objetos aninhados em mais de " + std::to_string(kMaxProjectDepth) +
               " níveis" + where(bytes, i) + ".");
      }
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  // Both conditions apply only past 16 MiB. A 100 MiB file with a "data" member and 2 MiB outside
  // its strings goes on to the reader; the same file without a table section is refused.
  if (bytes.size() > kMaxProjectBytes && (!tables || outside > kMaxProjectBytes))
    throw UserError(too_big_text(bytes.size()));
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The reader's English diagnosis, said in Portuguese: the first entry whose words it holds.
std::string json_reason(std::string_view what) {
  // The order matters, since the first match wins. "unexpected end of input" contains "expected
  // end of input" and so must stand before it, and the broad "parsing object" and "parsing array"
  // come after the more specific phrases.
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
  for (const auto& m : control_members()) {
    const auto it = j.find(m.key);
    if (it == j.end()) continue;
    // Strings are measured in bytes and structured values by their dumped text, which is what
    // text_form would hand to an entry. Numbers, flags and null count as zero because their text
    // is short.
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

// When reading, an oversized member makes the file an invalid project. The public overload below
// is for saving and gives the bare reason without that prefix.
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
  // The kind of file is settled before open(), because opening or reading a pipe or a device could
  // block.
  if (!info.isFile())
    throw UserError("Não é um arquivo comum (dispositivo, fila ou outro arquivo especial): " +
                    path.toStdString());
  const auto too_big = [&](qint64 n) {
    return UserError("O arquivo tem " + std::to_string(n) +
                     " bytes; o limite de um projeto com os dados incluídos é " +
                     std::to_string(kMaxProjectWithDataBytes) + " bytes.");
  };
  if (info.size() > static_cast<qint64>(kMaxProjectWithDataBytes)) throw too_big(info.size());
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    throw UserError(
        "Não foi possível abrir o arquivo " + path.toStdString() + ": " +
        (f.error() == QFileDevice::PermissionsError ? "permissão negada" : "erro ao abrir"));
  }
  // Read no more than the limit even if the file grows meanwhile.
  // Read no more than the limit even if the file grows meanwhile.
  // Straight into the text that is parsed (no second copy of a large project).
  std::string bytes(static_cast<std::size_t>(info.size()) + 1, '\0');
  // The buffer is one byte longer than the reported size, so the end shows without growing it: for
  // a 1000-byte file the second read asks for one byte, gets 0 and ends the loop.
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // Reached only with a full buffer. Growth is capped at the limit plus one byte, and that
      // extra byte tells a file exactly at the limit from one past it.
      if (got > kMaxProjectWithDataBytes) throw too_big(static_cast<qint64>(got));
      bytes.resize(std::min(2 * got + 4096, kMaxProjectWithDataBytes + 1));
    }
    const qint64 n = f.read(bytes.data() + got, static_cast<qint64>(bytes.size() - got));
    if (n < 0 || f.error() != QFileDevice::NoError)
      throw UserError("Não foi possível ler o arquivo " + path.toStdString() + ".");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero filling that no read has overwritten, which would otherwise reach the parser
  // as content.
  bytes.resize(got);
  return bytes;
}

json parse_project(std::string_view bytes) {
  if (bytes.size() > kMaxProjectWithDataBytes) {
    refuse("o arquivo passa de " + std::to_string(kMaxProjectWithDataBytes) + " bytes.");
  }
  // Zero bytes and blanks alone both end here, so the user reads that the file is empty instead of
  // a syntax message.
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) refuse("o arquivo está vazio.");
  scan(bytes);
  json j;
  try {
    j = json::parse(bytes.begin(), bytes.end());
  } catch (const json::parse_error& e) {
    // The reader counts bytes from 1 while where() takes an offset from 0. A count of 0 stays 0 so
    // that the subtraction can't wrap around.
    std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, bytes.size());
    if (has(e.what(), "UTF-8")) {
      // The reader stops on the byte after a broken sequence; point at where it starts.
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
      // At the end of the input or on an ASCII byte, the broken sequence lies just before, so step
      // back once. Then go back over at most three continuation bytes, as a UTF-8 sequence has at
      // most four bytes. For a quote, 0xC3 and another quote, the offset moves from 2 to 1.
      if (at > 0 && (at == bytes.size() || byte(at) < 0x80)) --at;
      for (int k = 0; k < 3 && at > 0 && (byte(at) & 0xC0) == 0x80; ++k) --at;
    }
    refuse(json_reason(e.what()) + where(bytes, at) + ".");
  } catch (const json::exception& e) {
    // Other reader errors, such as a number overflow, carry no byte position, so this message has
    // no line or column. parse_error derives from this type and therefore has to be caught first.
    refuse(json_reason(e.what()) + ".");
  }
  if (!j.is_object())
    throw UserError("O arquivo não é um projeto VELTRANO: um objeto JSON era esperado.");
  check_member_sizes(j);
  // The text 2 is accepted, while 2.0 (a float), -1, 0 and "2" are refused. The upper bound also
  // makes the conversion to int in project_version fit.
  if (const auto v = j.find(kVersionKey);
      v != j.end() && (!v->is_number_unsigned() || v->get<std::uint64_t>() < 1 ||
                       v->get<std::uint64_t>() > 1'000'000))
    refuse("o membro \"format_version\" deve ser um número inteiro a partir de 1.");
  return j;
}

// Meant for parsed JSON, where a non-negative integer is stored as unsigned. In an object built in
// code from a plain int the number is signed, and this would answer 1.
int project_version(const json& project) {
  const auto v = project.find(kVersionKey);
  return v == project.end() || !v->is_number_unsigned() ? 1 : static_cast<int>(v->get<std::uint64_t>());
}

std::optional<std::string> newer_format_notice(const json& project) {
  const int version = project_version(project);
  if (version <= kProjectFormatVersion) return std::nullopt;
  std::string unknown;
  for (const auto& [key, value] : project.items()) {
    // Known means the mode, the version, a control in the table or a section. Everything else is
    // listed, in the sorted key order of the parsed object.
    if (key == "mode" || key == kVersionKey || project::member_by_key(key) || is_section(key))
      continue;
    if (!unknown.empty()) unknown += ", ";
    unknown += "\"" + (key.size() > 64 ? key.substr(0, 64) + "…" : key) + "\"";
  }
  std::string text = "Este projeto foi gravado por uma versão mais nova do VELTRANO (formato " +
                     std::to_string(version) + "; esta versão lê até o formato " +
                     std::to_string(kProjectFormatVersion) + "). ";
  text += unknown.empty() ? std::string("Todos os membros foram reconhecidos; o que mudou de sentido "
                                        "nas versões novas pode não ser restaurado.")
                          : "O que esta versão não conhece foi ignorado: " + unknown + ".";
  return text;
}

namespace {

// A further control from its member; a missing member or a value of the wrong kind leaves it.
void apply_later(const ControlMember& m, const json& v, Controls& c) {
  // Stricter than apply_one: nothing is converted between kinds, so the text "true" does not tick
  // a box and the number 5 does not fill an entry. In those cases the control keeps its value.
  switch (m.kind) {
    case Kind::Flag:
      if (v.is_boolean() || v.is_number()) c.set(m.control, truthy(v));
      break;
    case Kind::Number:
      if (auto* s = c.get<StepSlider>(m.control); s && v.is_number()) s->set_value_f(v.get<double>());
      break;
    case Kind::Text:
    case Kind::Area:
      if (v.is_string()) c.set(m.control, QString::fromStdString(v.get<std::string>()));
      break;
  }
}

}  // namespace

void apply_project(const json& project, Controls& c) {
  const bool later_format = project_version(project) >= 2;
  // The load order comes from the table because the parsed object sorts its keys and has lost the
  // order of the file.
  for (const char* key : project::first_format_load_order()) {
    const ControlMember* m = project::member_by_key(key);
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
      // The writer of the later formats adds the line feed of the first one to the text area;
      // taking it off again keeps the text from growing a line at every save.
      if (later_format && m->kind == Kind::Text && std::string_view(key) == "params_box" &&
          it->is_string()) {
        std::string text = it->get<std::string>();
        // Exactly one line feed is taken off, the one added on saving: "a" with two feeds comes
        // back with one, so blank lines typed by the user survive.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        c.set(m->control, QString::fromStdString(text));
        continue;
      }
      apply_one(*it, m->control, c);
    } catch (const std::exception&) {
      // One control that can't take its value doesn't stop the others.
    }
  }
  // For a first-format file the further controls are left alone, not reset.
  if (!later_format) return;
  for (const auto& m : control_members()) {
    if (m.first_format || m.after_data || !c.has(m.control)) continue;
    if (const auto it = project.find(m.key); it != project.end()) apply_later(m, *it, c);
  }
}

void apply_project_after_data(const json& project, Controls& c) {
  if (project_version(project) < 2) return;
  for (const auto& m : control_members()) {
    // Takes exactly the members that apply_project's second loop skips for after_data, so no
    // further control is set twice.
    if (!m.after_data || !c.has(m.control)) continue;
    if (const auto it = project.find(m.key); it != project.end()) apply_later(m, *it, c);
  }
}

void check_project_size(const ojson& project, std::size_t bytes) {
  // Mirrors the reader's size rule from the member names. At 20 MiB a project with a "data" member
  // passes and one without a table section is refused. The larger limit is tested first so that
  // its message can suggest leaving the data out.
  bool tables = false;
  for (const auto& [key, value] : project.items()) tables = tables || carries_tables(key);
  if (bytes > kMaxProjectWithDataBytes)
    throw UserError("o projeto teria " + std::to_string(bytes) + " bytes; o limite de um projeto "
                    "com os dados incluídos é " + std::to_string(kMaxProjectWithDataBytes) +
                    " bytes (desmarque \"Incluir dados no projeto\")");
  if (bytes > kMaxProjectBytes && !tables)
    throw UserError("o projeto teria " + std::to_string(bytes) + " bytes; o limite é " +
                    std::to_string(kMaxProjectBytes) + " bytes");
}

}  // namespace veltrano
