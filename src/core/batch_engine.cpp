#include "core/batch_engine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numeric>

#include "core/experimental/models.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"

namespace veltrano {

namespace {

constexpr const char* kDash = "—";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Formats in two passes: the first call only measures, the second writes. The format must take an
// int precision followed by a double, as "%.*f" does. The extra byte holds the terminator that
// snprintf writes and is cut off at the end. The decimal sign follows LC_NUMERIC.
std::string printf_text(const char* fmt, int precision, double v) {
  const int len = std::snprintf(nullptr, 0, fmt, precision, v);
  if (len < 0) return {};
  std::string out(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, precision, v);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Gives the fewest digits that read back as the same double, whatever the locale. That form needs
// at most 24 characters, so the buffer cannot run out.
std::string shortest_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string_view trim(std::string_view s) {
  const auto* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Reads a whole text as a double, independently of the process locale (the toolkit sets the
// user's locale, whose decimal separator may be a comma). Blanks around the number are allowed;
// a value beyond the double range reads as ±inf or 0, as a correctly rounded reader gives.
std::optional<double> parse_double(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  // from_chars takes a leading minus but rejects a plus, so the sign is taken off by hand. The
  // second check is needed because "+-5" would otherwise pass as -5.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The number must use up the whole text: "1,5" stops at the comma and "3 mm" at the blank, and
  // both are refused.
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  // from_chars leaves v untouched when the value is out of range, so the result is rebuilt from
  // the sign of the exponent: 1e400 becomes infinity and 1e-400 becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// The fallback serves only a missing key. A key that is present with an empty or unreadable text
// throws, which stops fit_all before any sample has changed.
double geometry_value(const std::map<std::string, std::string>& geo, const std::string& key,
                      double fallback) {
  const auto it = geo.find(key);
  if (it == geo.end()) return fallback;
  if (const auto v = parse_double(it->second)) return *v;
  throw UserError("Valor inválido na geometria Shen (" + key + "): '" + it->second +
                  "' não é um número.");
}

// File name without folder and last extension; leading points do not start an extension.
std::string label_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  const auto first = name.find_first_not_of('.');
  // Examples: "a.tar.gz" gives "a.tar", while ".dados" has its only point before the first other
  // character and is kept whole.
  if (dot == std::string::npos || first == std::string::npos || first > dot) return name;
  return name.substr(0, dot);
}

// A known model gets its whole label list whatever the count is; only an unknown model gets p0, p1
// and so on, one per parameter.
std::vector<std::string> labels_for(const std::string& model, std::size_t count) {
  const auto it = PARAM_LABELS.find(model);
  if (it != PARAM_LABELS.end()) return {it->second.begin(), it->second.end()};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "p";  // appended, not "p" + …: GCC 12 warns falsely on that form
    name += std::to_string(i);
    out.push_back(std::move(name));
  }
  return out;
}

// The value under a key: the parameter with that label, else the derived value.
const std::variant<double, std::string>* find_value(const SampleResult& s, const std::string& key,
                                                    std::variant<double, std::string>& slot) {
  // The sample must have a result, since popt is dereferenced unchecked; both callers test it
  // first.
  const auto& p = *s.popt;
  // The label list and the parameters may differ in length, so only the part they share is
  // searched.
  const std::size_t k = std::min(p.size(), s.plabels.size());
  for (std::size_t i = 0; i < k; ++i) {
    if (s.plabels[i] == key) {
      // Parameters are plain doubles but the caller expects a pointer to a variant, so the value
      // is copied into the caller's slot. The pointer is good only until the slot is used again; a
      // derived value is instead pointed to inside the sample.
      slot = p[i];
      return &slot;
    }
  }
  const auto it = s.derived.find(key);
  return it == s.derived.end() ? nullptr : &it->second;
}

struct MinMax {
  double lo, hi;
  double range() const { return hi - lo; }
};

// Range over the finite values; an empty or all-undefined series has range 0.
MinMax finite_min_max(const ArrayXd& y) {
  // Starting with the limits reversed means lo stays above hi exactly when no finite value was
  // seen, which the test after the loop relies on.
  MinMax m{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : y) {
    if (!std::isfinite(v)) continue;
    m.lo = std::min(m.lo, v);
    m.hi = std::max(m.hi, v);
  }
  if (m.lo > m.hi) m = {0.0, 0.0};
  return m;
}

// What a sample gets from one successful fit; assigned as a whole so that a failure halfway
// never leaves a sample with a mix of two results.
struct Outcome {
  // fit_one fills this type by position, so the order of the fields must stay in step with its
  // brace lists.
  std::string model;
  ModelFunction func;
  std::vector<double> popt;
  std::vector<std::string> plabels;
  double r2 = 0;
  Derived derived;
  StandardErrors std_errors;
};

}  // namespace

// Only a reference is kept, so the engine must outlive the batch.
BatchEngine::BatchEngine(ExperimentalEngine& exp) : exp_(exp) {}

void BatchEngine::clear() { samples_.clear(); }

SampleResult& BatchEngine::add_sample(std::string label, const ArrayXd& x, const ArrayXd& y,
                                      std::optional<std::string> color) {
  if (x.size() != y.size())
    throw UserError("A amostra '" + label + "' tem " + std::to_string(x.size()) +
                    " valores de x e " + std::to_string(y.size()) + " de y.");
  // Ascending x; undefined x go to the end (keeps the ordering strict for the sort).
  std::vector<Eigen::Index> order(static_cast<std::size_t>(x.size()));
  // Sorts positions instead of values so that x and y can be moved together afterwards. The sort
  // is stable, so points with equal x keep their input order. For x = 3, NaN, 1 the order becomes
  // 2, 0, 1.
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(), [&x](Eigen::Index a, Eigen::Index b) {
    const double xa = x[a], xb = x[b];
    if (std::isnan(xa)) return false;
    return std::isnan(xb) || xa < xb;
  });
  SampleResult s;
  s.label = std::move(label);
  s.x.resize(x.size());
  s.y.resize(y.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    s.x[static_cast<Eigen::Index>(i)] = x[order[i]];
    s.y[static_cast<Eigen::Index>(i)] = y[order[i]];
  }
  s.color = std::move(color);
  samples_.push_back(std::move(s));
  // Appending to a deque does not move its existing elements, which is why references handed out
  // earlier survive later additions; a vector would break that.
  return samples_.back();
}

SampleResult& BatchEngine::add_from_file(const std::filesystem::path& path,
                                         std::optional<std::string> label, int col_x, int col_y,
                                         std::optional<std::string> color) {
  // The sample's own table: the workspace's imported dataset is not touched.
  const DataTable table = load_table(path);
  const std::size_t width = std::min(table.names.size(), table.columns.size());
  if (width == 0) throw UserError("Falha na Extração de Dados: Nenhum dado numérico encontrado.");
  // Columns by position, so that two columns of the same name stay apart.
  const auto pick = [width](int pos, std::size_t fallback) {
    return pos >= 0 && static_cast<std::size_t>(pos) < width ? static_cast<std::size_t>(pos)
                                                             : fallback;
  };
  const ArrayXd& x = table.columns[pick(col_x, 0)];
  const ArrayXd& y = table.columns[pick(col_y, width - 1)];
  std::string name = label && !label->empty() ? *label : label_from_path(path);
  return add_sample(std::move(name), x, y, std::move(color));
}

namespace {

// Everything one sample's fit produces, computed from a copy of its points so that samples can
// be fitted side by side; stored into the sample afterwards, on the calling thread.
struct SampleUpdate {
  // Either error or outcome is set by fit_one, not both. averaged can be true next to an error:
  // the cycle average worked but the fit after it failed.
  std::optional<std::string> error;
  bool averaged = false;
  DecayAverage decay;
  std::optional<Outcome> outcome;
};

// Built once in fit_all and then only read, so all worker threads can share it without a lock.
struct RunSettings {
  std::string fit_type;
  std::optional<double> beam_radius_m;
  bool average_cycles = false;
  std::optional<int> n_cycles;
  bool full_shen = false, robust_tl = false;
  double m = 1.0, V = 1.0;
  std::optional<double> M;
};

// Errors of the derived numbers that are one parameter times a constant (or D ∝ 1/tc).
std::map<std::string, double> derived_errors(const std::string& model, const Derived& derived,
                                             const std::vector<double>& popt,
                                             const StandardErrors& se) {
  std::map<std::string, double> out;
  if (se.values.size() != popt.size()) return out;
  const auto& e = se.values;
  const auto has = [&derived](const char* key) { return derived.count(key) > 0; };
  if (has("theta") && e.size() > 1) out["theta"] = e[1];
  if (has("tc") && e.size() > 2) out["tc"] = e[2];
  if (const auto it = derived.find("D"); it != derived.end() && e.size() > 2 && popt[2] != 0.0) {
    if (const auto* d = std::get_if<double>(&it->second))
      out["D"] = std::abs(*d) * e[2] / std::abs(popt[2]);
  }
  const ModelEntry* entry = find_model(model);
  const bool gaussian = entry != nullptr && entry->id == ModelId::Gaussian;
  if (has("FWHM") && e.size() > 2) out["FWHM"] = (gaussian ? 2.3548 : 2.0) * e[2];
  if (has("x0") && e.size() > 1) out["x0"] = e[1];
  if (has("tau") && e.size() > 1) out["tau"] = e[1];
  return out;
}

SampleUpdate fit_one(const ExperimentalEngine& exp, const RunSettings& rs, ArrayXd x, ArrayXd y) {
  SampleUpdate u;
  try {
    if (rs.average_cycles) {
      try {
        u.decay = exp.average_tl_decay(x, y, rs.n_cycles);
      } catch (const std::exception& e) {
        u.error = std::string("média das quedas falhou: ") + e.what();
        return u;
      }
      u.averaged = true;
      x = u.decay.t_decay;
      y = u.decay.y_decay;
    }
    Outcome o;
    if (rs.full_shen) {
      ThermalLensResult r = exp.fit_shen_full(x, y, rs.m, rs.M, rs.V, rs.beam_radius_m);
      o = {model_entry(ModelId::ShenFull).label,
           std::move(r.func),
           std::move(r.params),
           {"I₀", "θ", "tc"},
           r.r2,
           std::move(r.derived),
           std::move(r.std_errors)};
    } else if (rs.robust_tl) {
      ThermalLensResult r = exp.fit_thermal_lens_robust(x, y, rs.fit_type);
      o = {rs.fit_type, std::move(r.func),    std::move(r.params),    {},
           r.r2,        std::move(r.derived), std::move(r.std_errors)};
      o.plabels = labels_for(o.model, o.popt.size());
      if (rs.beam_radius_m && *rs.beam_radius_m != 0.0 && o.popt.size() > 2 && o.popt[2] > 0.0)
        o.derived["D"] = *rs.beam_radius_m * *rs.beam_radius_m / (4.0 * o.popt[2]);
    } else {
      FitResult r = exp.apply_fit(x, y, rs.fit_type);
      if (!r.params) {
        u.error = "ajuste não convergiu";
        return u;
      }
      o = {r.model, std::move(r.func), std::move(*r.params), {}, r.r2, {}, std::move(r.std_errors)};
      o.plabels = labels_for(o.model, o.popt.size());
      o.derived = BatchEngine::_derive(o.model, o.popt);
    }
    u.outcome = std::move(o);
  } catch (const std::exception& e) {
    u.error = e.what();
  } catch (...) {
    u.error = "falha desconhecida no ajuste";
  }
  return u;
}

void store(SampleResult& s, SampleUpdate&& u) {
  s.error = std::move(u.error);
  // The points must be saved before the averaged decay overwrites them below.
  s.x_raw = s.x;
  s.y_raw = s.y;
  s.averaged = u.averaged;
  if (u.averaged) {
    s.x = std::move(u.decay.t_decay);
    s.y = std::move(u.decay.y_decay);
    s.y_std = std::move(u.decay.s_decay);
    s.n_cycles = u.decay.n_valid;
    s.period = u.decay.period;
  }
  // After a failed fit the model, parameters and derived values of the last success stay, with
  // error saying why nothing new came.
  if (!u.outcome) return;
  Outcome& o = *u.outcome;
  // Must come before the moves below, which empty the fields it reads.
  s.derived_errors = derived_errors(o.model, o.derived, o.popt, o.std_errors);
  s.model = std::move(o.model);
  s.func = std::move(o.func);
  s.popt = std::move(o.popt);
  s.plabels = std::move(o.plabels);
  s.r2 = o.r2;
  s.derived = std::move(o.derived);
  s.std_errors = std::move(o.std_errors);
}

}  // namespace

const std::deque<SampleResult>& BatchEngine::fit_all(
    std::string_view fit_type, std::optional<double> beam_radius_m, bool average_cycles,
    std::optional<int> n_cycles, std::optional<std::map<std::string, std::string>> shen_geometry,
    const BatchProgress& progress, int threads) {
  // Everything that can fail the whole run happens before the first sample is touched.
  RunSettings rs;
  rs.fit_type = std::string(fit_type);
  rs.beam_radius_m = beam_radius_m;
  rs.average_cycles = average_cycles;
  rs.n_cycles = n_cycles;
  const ModelEntry* chosen = find_model(fit_type);
  rs.full_shen = (chosen != nullptr && chosen->id == ModelId::ShenFull) ||
                 shen_geometry.has_value();
  const std::map<std::string, std::string> geo =
      shen_geometry.value_or(std::map<std::string, std::string>{});
  rs.m = geometry_value(geo, "m", 1.0);
  // Only an empty text stands for "M = m"; blanks alone are a value that does not convert.
  if (const auto it = geo.find("M"); it != geo.end() && !it->second.empty())
    rs.M = geometry_value(geo, "M", 1.0);
  rs.V = geometry_value(geo, "V", 1.0);
  rs.robust_tl = chosen != nullptr && chosen->thermal_lens;
  cancelled_ = false;

  const int total = static_cast<int>(samples_.size());
  std::vector<std::optional<SampleUpdate>> updates(samples_.size());
  // A cancel of the ambient token stops the run like a progress callback that answers false.
  const auto ask = [&](int done) {
    if (!cancelled_ && (numeric::cancel_requested() || (progress && !progress(done, total))))
      cancelled_ = true;
    return !cancelled_;
  };
  // A fit that ends after the work was asked to stop may have been cut short: its sample keeps
  // what it had.
  const auto fit = [&](std::size_t i) -> std::optional<SampleUpdate> {
    const SampleResult& s = samples_[i];
    SampleUpdate u = fit_one(exp_, rs, s.x, s.y);
    if (numeric::cancel_requested()) return std::nullopt;
    return u;
  };

  const int lanes = std::min(threads > 0 ? threads : total, total);
  if (lanes <= 1) {
    for (int i = 0; i < total && ask(i); ++i)
      updates[static_cast<std::size_t>(i)] = fit(static_cast<std::size_t>(i));
    ask(total);
  } else if (!ask(0)) {
    // Cancelled before the first sample, as the one-thread run would be: nothing starts.
  } else {
    // The samples go to the pool in order, at most `lanes` at once, each lane taking the next
    // sample until none is left or the run stops; the fits run on a pooled task so that this
    // thread can keep telling the progress callback.
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    bool finished = false;
    const auto lane = [&](std::size_t) {
      for (;;) {
        if (stop.load() || numeric::cancel_requested()) return;
        const int i = next.fetch_add(1);
        if (i >= total) return;
        std::optional<SampleUpdate> u = fit(static_cast<std::size_t>(i));
        const std::lock_guard<std::mutex> lock(mu);
        updates[static_cast<std::size_t>(i)] = std::move(u);
        ++done;
        cv.notify_all();
      }
    };
    numeric::Task run([&] {
      numeric::parallel_indices(static_cast<std::size_t>(lanes), lane);
      const std::lock_guard<std::mutex> lock(mu);
      finished = true;
      cv.notify_all();
    });
    try {
      // The progress callback runs here, on the calling thread, between completions and at
      // least every 50 ms, so an interface can keep its window alive while it waits.
      std::unique_lock<std::mutex> lock(mu);
      while (!finished) {
        cv.wait_for(lock, std::chrono::milliseconds(50));
        if (stop.load()) continue;
        const int now = done;
        lock.unlock();
        const bool go_on = ask(now);
        lock.lock();
        // Samples already handed out finish (their results are kept); no new one starts.
        if (!go_on) stop.store(true);
      }
    } catch (...) {
      stop.store(true);
      run.wait();
      throw;
    }
    run.wait();
    if (!stop.load()) ask(total);
  }
  for (std::size_t i = 0; i < updates.size(); ++i) {
    if (updates[i]) store(samples_[i], std::move(*updates[i]));
  }
  return samples_;
}

Derived BatchEngine::_derive(std::string_view model, const std::vector<double>& p) {
  // The model table's derived quantities; none when a parameter they need is missing.
  const ModelEntry* m = find_model(model);
  return m != nullptr ? derive(*m, p) : Derived{};
}

std::string BatchEngine::_fmt(double v, int decimals) {
  const double a = std::abs(v);
  // The exponent form always has at least 2 decimals, so it is defined for any count; only the
  // fixed form has none for a negative count and falls back to the number's own text.
  if (v != 0.0 && (a < 0.001 || a >= 10000.0))
    return printf_text("%.*e", decimals < 3 ? 2 : decimals - 1, v);
  if (decimals < 0) return shortest_text(v);
  // Never fewer than four significant digits: 0.0035 s is "0.003500", not "0.0035".
  if (std::isfinite(v) && v != 0.0)
    decimals = std::max(decimals, 3 - static_cast<int>(std::floor(std::log10(a))));
  return printf_text("%.*f", decimals, v);
}

std::string BatchEngine::_fmt(const std::variant<double, std::string>& v, int decimals) {
  if (const auto* d = std::get_if<double>(&v)) return _fmt(*d, decimals);
  return std::get<std::string>(v);
}

ParamTable BatchEngine::build_param_table(std::optional<std::vector<std::string>> param_keys,
                                          bool include_r2,
                                          std::optional<std::vector<std::string>> derived_keys,
                                          std::map<std::string, double> scale, int decimals) const {
  ParamTable t;
  // The first sample with a result sets the default columns for the whole table. Samples fitted
  // with another model show a dash under labels they lack.
  const auto ref = std::find_if(samples_.begin(), samples_.end(),
                                [](const SampleResult& s) { return s.popt.has_value(); });
  if (ref == samples_.end()) {
    t.headers = {"Amostra", "Resultado"};
    for (const SampleResult& s : samples_) t.rows.push_back({s.label, kDash});
    return t;
  }
  // An empty key list counts as no list here.
  const std::vector<std::string> keys =
      param_keys && !param_keys->empty() ? *param_keys : ref->plabels;
  const std::vector<std::string> dkeys = derived_keys.value_or(std::vector<std::string>{});

  t.headers.push_back("Amostra");
  t.headers.insert(t.headers.end(), keys.begin(), keys.end());
  t.headers.insert(t.headers.end(), dkeys.begin(), dkeys.end());
  if (include_r2) t.headers.push_back("R²");

  // The scale applies to numbers only; a text value goes into the table as it is.
  const auto cell = [&](const std::variant<double, std::string>* v, const std::string& key) {
    if (!v) return std::string(kDash);
    if (const auto* d = std::get_if<double>(v)) {
      const auto it = scale.find(key);
      return _fmt(*d * (it == scale.end() ? 1.0 : it->second), decimals);
    }
    return std::get<std::string>(*v);
  };

  for (const SampleResult& s : samples_) {
    std::vector<std::string> row{s.label};
    if (!s.popt) {
      // Filling up to the header count keeps every row as long as the header.
      row.resize(t.headers.size(), kDash);
      t.rows.push_back(std::move(row));
      continue;
    }
    std::variant<double, std::string> slot;
    for (const std::string& k : keys) row.push_back(cell(find_value(s, k, slot), k));
    // These keys are looked up among the derived values alone, so a parameter with the same label
    // is not shown here.
    for (const std::string& k : dkeys) {
      const auto it = s.derived.find(k);
      row.push_back(cell(it == s.derived.end() ? nullptr : &it->second, k));
    }
    if (include_r2) row.push_back(s.r2 ? printf_text("%.*f", 4, *s.r2) : kDash);
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::optional<double> leading_number(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size() && (label[i] == ' ' || label[i] == '\t')) ++i;
  bool negative = false;
  if (label.substr(i, 3) == "\u2212") {  // the typographic minus
    negative = true;
    i += 3;
  } else if (i < label.size() && (label[i] == '-' || label[i] == '+')) {
    negative = label[i] == '-';
    ++i;
  }
  // Digits, one decimal point or comma, digits, and an exponent only when digits follow it.
  std::string number;
  auto digits = [&] {
    std::size_t count = 0;
    for (; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i, ++count)
      number += label[i];
    return count;
  };
  std::size_t mantissa = digits();
  if (i < label.size() && (label[i] == '.' || label[i] == ',')) {
    ++i;
    number += '.';
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < label.size() && (label[i] == 'e' || label[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < label.size() && (label[k] == '-' || label[k] == '+')) ++k;
    if (k < label.size() && label[k] >= '0' && label[k] <= '9') {
      number += 'e';
      number.append(label.substr(i + 1, k - i - 1));
      i = k;
      digits();
    }
  }
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

CalibrationRecord BatchEngine::calibration(const std::vector<double>& values,
                                           std::optional<std::vector<std::string>> categories,
                                           std::optional<std::vector<double>> errors,
                                           const std::vector<double>& x_values) const {
  const std::string too_few = "São necessárias ≥2 amostras para a calibração.";
  if (values.size() < 2) throw UserError(too_few);
  const auto n = static_cast<Eigen::Index>(values.size());
  const bool against_values = !x_values.empty();
  if (against_values && x_values.size() != values.size())
    throw UserError("A calibração precisa de um valor de X por amostra (" +
                    std::to_string(values.size()) + " amostras, " +
                    std::to_string(x_values.size()) + " valores de X).");
  CalibrationRecord c;
  c.y = Eigen::Map<const ArrayXd>(values.data(), n);
  c.x = against_values ? ArrayXd(Eigen::Map<const ArrayXd>(x_values.data(), n))
                       : ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));

  // Samples that lack the value or x (not-a-number) stay in the record but not in the line.
  std::vector<bool> used(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i)
    used[static_cast<std::size_t>(i)] = std::isfinite(c.y[i]) && std::isfinite(c.x[i]);
  // Against values the errors weigh the points, when every point of the line has one that can;
  // along the order they are only drawn.
  ArrayXd w = ArrayXd::Ones(n);
  if (against_values && errors && errors->size() == values.size()) {
    bool usable = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      const double e = (*errors)[static_cast<std::size_t>(i)];
      if (used[static_cast<std::size_t>(i)] &&
          !(std::isfinite(e) && e > 0 && std::isfinite(1.0 / (e * e))))
        usable = false;
    }
    if (usable) {
      double top = 0;
      for (Eigen::Index i = 0; i < n; ++i) {
        const double e = (*errors)[static_cast<std::size_t>(i)];
        if (used[static_cast<std::size_t>(i)]) top = std::max(top, w[i] = 1.0 / (e * e));
      }
      // Only the weights' proportions count; at most 1, their sums cannot overflow.
      w /= top;
      c.weighted = true;
    }
  }

  // Unweighted, every weight is 1 and each sum is the plain one, to the bit.
  double sw = 0, sx = 0, sy = 0;
  int k = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    sw += w[i];
    sx += w[i] * c.x[i];
    sy += w[i] * c.y[i];
    ++k;
  }
  if (k < 2) throw UserError(too_few);
  const double mx = c.weighted ? sx / sw : sx / k, my = c.weighted ? sy / sw : sy / k;
  double sxx = 0, sxy = 0, ss_tot = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    sxx += w[i] * ((c.x[i] - mx) * (c.x[i] - mx));
    sxy += w[i] * ((c.x[i] - mx) * (c.y[i] - my));
    ss_tot += w[i] * ((c.y[i] - my) * (c.y[i] - my));
  }
  if (sxx == 0)
    throw UserError("Os valores de X da calibração são todos iguais: não há reta a ajustar.");
  c.slope = sxy / sxx;
  c.intercept = my - c.slope * mx;
  if (against_values && !(std::isfinite(c.slope) && std::isfinite(c.intercept)))
    throw UserError("A reta de calibração não pôde ser calculada: os valores são grandes demais.");
  double ss_res = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    const double r = c.y[i] - c.slope * c.x[i] - c.intercept;
    ss_res += w[i] * (r * r);
  }
  // Weighted, R² compares the weighted sums of squares.
  c.r2 = ss_tot > 0 ? 1.0 - ss_res / ss_tot : 1.0;
  if (k > 2) {
    // Covariance scaled by χ²/(k − 2), as the weights give the errors' proportions, not
    // necessarily their size.
    const double s2 = ss_res / (k - 2);
    c.slope_se = std::sqrt(s2 / sxx);
    c.intercept_se = std::sqrt(s2 * (1.0 / sw + mx * mx / sxx));
    // σ is the residual standard deviation of the line in y units, √(Σ wᵢ·rᵢ²/(k − 2)) with the
    // weights scaled to a mean of 1 (s_y/x when unweighted).
    const double sigma = std::sqrt(s2 * k / sw);
    if (c.slope != 0) c.lod = 3.3 * sigma / std::abs(c.slope);
  }
  if (against_values) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (Eigen::Index i = 0; i < n; ++i) {
      if (!used[static_cast<std::size_t>(i)]) continue;
      lo = std::min(lo, c.x[i]);
      hi = std::max(hi, c.x[i]);
    }
    c.fit_x = ArrayXd::LinSpaced(200, lo, hi);
  } else {
    c.fit_x = ArrayXd::LinSpaced(200, c.x.minCoeff(), c.x.maxCoeff());
  }
  c.fit_y = c.slope * c.fit_x + c.intercept;
  c.equation =
      "y = " + printf_text("%.*g", 4, c.slope) + "·x + " + printf_text("%.*g", 4, c.intercept);
  c.categories = std::move(categories);
  if (errors)
    c.errors = ArrayXd(
        Eigen::Map<const ArrayXd>(errors->data(), static_cast<Eigen::Index>(errors->size())));
  return c;
}

std::pair<std::vector<double>, std::vector<std::string>> BatchEngine::parameter_series(
    std::string_view key, double scale) const {
  std::pair<std::vector<double>, std::vector<std::string>> out;
  const std::string k(key);
  for (const SampleResult& s : samples_) {
    out.second.push_back(s.label);
    // A sample without a usable number still gets an entry, so values and labels stay aligned;
    // calibration leaves such entries out of its line.
    double v = kNaN;
    if (s.popt) {
      std::variant<double, std::string> slot;
      if (const auto* found = find_value(s, k, slot)) {
        if (const auto* d = std::get_if<double>(found))
          v = *d * scale;
        else if (const auto parsed = parse_double(std::get<std::string>(*found)))
          v = *parsed * scale;
      }
    }
    out.first.push_back(v);
  }
  return out;
}

std::vector<StackedSpectrum> BatchEngine::stack_spectra(double offset_frac, bool normalize) const {
  std::vector<StackedSpectrum> out;
  if (samples_.empty()) return out;
  double amp = 0;
  for (const SampleResult& s : samples_) amp += finite_min_max(s.y).range();
  amp /= static_cast<double>(samples_.size());
  // When every series is flat, this keeps the offsets from collapsing to zero.
  if (amp == 0.0) amp = 1.0;
  // Normalised curves have height 1, so the fraction is the step itself. Otherwise it is scaled by
  // the mean height: ranges 2 and 4 with 0.6 give 0.6 * 3 = 1.8.
  const double step = normalize ? offset_frac : offset_frac * amp;
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    const SampleResult& s = samples_[i];
    ArrayXd y = s.y;
    if (normalize) {
      const MinMax mm = finite_min_max(s.y);
      // A flat series would divide by zero, so it keeps its own values and is only shifted.
      if (mm.range() > 0) y = (y - mm.lo) / mm.range();
    }
    const double offset = static_cast<double>(i) * step;
    out.push_back({s.label, s.x, y + offset, s.color, offset});
  }
  return out;
}

}  // namespace veltrano
