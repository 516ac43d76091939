// Value and ParameterSet: the data the expression engine hands to its callers.

#include <cstddef>

#include "core/parser_engine.h"

namespace veltrano {

Value::Value() = default;
Value::Value(double v) : num_(v, 0.0) {}
Value::Value(std::complex<double> v) : kind_(Kind::Complex), num_(v) {}
namespace {

// Puts the array behind a shared pointer to const. Its heap data no longer moves after that, so a
// raw data() pointer stays valid for as long as owner_ holds it.
template <class A>
std::shared_ptr<const A> hold(A a) {
  return std::make_shared<const A>(std::move(a));
}

}  // namespace

Value::Value(const ArrayXd& a) : ndim_(1) {
  auto p = hold(ArrayXXd(a));
  re_ = p->data();
  rows_ = p->rows();
  cols_ = 1;
  owner_ = std::move(p);
}

Value::Value(const ArrayXXd& a) : ndim_(2) {
  auto p = hold(a);
  re_ = p->data();
  rows_ = p->rows();
  cols_ = p->cols();
  owner_ = std::move(p);
}

// owner_ stays empty: nothing here keeps data alive, so the caller must do so while the value is
// read. Columns lie one after the other, as real_data maps them.
Value Value::borrow(const double* data, Eigen::Index rows, Eigen::Index cols, int ndim) {
  Value v;
  v.ndim_ = ndim;
  v.re_ = data;
  v.rows_ = rows;
  v.cols_ = cols;
  return v;
}

// A complex array fills cx_ and leaves re_ unset, so it gets an empty 0 by 0 map here;
// complex_data does the reverse.
Eigen::Map<const ArrayXXd> Value::real_data() const {
  return Eigen::Map<const ArrayXXd>(re_, kind_ == Kind::Complex ? 0 : rows_,
                                    kind_ == Kind::Complex ? 0 : cols_);
}

Eigen::Map<const ArrayXXcd> Value::complex_data() const {
  return Eigen::Map<const ArrayXXcd>(cx_, kind_ == Kind::Complex ? rows_ : 0,
                                     kind_ == Kind::Complex ? cols_ : 0);
}

Value Value::boolean(bool b) {
  Value v(b ? 1.0 : 0.0);
  v.kind_ = Kind::Bool;
  return v;
}

Value Value::text(std::string s) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(s);
  return v;
}

Value Value::real_array(ArrayXXd a, int ndim) {
  Value v;
  v.ndim_ = ndim;
  auto p = hold(std::move(a));
  v.re_ = p->data();
  v.rows_ = p->rows();
  v.cols_ = p->cols();
  v.owner_ = std::move(p);
  return v;
}

Value Value::real_array(std::shared_ptr<const double> data, Eigen::Index rows, Eigen::Index cols,
                        int ndim, bool truth) {
  Value v;
  v.kind_ = truth ? Kind::Bool : Kind::Real;
  v.ndim_ = ndim;
  // get() has to run before the move below, which leaves data null. The buffer is shared with the
  // caller, not copied.
  v.re_ = data.get();
  v.rows_ = rows;
  v.cols_ = cols;
  v.owner_ = std::move(data);
  return v;
}

Value Value::complex_array(ArrayXXcd a, int ndim) {
  Value v;
  v.kind_ = Kind::Complex;
  v.ndim_ = ndim;
  auto p = hold(std::move(a));
  v.cx_ = p->data();
  v.rows_ = p->rows();
  v.cols_ = p->cols();
  v.owner_ = std::move(p);
  return v;
}

Value Value::bool_array(ArrayXXd zeros_and_ones, int ndim) {
  Value v = real_array(std::move(zeros_and_ones), ndim);
  v.kind_ = Kind::Bool;
  return v;
}

// A scalar counts as 1 by 1 whatever rows_ and cols_ hold, so size() gives 1 for it.
Eigen::Index Value::rows() const { return ndim_ == 0 ? 1 : rows_; }

Eigen::Index Value::cols() const { return ndim_ == 0 ? 1 : cols_; }

Eigen::Index Value::size() const { return rows() * cols(); }

// A truth value passes as 1 or 0. The kind decides, not the number: a complex 2+0i is refused as
// well.
double Value::to_double() const {
  if (ndim_ != 0 || kind_ == Kind::Text) throw UserError("o valor não é um número real");
  if (kind_ == Kind::Complex) throw UserError("um número complexo não pode virar número real");
  return num_.real();
}

std::complex<double> Value::to_complex() const {
  if (ndim_ != 0 || kind_ == Kind::Text) throw UserError("o valor não é um número");
  return num_;
}

const std::string& Value::as_text() const {
  if (kind_ != Kind::Text) throw UserError("o valor não é um texto");
  return text_;
}

ArrayXXd Value::real_part() const {
  if (kind_ == Kind::Text) throw UserError("um texto não tem valor numérico");
  if (ndim_ == 0) return ArrayXXd::Constant(1, 1, num_.real());
  if (kind_ == Kind::Complex) return complex_data().real();
  return real_data();
}

ArrayXXd Value::imag_part() const {
  if (kind_ == Kind::Text) throw UserError("um texto não tem valor numérico");
  if (ndim_ == 0) return ArrayXXd::Constant(1, 1, num_.imag());
  if (kind_ == Kind::Complex) return complex_data().imag();
  return ArrayXXd::Zero(rows(), cols());
}

// Only a true scalar spreads over the shape. A 2 by 3 array asked for as 3 by 2 keeps its six
// values in column order, and a 1 by 1 array asked for as 2 by 2 throws.
ArrayXXd Value::real_part_as(Eigen::Index rows, Eigen::Index cols) const {
  if (kind_ == Kind::Text) throw UserError("um texto não tem valor numérico");
  if (ndim_ == 0) return ArrayXXd::Constant(rows, cols, num_.real());
  ArrayXXd r = real_part();
  if (r.rows() == rows && r.cols() == cols) return r;
  if (r.size() == rows * cols) return r.reshaped(rows, cols);
  throw UserError("o resultado tem " + std::to_string(r.size()) + " valores, esperados " +
                  std::to_string(rows * cols));
}

ArrayXd Value::real_vector() const { return real_part().reshaped(); }

// ---- ParameterSet ----

ParameterSet::ParameterSet() { set("_text_box", Value::text("")); }

ParameterSet ParameterSet::empty() {
  ParameterSet p;
  // Takes out the text box entry the constructor puts in; text_box() then falls back to an empty
  // string.
  p.entries_.clear();
  p.index_.clear();
  return p;
}

// index_ maps a name to its position in entries_, so it must be rebuilt when positions shift:
// erasing b from a, b, c moves c from 2 to 1.
void ParameterSet::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

void ParameterSet::set(std::string name, Entry value) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // size() is read before the append, so it is the new entry's position, and the index copies name
  // before the next line moves it away.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(value));
}

bool ParameterSet::erase(std::string_view name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
  return true;
}

// On a shared name the value from other wins but the entry keeps its place here; new names go to
// the end.
void ParameterSet::merge(const ParameterSet& other) {
  for (const auto& [n, v] : other.entries_) set(n, v);
}

// The pointer leads into entries_, so use it before the next set or erase.
const ParameterSet::Entry* ParameterSet::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// Gives nothing for a missing name and also for a number wrapped in a Value: the entry must hold a
// bare double.
std::optional<double> ParameterSet::number(std::string_view name) const {
  const Entry* e = find(name);
  if (e == nullptr || !std::holds_alternative<double>(*e)) return std::nullopt;
  return std::get<double>(*e);
}

std::optional<std::string> ParameterSet::text(std::string_view name) const {
  const Entry* e = find(name);
  if (e == nullptr || !std::holds_alternative<Value>(*e)) return std::nullopt;
  const Value& v = std::get<Value>(*e);
  if (!v.is_text()) return std::nullopt;
  return v.as_text();
}

bool ParameterSet::is_deferred(std::string_view name) const {
  const Entry* e = find(name);
  return e != nullptr && std::holds_alternative<DeferredParameter>(*e);
}

std::string ParameterSet::text_box() const { return text("_text_box").value_or(""); }

}  // namespace veltrano
