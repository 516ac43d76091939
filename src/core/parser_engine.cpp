// ParserEngine: the parameter block, parameter resolution and the functions built from
// expressions. The language itself lives in expression/.

#include "core/parser_engine.h"

#include <exception>
#include <new>

#include "core/expression/evaluator.h"
#include "core/expression/functions.h"
#include "core/expression/parser.h"

namespace veltrano {

namespace expression {

// A parsed expression, or the syntax error it gave.
struct Program {
  // Null when parsing failed; run() tests this, not error, to tell the two cases apart.
  NodePtr root;
  std::string error;
};

}  // namespace expression

namespace {

using expression::Budget;
using expression::Program;
using expression::Scope;

// Elements of array values the parameters of one block or one resolution may hold in total.
constexpr double kStoredLimit = 16.0 * static_cast<double>(expression::kMaxArrayFromText);

// The result is a view into s, so it lives no longer than the caller's text. Text made only of
// whitespace gives an empty view; without that early return, substr would throw on npos.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Empty pieces are kept: "a,,b" gives three pieces and an empty text gives one empty piece, so
// callers skip the blanks themselves. The pieces are views into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// Accepts "box=" in any letter case, but only with the equals sign directly after the name: "box
// =" is read as an ordinary parameter. The length test comes first because four characters are
// indexed.
bool is_note_line(std::string_view line) {
  if (line.size() < 4) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(line[0]) == 'B' && up(line[1]) == 'O' && up(line[2]) == 'X' && line[3] == '=';
}

// Turns a typed backslash followed by n into a line break, which lets a one-line note span
// several. Any other backslash is kept as it is, including one at the very end.
std::string note_text(std::string_view rest) {
  std::string out;
  rest = trim(rest);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += rest[i];
    }
  }
  return out;
}

// A syntax error is stored instead of thrown, so a function can be built from bad text and reports
// the error when it is called. Other exceptions, such as a failed allocation, pass through.
std::shared_ptr<Program> compile(std::string_view text) {
  auto p = std::make_shared<Program>();
  try {
    p->root = expression::parse_expression(text);
  } catch (const UserError& e) {
    p->error = e.what();
  }
  return p;
}

// The stored syntax error is thrown again at each call, before root is dereferenced.
Value run(const Program& p, const Scope& scope) {
  if (!p.root) throw UserError(p.error);
  return expression::evaluate(*p.root, scope);
}

// Only arrays count towards the limit; numbers and texts are free. The total is raised before the
// test and not lowered after a refusal, so once one array exceeds the limit, later arrays in the
// same pass are refused too.
void charge_stored(double& stored, const ParameterSet::Entry& e) {
  if (const Value* v = std::get_if<Value>(&e); v != nullptr && v->is_array()) {
    stored += static_cast<double>(v->size());
    if (stored > kStoredLimit) throw UserError("parâmetros com arrays grandes demais");
  }
}

// Walks the entries in order, so names keep their positions in the result. Entries that already
// have values are copied, and only deferred texts are parsed and evaluated again. A UserError
// affects just its own entry; other exceptions end the whole resolution.
ParameterSet resolve(const ParameterSet* params, const Value* x, const Value* y) {
  if (params == nullptr) return ParameterSet::empty();
  ParameterSet out = ParameterSet::empty();
  ParameterSet ctx = ParameterSet::empty();  // the entries before it that have values
  const Value zero(0.0);
  // One budget and one stored total serve all deferred entries of this resolution, rather than a
  // fresh allowance for each.
  Budget budget;
  double stored = 0;
  for (const auto& [name, entry] : params->entries()) {
    const auto* deferred = std::get_if<DeferredParameter>(&entry);
    if (deferred == nullptr) {
      out.set(name, entry);
      ctx.set(name, entry);
      continue;
    }
    ParameterSet::Entry value = entry;
    try {
      auto prog = compile(deferred->text);
      Scope scope{x != nullptr ? x : &zero, y != nullptr ? y : &zero, &ctx, &budget};
      ParameterSet::Entry v = run(*prog, scope);
      charge_stored(stored, v);
      value = std::move(v);
    } catch (const UserError& e) {
      // stays unresolved: an expression that uses it fails, saying why
      value = DeferredParameter{deferred->text, e.what()};
    }
    out.set(name, std::move(value));
  }
  return out;
}

bool has_deferred(const ParameterSet* params) {
  if (params == nullptr) return false;
  for (const auto& e : params->entries())
    if (std::holds_alternative<DeferredParameter>(e.second)) return true;
  return false;
}

// Parameters for one call: resolved when some are deferred, else the set as it is.
template <class F>
Value with_resolved(const std::shared_ptr<const ParameterSet>& params, const Value* x,
                    const Value* y, F&& f) {
  // Without deferred entries the shared set is used directly, which avoids a copy at each call.
  // Otherwise the resolved set lives on this stack frame, so f must not keep the pointer it
  // receives.
  if (!has_deferred(params.get())) return f(params.get());
  const ParameterSet resolved = resolve(params.get(), x, y);
  return f(&resolved);
}

// Turns whatever the call throws into a UserError that starts with the prefix. The two specific
// handlers must stay above std::exception, their base class, or their own messages would never be
// used.
Value safe_call(const char* prefix, const std::function<Value()>& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw UserError(std::string(prefix) + "memória insuficiente para o cálculo");
  } catch (const std::bad_function_call&) {
    throw UserError(std::string(prefix) + "nenhuma função para calcular");
  } catch (const std::exception& e) {
    throw UserError(std::string(prefix) + e.what());
  } catch (...) {
    throw UserError(std::string(prefix) + "falha desconhecida");
  }
}

}  // namespace

struct ParserEngine::Impl {};

ParserEngine::ParserEngine() : impl_(std::make_shared<const Impl>()) {
  // Build the name tables now, not during the first draw.
  (void)expression::table();
  (void)expression::np_table();
}
ParserEngine::~ParserEngine() = default;
ParserEngine::ParserEngine(const ParserEngine&) = default;
ParserEngine& ParserEngine::operator=(const ParserEngine&) = default;

// Works in two passes: the first collects the texts by name, the second evaluates them in
// first-seen order. A repeated name keeps its first place but takes its last text, so "a=1, b=a,
// a=5" gives b the value 5.
ParameterSet ParserEngine::parse_parameters(std::string_view block) const {
  std::string note;
  std::vector<std::pair<std::string, std::string>> raw;  // name, value text; first-seen order
  std::unordered_map<std::string, std::size_t> where;
  for (std::string_view line : split(trim(block), '\n')) {
    line = trim(line);
    if (line.empty() || line.find('=') == std::string_view::npos) continue;
    // Tested before the line is split at commas, so a note may contain them. A later note line
    // replaces an earlier one.
    if (is_note_line(line)) {
      note = note_text(line.substr(4));
      continue;
    }
    for (std::string_view piece : split(line, ',')) {
      piece = trim(piece);
      // Only the first equals sign separates name from value; further ones stay in the value text.
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) continue;
      std::string name(trim(piece.substr(0, eq)));
      std::string value(trim(piece.substr(eq + 1)));
      if (name.empty()) continue;
      // raw.size() is the index a new name is about to take. emplace copies the name into the map,
      // so moving it into raw afterwards is fine.
      auto [it, fresh] = where.emplace(name, raw.size());
      if (fresh)
        raw.emplace_back(std::move(name), std::move(value));
      else
        raw[it->second].second = std::move(value);
    }
  }

  ParameterSet out;
  // Set before the parameters so that the note comes first in the order, with an empty text when
  // the block has no note.
  out.set("_text_box", Value::text(note));
  ParameterSet ctx = out;  // the name table sits below it; evaluated parameters join it
  Budget budget;
  double stored = 0;
  for (auto& [name, text] : raw) {
    auto prog = compile(text);
    if (!prog->root) continue;  // not an expression at all: dropped
    try {
      // x and y are null here, so an expression that needs them fails and is kept as deferred text
      // for resolve() to try later.
      Value v = run(*prog, Scope{nullptr, nullptr, &ctx, &budget});
      ParameterSet::Entry entry;
      // Arrays and texts are stored as they evaluated; a plain number or truth value becomes a
      // double.
      if (v.is_array() || v.is_text())
        entry = std::move(v);
      else
        entry = v.to_double();  // a complex number fails here and defers
      // Charged before either set is updated, so a refused array never becomes visible to the
      // parameters after it.
      charge_stored(stored, entry);
      ctx.set(name, entry);
      out.set(name, std::move(entry));
    } catch (const UserError& e) {
      out.set(name, DeferredParameter{text, e.what()});
    } catch (const std::bad_alloc&) {
      out.set(name, DeferredParameter{text, "memória insuficiente"});
    }
  }
  return out;
}

ParameterSet ParserEngine::_resolve_params(const ParameterSet* params, const Value* x,
                                           const Value* y) const {
  return resolve(params, x, y);
}

Function1D ParserEngine::build_1d_function(std::string expr, const ParameterSet* params) const {
  // The returned function holds only shared pointers to the parsed expression and the copied
  // parameters. Copying it is therefore cheap, and it may outlive both the engine and params.
  std::shared_ptr<const Program> prog = compile(expr);
  std::shared_ptr<const ParameterSet> ps =
      params != nullptr ? std::make_shared<const ParameterSet>(*params) : nullptr;
  return [prog, ps](const Value& x) -> Value {
    return with_resolved(ps, &x, nullptr, [&](const ParameterSet* p) {
      // The expression itself gets a null y, whereas deferred parameters resolved for the same
      // call read y as 0.
      return run(*prog, Scope{&x, nullptr, p, nullptr});
    });
  };
}

Function2D ParserEngine::build_2d_function(std::string expr, const ParameterSet* params) const {
  std::shared_ptr<const Program> prog = compile(expr);
  std::shared_ptr<const ParameterSet> ps =
      params != nullptr ? std::make_shared<const ParameterSet>(*params) : nullptr;
  return [prog, ps](const Value& x, const Value& y) -> Value {
    return with_resolved(ps, &x, &y, [&](const ParameterSet* p) {
      return run(*prog, Scope{&x, &y, p, nullptr});
    });
  };
}

// The arguments are lent to the function for the call; a result that still holds one of them
// is copied before it leaves.
Value ParserEngine::safe_evaluate_1d(const Function1D& f, const ArrayXd& x) const {
  return safe_call("Erro no cálculo 1D: ", [&] {
    Value r = f(Value::borrow(x.data(), x.size(), 1, 1));
    // For the expression "x" the result can point straight at the caller's array without owning
    // it; returning that would leave a dangling pointer once the array is gone.
    return r.borrows(x.data()) ? Value(x) : r;
  });
}

Value ParserEngine::safe_evaluate_2d(const Function2D& f, const ArrayXXd& X,
                                     const ArrayXXd& Y) const {
  return safe_call("Erro no cálculo 2D: ", [&] {
    Value r = f(Value::borrow(X.data(), X.rows(), X.cols(), 2),
                Value::borrow(Y.data(), Y.rows(), Y.cols(), 2));
    // Either grid may come back unchanged, so both addresses are checked. An empty grid with null
    // data never counts as borrowed.
    if (r.borrows(X.data())) return Value(X);
    if (r.borrows(Y.data())) return Value(Y);
    return r;
  });
}

// Parses the text at each call and adds no prefix to errors; for repeated evaluation the build
// functions avoid the parsing.
Value ParserEngine::evaluate(std::string_view expr, const ParameterSet* params, const Value* x,
                             const Value* y) const {
  auto prog = compile(expr);
  return run(*prog, Scope{x, y, params, nullptr});
}

std::vector<std::string> ParserEngine::table_names() const {
  std::vector<std::string> out;
  for (const auto& d : expression::table()) out.emplace_back(d.name);
  // Added by hand after the table's own entries; the names found under np are not listed.
  out.emplace_back("np");
  return out;
}

}  // namespace veltrano
