#pragma once

// The expression engine: the parameter block and the expression language of the theoretical
// environment, evaluated element by element over sample arrays and coordinate grids.
//
// An expression can reach only the name table, the user's parameters and the variables x and y.
// Failures are UserError with a Portuguese description.

#include <Eigen/Core>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/user_error.h"

namespace veltrano {

using Eigen::ArrayXd;
using Eigen::ArrayXXd;
using ArrayXXcd = Eigen::ArrayXXcd;

// A real or complex number or array (1-D n×1, or 2-D), truth values, or a text.
class Value {
 public:
  enum class Kind { Real, Complex, Bool, Text };

  Value();  // the real number 0
  Value(double v);
  Value(std::complex<double> v);
  Value(const ArrayXd& a);   // 1-D, stored n×1
  Value(const ArrayXXd& a);  // 2-D
  // Any other Eigen array expression: 1-D when it has one column at compile time.
  template <class D>
  Value(const Eigen::ArrayBase<D>& a) : Value(from_eigen(a)) {}
  static Value boolean(bool b);
  static Value text(std::string s);
  // ndim is 1 (a must be n×1) or 2.
  static Value real_array(ArrayXXd a, int ndim);
  static Value complex_array(ArrayXXcd a, int ndim);
  static Value bool_array(ArrayXXd zeros_and_ones, int ndim);
  // A real (or, with truth, zero-and-one) array over rows × cols doubles, column by column,
  // held with whoever else holds data and changed by none of them.
  static Value real_array(std::shared_ptr<const double> data, Eigen::Index rows, Eigen::Index cols,
                          int ndim, bool truth = false);

  Kind kind() const { return kind_; }
  bool is_real() const { return kind_ == Kind::Real; }
  bool is_complex() const { return kind_ == Kind::Complex; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_text() const { return kind_ == Kind::Text; }
  bool is_array() const { return ndim_ > 0; }
  bool is_scalar() const { return ndim_ == 0 && kind_ != Kind::Text; }  // a plain number
  int ndim() const { return ndim_; }                                    // 0 for numbers and texts
  Eigen::Index rows() const;                                            // 1 for numbers
  Eigen::Index cols() const;
  Eigen::Index size() const;

  // A plain real number or truth value as a double; anything else throws UserError.
  double to_double() const;
  // A plain number (real, complex or truth value); anything else throws UserError.
  std::complex<double> to_complex() const;
  const std::string& as_text() const;  // throws UserError unless a text

  ArrayXXd real_part() const;  // a number gives 1×1; a text throws UserError
  ArrayXXd imag_part() const;
  // The real part with the given shape: a number is repeated, an array must match.
  ArrayXXd real_part_as(Eigen::Index rows, Eigen::Index cols) const;
  ArrayXd real_vector() const;  // real part, flattened column by column

  // Raw storage of arrays: real_data() for Real and Bool arrays, complex_data() for Complex
  // (rows() × cols(), column by column). Copies of a Value share it; it is never changed.
  Eigen::Map<const ArrayXXd> real_data() const;
  Eigen::Map<const ArrayXXcd> complex_data() const;
  std::complex<double> number() const { return num_; }  // storage of plain numbers

 private:
  Kind kind_ = Kind::Real;
  int ndim_ = 0;
  std::complex<double> num_{0.0, 0.0};
  std::shared_ptr<const void> owner_;  // keeps the array alive; null for a borrowed one
  const double* re_ = nullptr;
  const std::complex<double>* cx_ = nullptr;
  Eigen::Index rows_ = 0, cols_ = 0;
  std::string text_;

  template <class D>
  static Value from_eigen(const Eigen::ArrayBase<D>& a) {
    if constexpr (D::ColsAtCompileTime == 1)
      return Value(ArrayXd(a));
    else
      return Value(ArrayXXd(a));
  }

  friend class ParserEngine;
  // A Value over the caller's array without a copy, for the length of one call.
  static Value borrow(const double* data, Eigen::Index rows, Eigen::Index cols, int ndim);
  bool borrows(const double* data) const { return !owner_ && re_ == data && data != nullptr; }
};

// A parameter whose value text is evaluated anew at each evaluation (it uses x or y, or could
// not be evaluated once).
struct DeferredParameter {
  std::string text;
  std::string reason = {};  // why the last evaluation failed, for messages
  bool operator==(const DeferredParameter&) const = default;
};

// The ordered mapping of parameter names to values made from a parameter block. It holds the note
// "_text_box" first (a text) unless erased by its user.
class ParameterSet {
 public:
  // double, an array or text kept as it evaluated, or a deferred parameter.
  using Entry = std::variant<double, Value, DeferredParameter>;

  ParameterSet();               // holds only _text_box = ""
  static ParameterSet empty();  // not even _text_box

  // A new name joins at the end; a known name keeps its position and takes the new value.
  void set(std::string name, Entry value);
  bool erase(std::string_view name);
  // Every entry of other replaces or joins this set, in other's order.
  void merge(const ParameterSet& other);

  const Entry* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::optional<double> number(std::string_view name) const;     // a double entry
  std::optional<std::string> text(std::string_view name) const;  // a text entry
  bool is_deferred(std::string_view name) const;
  std::string text_box() const;  // "" when absent

  std::size_t size() const { return entries_.size(); }
  bool empty_set() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, Entry>>& entries() const { return entries_; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void reindex();
  std::vector<std::pair<std::string, Entry>> entries_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

using Function1D = std::function<Value(const Value& x)>;
using Function2D = std::function<Value(const Value& x, const Value& y)>;

namespace expression {
struct Program;  // a parsed expression
}

class ParserEngine {
 public:
  ParserEngine();
  ~ParserEngine();
  ParserEngine(const ParserEngine&);
  ParserEngine& operator=(const ParserEngine&);

  ParameterSet parse_parameters(std::string_view block) const;
  // Parameters for one evaluation: every deferred parameter that evaluates with the given x and y
  // (0 where not given) is replaced by its value; one that fails stays deferred (unresolved).
  ParameterSet _resolve_params(const ParameterSet* params, const Value* x, const Value* y) const;

  // The expression is parsed once here; syntax errors surface when the function is called. The
  // parameter set is copied: the function sees the values it had when built.
  Function1D build_1d_function(std::string expr, const ParameterSet* params) const;
  Function2D build_2d_function(std::string expr, const ParameterSet* params) const;

  Value safe_evaluate_1d(const Function1D& f, const ArrayXd& x) const;  // throws UserError
  Value safe_evaluate_2d(const Function2D& f, const ArrayXXd& X, const ArrayXXd& Y) const;

  // One evaluation of an expression with the given parameters and variables (either may be
  // null; parameters are used as given, deferred ones unresolved). Throws UserError.
  Value evaluate(std::string_view expr, const ParameterSet* params, const Value* x = nullptr,
                 const Value* y = nullptr) const;

  // Names the expression language offers (the name table, without the np. namespace).
  std::vector<std::string> table_names() const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace veltrano
