#include "plot/ticker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace veltrano::plot {

std::vector<double> nice_ticks(double lo, double hi, int max_intervals) {
  std::vector<double> out;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo <= 0) return {lo};
  max_intervals = std::max(1, max_intervals);
  if (!std::isfinite(hi - lo)) {
    // Limits near the ends of the doubles: the span overflows, a tenth of it does not.
    out = nice_ticks(lo / 10, hi / 10, max_intervals);
    for (double& v : out) v *= 10;
    return out;
  }
  const double raw = (hi - lo) / max_intervals;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  // The smallest nice step that is not below the raw step, as mainstream locators choose it.
  static const double steps[] = {1, 2, 2.5, 5, 10};
  double step = 10 * mag;
  for (double s : steps) {
    if (s * mag >= raw * (1 - 1e-9)) {
      step = s * mag;
      break;
    }
  }
  // Ticks from the first multiple at or above lo to the last at or below hi.
  // The tolerance in steps: lo - eps or hi + eps could overflow next to the largest double.
  const double k0 = std::ceil(lo / step - 1e-9);
  const double k1 = std::floor(hi / step + 1e-9);
  for (double k = k0; k <= k1; k += 1) {
    double v = k * step;
    if (std::abs(v) < step * 1e-10) v = 0;  // no "-0" or 1e-17 at zero
    if (!std::isfinite(v)) break;
    out.push_back(v);
    if (out.size() > 1000) break;
  }
  return out;
}

namespace {

const char* kMinus = "\xe2\x88\x92";  // U+2212

std::string with_minus(std::string s) {
  if (!s.empty() && s[0] == '-') s = kMinus + s.substr(1);
  return s;
}

int decimals_for(double step) {
  if (step <= 0 || !std::isfinite(step)) return 0;
  int d = 0;
  while (d < 15) {
    const double scaled = step * std::pow(10.0, d);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) break;
    ++d;
  }
  return d;
}

}  // namespace

namespace {

// "+1e6", "−2.5e−4", "+1234.5": the shared part of the ticks, as the axis end shows it.
std::string format_offset(double off) {
  const double a = std::abs(off);
  char buf[64];
  std::string body;
  if (a >= 1e4 || a < 1e-3) {
    int e = static_cast<int>(std::floor(std::log10(a)));
    double m = a / std::pow(10.0, e);
    if (m >= 10 - 1e-12) m /= 10, ++e;  // log10 rounding just below a power of ten
    const auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::general, 12);
    std::string ms(buf, r.ptr);
    body = (ms == "1" ? "1" : ms) + "e" + with_minus(std::to_string(e));
  } else {
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::general, 12);
    body.assign(buf, r.ptr);
  }
  return (off < 0 ? kMinus : "+") + body;
}

}  // namespace

TickLabels format_ticks(const std::vector<double>& ticks_in) {
  TickLabels out;
  if (ticks_in.empty()) return out;
  // Ticks whose span is tiny beside their values would all read alike: they show their
  // difference from a round value that the axis end gives ("+1e6").
  double offset = 0;
  if (ticks_in.size() > 1) {
    const auto [mn, mx] = std::minmax_element(ticks_in.begin(), ticks_in.end());
    const double span = *mx - *mn;
    const double amax0 = std::max(std::abs(*mn), std::abs(*mx));
    if (span > 0 && std::isfinite(span) && amax0 / span >= 1e4) {
      const double p = std::pow(10.0, std::floor(std::log10(span)) + 1);
      offset = std::round((0.5 * *mn + 0.5 * *mx) / p) * p;
      if (!std::isfinite(offset)) offset = 0;
    }
  }
  std::vector<double> ticks = ticks_in;
  if (offset != 0)
    for (double& t : ticks) t -= offset;
  double amax = 0;
  for (double t : ticks) amax = std::max(amax, std::abs(t));
  double step = 0;
  if (ticks.size() > 1) {
    step = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < ticks.size(); ++i)
      step = std::min(step, std::abs(ticks[i] - ticks[i - 1]));
  } else {
    step = amax > 0 ? std::pow(10.0, std::floor(std::log10(amax))) : 1;
  }
  if (offset != 0)
    for (double& t : ticks)
      if (std::abs(t) < step * 1e-6) t = 0;  // the offset's own tick, after rounding
  int exponent = 0;
  // Beside an offset the differences go to a power of ten sooner: short labels read best there.
  const double big = offset != 0 ? 1e4 : 1e5, small = offset != 0 ? 1e-2 : 1e-3;
  if (amax >= big || (amax > 0 && amax < small))
    exponent = static_cast<int>(std::floor(std::log10(amax)));
  // Divided by the power rather than multiplied by its inverse, which overflows below 1e-308.
  const double p10 = std::pow(10.0, exponent);
  const int dec = decimals_for(step / p10);
  char buf[64];
  for (double t : ticks) {
    double v = t / p10;
    // Decimal point whatever the process locale: the plot layer may live in any program.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, dec);
    std::string s(buf, r.ptr);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s = s.substr(1);  // "-0.0"
    out.labels.push_back(with_minus(s));
  }
  if (exponent != 0) out.offset_text = "1e" + with_minus(std::to_string(exponent));
  if (offset != 0) out.offset_text += format_offset(offset);
  return out;
}

namespace {

// The exponent k when v is 10^k to rounding, else nothing.
std::optional<int> decade_of(double v) {
  if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
  const double k = std::round(std::log10(v));
  if (std::abs(v / std::pow(10.0, k) - 1) > 1e-9) return std::nullopt;
  return static_cast<int>(k);
}

}  // namespace

std::vector<double> log_ticks(double lo, double hi, int max_intervals) {
  if (lo > hi) std::swap(lo, hi);
  if (!(lo > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return {};
  max_intervals = std::max(1, max_intervals);
  const double s0 = std::log10(lo), s1 = std::log10(hi);
  const double eps = 1e-9 * std::max(1.0, std::abs(s1 - s0));
  const int k0 = static_cast<int>(std::ceil(s0 - eps)), k1 = static_cast<int>(std::floor(s1 + eps));
  std::vector<double> out;
  if (k1 - k0 + 1 >= 2) {
    const int step = std::max(1, (k1 - k0 + 1 + max_intervals) / (max_intervals + 1));
    // Multiples of the step, so that panning keeps the same decades labelled.
    int first = k0;
    while (((first % step) + step) % step != 0) ++first;
    for (int k = first; k <= k1; k += step) out.push_back(std::pow(10.0, k));
    if (out.size() >= 2) return out;
    out.clear();
  }
  for (int k = k0 - 1; k <= k1; ++k)
    for (double m : {1.0, 2.0, 5.0}) {
      const double v = m * std::pow(10.0, k);
      if (v >= lo * (1 - 1e-12) && v <= hi * (1 + 1e-12)) out.push_back(v);
    }
  if (out.size() >= 2 && static_cast<int>(out.size()) <= max_intervals + 1) return out;
  return nice_ticks(lo, hi, max_intervals);
}

std::vector<double> log_minor_ticks(double lo, double hi, const std::vector<double>& major) {
  if (lo > hi) std::swap(lo, hi);
  std::vector<double> out;
  if (!(lo > 0) || !std::isfinite(hi) || major.empty()) return out;
  const int k0 = static_cast<int>(std::floor(std::log10(lo))),
            k1 = static_cast<int>(std::ceil(std::log10(hi)));
  if (k1 - k0 > 300) return out;
  auto is_major = [&](double v) {
    for (double m : major)
      if (std::abs(v - m) <= 1e-9 * m) return true;
    return false;
  };
  // Decades skipped by the major ticks become the minor ones.
  bool skipping = false;
  if (major.size() >= 2) {
    const auto a = decade_of(major[0]), b = decade_of(major[1]);
    skipping = a && b && std::abs(*b - *a) > 1;
  }
  for (int k = k0; k <= k1; ++k) {
    const double p = std::pow(10.0, k);
    if (skipping) {
      if (p >= lo && p <= hi && !is_major(p)) out.push_back(p);
      continue;
    }
    for (int m = 2; m <= 9; ++m) {
      const double v = m * p;
      if (v >= lo && v <= hi && !is_major(v)) out.push_back(v);
    }
  }
  return out;
}

std::vector<double> linear_minor_ticks(double lo, double hi, const std::vector<double>& major) {
  std::vector<double> out;
  if (major.size() < 2) return out;
  if (lo > hi) std::swap(lo, hi);
  const double step = major[1] - major[0];
  if (!(step > 0) || !std::isfinite(step)) return out;
  const double mant = step / std::pow(10.0, std::floor(std::log10(step)));
  const bool five = std::abs(mant - 1) < 1e-6 || std::abs(mant - 2.5) < 1e-6 ||
                    std::abs(mant - 5) < 1e-6 || std::abs(mant - 10) < 1e-6;
  const int ndiv = five ? 5 : 4;
  const double minor = step / ndiv;
  const double k0 = std::ceil((lo - major[0]) / minor - 1e-9),
               k1 = std::floor((hi - major[0]) / minor + 1e-9);
  if (!(k1 - k0 < 5000)) return out;
  for (double k = k0; k <= k1; k += 1) {
    const long long ki = static_cast<long long>(k);
    if (ki % ndiv == 0) continue;  // a major tick
    out.push_back(major[0] + k * minor);
  }
  return out;
}

TickLabels format_log_ticks(const std::vector<double>& ticks) {
  bool decades = !ticks.empty();
  for (double t : ticks) decades = decades && decade_of(t).has_value();
  if (!decades) return format_ticks(ticks);
  static const char* kSup[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                               "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  TickLabels out;
  for (double t : ticks) {
    const int k = *decade_of(t);
    std::string s = "10";
    if (k < 0) s += "\u207b";
    for (char c : std::to_string(std::abs(k))) s += kSup[c - '0'];
    out.labels.push_back(s);
  }
  return out;
}

std::pair<double, double> nonsingular(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
  const double span = std::abs(hi - lo);
  const double mag = std::max(std::abs(lo), std::abs(hi));
  // Limits this close to zero would need a pixel scale beyond the doubles: treat them as zero.
  if (mag < 1e-290) return lo <= hi ? std::pair{-0.05, 0.05} : std::pair{0.05, -0.05};
  if (span <= mag * 1e-12 || span == 0) {
    const double d = mag == 0 ? 0.05 : 0.05 * mag;
    const bool inverted = lo > hi;
    if (inverted) std::swap(lo, hi);
    double a = lo - d, b = hi + d;
    // Next to the largest double the widening goes all to the inner side.
    constexpr double kMax = std::numeric_limits<double>::max();
    if (b > kMax) a = lo - 2 * d, b = hi;
    if (a < -kMax) a = lo, b = hi + 2 * d;
    return inverted ? std::pair{b, a} : std::pair{a, b};
  }
  return {lo, hi};
}

}  // namespace veltrano::plot
