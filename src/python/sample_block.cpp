// SPDX-License-Identifier: GPL-3.0-or-later
#include "sample_block.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "core/experimental/models.h"
#include "core/user_error.h"
#include "raman_batch.h"

namespace veltrano {

namespace {

// Turns samples into one block of bytes and back, so that results computed by a worker can join
// another batch. pack_samples and unpack_samples must handle the same fields in the same order,
// since the block holds no field names: a field added to one has to be added to the other at the
// same place. The fitted function is not written; function_for rebuilds it from the model name and
// the derived values. Reading fills a temporary list first, and the batch is touched only once the
// whole block has been accepted.
constexpr std::uint32_t kPackMagic = 0x564c5431;  // "VLT1", read back in this byte order

// Appends values in the machine's own byte order, without padding. Strings and arrays are preceded
// by a 32-bit length, and optional values by a one-byte flag.
class PackWriter {
 public:
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void i32(std::int32_t v) { raw(&v, sizeof v); }
  void f64(double v) { raw(&v, sizeof v); }
  void flag(bool v) { out_.push_back(v ? 1 : 0); }
  void str(const std::string& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    out_.append(v);
  }
  void opt_str(const std::optional<std::string>& v) {
    flag(v.has_value());
    if (v) str(*v);
  }
  void doubles(const double* v, std::size_t n) {
    u32(static_cast<std::uint32_t>(n));
    raw(v, n * sizeof(double));
  }
  void vec(const std::vector<double>& v) { doubles(v.data(), v.size()); }
  void arr(const ArrayXd& v) { doubles(v.data(), static_cast<std::size_t>(v.size())); }
  std::string& bytes() { return out_; }

 private:
  void raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
  std::string out_;
};

// Reads what PackWriter wrote, moving one position forward. It holds only a view, so the block's
// bytes must outlive the reader.
class PackReader {
 public:
  explicit PackReader(std::string_view in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  // A count of items of at least min_bytes each: a count the rest of the block cannot hold is
  // refused before anything is allocated for it.
  std::uint32_t count(std::size_t min_bytes) {
    const std::uint32_t n = u32();
    // The count is widened before the product so that it cannot wrap at 32 bits. 100 items of at
    // least 4 bytes need 400, so with 300 bytes left the block is refused.
    if (std::size_t{n} * min_bytes > in_.size() - pos_) corrupted();
    return n;
  }
  std::uint32_t u32() { return pod<std::uint32_t>(); }
  std::int32_t i32() { return pod<std::int32_t>(); }
  double f64() { return pod<double>(); }
  bool flag() { return take(1)[0] != 0; }
  std::string str() {
    const std::uint32_t n = u32();
    return std::string(take(n), n);
  }
  std::optional<std::string> opt_str() {
    if (!flag()) return std::nullopt;
    return str();
  }
  std::vector<double> vec() {
    const std::uint32_t n = u32();
    std::vector<double> v(n);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(v.data(), take(std::size_t{n} * sizeof(double)), n * sizeof(double));
    return v;
  }
  ArrayXd arr() {
    const std::uint32_t n = u32();
    ArrayXd v(static_cast<Eigen::Index>(n));
    if (n) std::memcpy(v.data(), take(std::size_t{n} * sizeof(double)), n * sizeof(double));
    return v;
  }

 private:
  template <class T>
  T pod() {
    T v;
    // Copied rather than read through a cast pointer: strings and one-byte flags leave later
    // numbers at unaligned positions.
    std::memcpy(&v, take(sizeof v), sizeof v);
    return v;
  }
  const char* take(std::size_t n) {
    // Every read passes through here, and pos_ never exceeds the size, so the subtraction cannot
    // wrap. Comparing with the bytes left also avoids the overflow that pos_ + n could have.
    if (n > in_.size() - pos_) corrupted();
    const char* p = in_.data() + pos_;
    pos_ += n;
    return p;
  }
  [[noreturn]] static void corrupted() {
    throw UserError("Resultado de trabalhador incompleto ou corrompido.");
  }
  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace

// The fitted function of a restored sample, found again from its model.
ModelFunction function_for(const std::string& model, const Derived& derived) {
  for (auto& [name, f] : _all_models())
    if (name == model) return f;
  if (model == "Lente Térmica (Shen Completo)") {
    // The fallback is used when the key is absent and also when its value is text rather than a
    // number.
    const auto num = [&](const char* k, double fallback) {
      const auto it = derived.find(k);
      const double* v = it == derived.end() ? nullptr : std::get_if<double>(&it->second);
      return v ? *v : fallback;
    };
    // M falls back to m, and m to 1.0: with m = 2.5 and no M, both are 2.5.
    return make_shen_full(num("m", 1.0), num("M", num("m", 1.0)), num("V", 1.0));
  }
  return raman_function(model);
}

std::string pack_samples(const std::deque<SampleResult>& samples, bool keep_data) {
  PackWriter w;
  w.u32(kPackMagic);
  w.u32(static_cast<std::uint32_t>(samples.size()));
  const ArrayXd none;
  for (const SampleResult& s : samples) {
    w.str(s.label);
    w.opt_str(s.color);
    w.opt_str(s.model);
    w.flag(s.popt.has_value());
    if (s.popt) w.vec(*s.popt);
    w.u32(static_cast<std::uint32_t>(s.plabels.size()));
    for (const std::string& l : s.plabels) w.str(l);
    w.flag(s.r2.has_value());
    if (s.r2) w.f64(*s.r2);
    w.u32(static_cast<std::uint32_t>(s.derived.size()));
    for (const auto& [k, v] : s.derived) {
      w.str(k);
      const double* x = std::get_if<double>(&v);
      // The flag records which alternative the variant holds, 1 for a number and 0 for text, and
      // the reader chooses its branch by it.
      w.flag(x != nullptr);
      if (x)
        w.f64(*x);
      else
        w.str(std::get<std::string>(v));
    }
    w.vec(s.std_errors.values);
    w.str(s.std_errors.note);
    w.u32(static_cast<std::uint32_t>(s.derived_errors.size()));
    for (const auto& [k, v] : s.derived_errors) {
      w.str(k);
      w.f64(v);
    }
    w.opt_str(s.error);
    w.flag(s.averaged);
    w.i32(s.n_cycles);
    w.f64(s.period);
    // Without the data the five arrays are still written, each as a zero length, so the layout is
    // the same in both cases.
    for (const ArrayXd* a : {&s.x, &s.y, &s.y_std, &s.x_raw, &s.y_raw})
      w.arr(keep_data ? *a : none);
  }
  // bytes() returns a reference to the writer's buffer; the move hands it over instead of copying
  // the whole block.
  return std::move(w.bytes());
}

void unpack_samples(BatchEngine& batch, std::string_view block) {
  PackReader r(block);
  if (r.u32() != kPackMagic)
    throw UserError(
        "Resultado de trabalhador de formato desconhecido (outra versão do programa "
        "ou outra ordem de bytes).");
  // 16 is only a lower bound for a packed sample, enough to refuse an absurd count before the
  // reserve below.
  const std::uint32_t n = r.count(16);
  std::vector<SampleResult> read;
  read.reserve(n);
  // A block holds many samples of one model: its function is found once. The full Shen model's
  // depends on each sample's geometry, so it is found for each.
  std::string last_model;
  ModelFunction last_func;
  for (std::uint32_t i = 0; i < n; ++i) {
    SampleResult s;
    s.label = r.str();
    s.color = r.opt_str();
    s.model = r.opt_str();
    if (r.flag()) s.popt = r.vec();
    s.plabels.resize(r.count(4));
    for (std::string& l : s.plabels) l = r.str();
    if (r.flag()) s.r2 = r.f64();
    // The count is read once, in the initializer; in the loop condition it would consume bytes at
    // every pass. An entry takes at least 5 bytes: 4 for the key's length and 1 for the flag.
    for (std::uint32_t k = 0, nd = r.count(5); k < nd; ++k) {
      std::string key = r.str();
      if (r.flag())
        s.derived[std::move(key)] = r.f64();
      else
        s.derived[std::move(key)] = r.str();
    }
    s.std_errors.values = r.vec();
    s.std_errors.note = r.str();
    for (std::uint32_t k = 0, nd = r.count(12); k < nd; ++k) {
      // The key is read in its own statement because an assignment evaluates its right side first:
      // with the read inside the brackets, the value would be taken before the key.
      std::string key = r.str();
      s.derived_errors[std::move(key)] = r.f64();
    }
    s.error = r.opt_str();
    s.averaged = r.flag();
    s.n_cycles = r.i32();
    s.period = r.f64();
    for (ArrayXd* a : {&s.x, &s.y, &s.y_std, &s.x_raw, &s.y_raw}) *a = r.arr();
    // Two empty arrays pass, as in a block packed without its data.
    if (s.x.size() != s.y.size())
      throw UserError("Resultado de trabalhador incompleto ou corrompido.");
    // Needs s.derived already filled, since the full Shen function takes its geometry from there.
    // A sample without a model or parameters keeps an empty function.
    if (s.model && s.popt) {
      if (*s.model == "Lente Térmica (Shen Completo)") {
        s.func = function_for(*s.model, s.derived);
      } else {
        // For models in the order A, A, B the search runs twice. An empty function is not treated
        // as found, so it is searched for again.
        if (!last_func || *s.model != last_model) {
          last_func = function_for(*s.model, s.derived);
          last_model = *s.model;
        }
        s.func = last_func;
      }
    }
    read.push_back(std::move(s));
  }
  // Bytes left over mean that the block does not match the layout read here, even though each
  // single read succeeded.
  if (!r.done()) throw UserError("Resultado de trabalhador incompleto ou corrompido.");
  // All or nothing: a block that fails to read adds no sample. The points were in order when
  // the worker stored them (add_sample sorted them), so they are taken as they are.
  for (SampleResult& s : read) batch.samples().push_back(std::move(s));
}


}  // namespace veltrano
