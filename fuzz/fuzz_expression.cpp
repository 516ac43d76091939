// libFuzzer target for the expression engine: a parameter block and an expression, parsed and
// evaluated over numbers, samples and a grid. Anything but a UserError is a finding.
//
// Input: the parameter block, a byte 0x01, the expression (without 0x01 the whole input is the
// expression and the block is empty).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/parser_engine.h"

namespace {

const veltrano::ParserEngine& engine() {
  static const veltrano::ParserEngine e;
  return e;
}

void check(const veltrano::Value& v) {
  if (v.is_text()) return;
  // Touch the result so that a malformed value shows up under the sanitizers.
  volatile double sink = v.real_part().sum() + v.imag_part().sum();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view block, expr = in;
  if (auto cut = in.find('\x01'); cut != std::string_view::npos) {
    block = in.substr(0, cut);
    expr = in.substr(cut + 1);
  }
  const veltrano::ParserEngine& p = engine();
  const veltrano::ParameterSet params = p.parse_parameters(block);
  (void)p._resolve_params(&params, nullptr, nullptr);

  const veltrano::ArrayXd x = veltrano::ArrayXd::LinSpaced(9, -2.0, 2.0);
  const veltrano::ArrayXXd X = x.head(4).transpose().replicate(3, 1);
  const veltrano::ArrayXXd Y = x.tail(3).replicate(1, 4);
  try {
    check(p.evaluate(expr, &params));
  } catch (const veltrano::UserError&) {
  }
  try {
    check(p.build_1d_function(std::string(expr), &params)(veltrano::Value(x)));
  } catch (const veltrano::UserError&) {
  }
  try {
    check(p.build_2d_function(std::string(expr), &params)(veltrano::Value(X), veltrano::Value(Y)));
  } catch (const veltrano::UserError&) {
  }
  try {
    check(p.safe_evaluate_1d(p.build_1d_function(std::string(expr), &params), x));
  } catch (const veltrano::UserError&) {
  }
  return 0;
}
