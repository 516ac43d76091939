// The text loader. A file is read in 1 MiB chunks and fed to TextTableParser by whole lines.
// Where to start reading:
// - Impl: the columns (room sized from the input's density, 2 MiB pages as far as it
//   promises) and the runs of row lengths that finish() turns into the table;
// - parse_clean_line: the rules of one line, the reference every faster path must match;
// - scan_lines: the same rules over a whole ASCII buffer, 64 bytes of masks at a time, writing
//   numbers straight into the columns; its number readers are in text_numbers.h (the plain
//   short reader, and the AVX2 one with a shape memo per column).
// Each of these mechanisms was measured to pay for itself; see bench/README.md.
#include "core/experimental/loader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/experimental/text_encoding.h"
#include "core/experimental/text_numbers.h"
#include "io/save_file.h"
#include "io/workbook.h"
#include "numeric/simd_level.h"

namespace veltrano::experimental {

using namespace text_numbers;

namespace {

constexpr const char* kNoTextData = "Arquivo sem dados (X,Y) extraíveis.";
constexpr std::size_t kMaxColumns = 100'000;

[[noreturn]] void fail(const std::string& msg) { throw UserError(msg); }

}  // namespace

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

// Advice to the kernel on memory that will be written, as Linux numbers them (the C library's
// headers may be older than the kernel): a hint only, which a kernel that does not know it
// ignores.
enum Advice : int { kLargePages = 14, kPopulateWrite = 23 };

// The advice for the whole granules (pages or 2 MiB blocks) of [b, e).
void advise([[maybe_unused]] double* b, [[maybe_unused]] double* e,
            [[maybe_unused]] std::uintptr_t granule, [[maybe_unused]] Advice advice) {
#if defined(__linux__)
  const std::uintptr_t lo = (reinterpret_cast<std::uintptr_t>(b) + granule - 1) & ~(granule - 1);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(e) & ~(granule - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, advice);
#endif
}

// 2 MiB pages for the whole blocks of [b, e).
void large_pages(double* b, double* e) { advise(b, e, kHuge, kLargePages); }

// The pages of [b, e) mapped in one call instead of a fault each.
void populate(double* b, double* e) { advise(b, e, 4096, kPopulateWrite); }

}  // namespace

// Candidate rows are stored column-wise as they arrive: the k-th number of every row goes
// straight to column k (rows shorter than k + 1 simply add nothing there), and a line that
// ends up too short or too wide takes its numbers back. The row lengths are kept as runs, so
// the final width filter can compact the columns in place. Numbers beyond the first kDirect
// positions of a row go to one flat buffer, so that a single line with a million numbers does
// not create a million columns.
struct TextTableParser::Impl {
  static constexpr std::size_t kDirect = 64;
  std::vector<ArrayXd> cols;
  std::vector<Eigen::Index> used;
  // Where the large pages asked for a column end: the scan stops there to decide on the rest
  // before writing into it (a small page, once there, keeps its block from becoming large).
  std::vector<Eigen::Index> decide;
  std::vector<double> tail;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // (row length, row count)
  std::size_t line_count = 0;  // numbers of the current line (one wider than any table is
                               // only counted)
  std::size_t line_tail = 0;   // tail.size() when the current line began
  bool open_line = false;      // pieces of a long line are being fed
  bool comment = false;        // the open line is a comment
  std::string scratch;
  std::size_t rows = 0;
  std::size_t bytes_seen = 0;
  std::size_t expected = 0;
  bool comma = false;      // commas separate fields: none is a decimal comma
  bool nonfinite = false;  // a value beyond the doubles' range, nan or inf was read

  // The next number of the current line.
  [[gnu::always_inline]] void put(double v) {
    const std::size_t k = line_count++;
    if (k < kDirect && k < used.size() && used[k] < cols[k].size()) {
      cols[k][used[k]++] = v;
    } else {
      put_slow(k, v);
    }
  }

  [[gnu::noinline]] void put_slow(std::size_t k, double v) {
    if (k < kDirect) {
      if (cols.size() <= k) {
        cols.resize(k + 1);
        used.resize(k + 1, 0);
        decide.resize(k + 1, 0);
      }
      if (used[k] == cols[k].size()) grow(k);
      cols[k][used[k]++] = v;
    } else if (k < kMaxColumns) {
      tail.push_back(v);
    } else if (k == kMaxColumns) {
      // Wider than any table: it can only lose the width vote or be refused at the end, so
      // its length is all that counts and its numbers are let go.
      for (std::size_t j = 0; j < kDirect; ++j) --used[j];
      tail.resize(line_tail);
    }
  }

  // The rows the density of the input seen so far promises; 0 before any.
  double rows_ahead() const {
    if (expected <= bytes_seen || bytes_seen == 0) return 0;
    return static_cast<double>(rows + 1) * static_cast<double>(expected) /
           static_cast<double>(bytes_seen);
  }

  void grow(std::size_t k) {
    Eigen::Index cap = std::max<Eigen::Index>(2 * cols[k].size(), 1024);
    // Size from the density of rows seen so far, so that a regular file grows once.
    const double ahead = rows_ahead();
    if (ahead > 0) {
      cap = std::max<Eigen::Index>(cap, static_cast<Eigen::Index>(std::min(1.1 * ahead, 1e12)));
    }
    cols[k].conservativeResize(cap);
    // Fresh memory costs a page fault every 4 KiB, as much as parsing the text; the part the
    // density promises (with a margin, so that a large page is not taken and left half
    // empty) is backed by large pages instead. The rest is decided when the scan gets there.
    double* data = cols[k].data();
    const auto sure = static_cast<Eigen::Index>(std::min(0.9 * ahead, double(cols[k].size())));
    decide[k] = cols[k].size();
    if (sure > used[k]) {
      const auto end = reinterpret_cast<std::uintptr_t>(data + sure) & ~(kHuge - 1);
      large_pages(data + used[k], data + sure);
      const auto to = static_cast<Eigen::Index>((end - reinterpret_cast<std::uintptr_t>(data)) /
                                                sizeof(double));
      if (to > used[k]) decide[k] = to;
    }
  }

  // At the end of a column's large pages: the density of nearly the whole input now tells
  // how far the column will fill, and the whole blocks below that (less a margin) are asked
  // for as large pages too.
  void decide_rest(std::size_t k) {
    decide[k] = cols[k].size();
    const double rest = std::min(0.98 * rows_ahead(), static_cast<double>(cols[k].size()));
    const auto sure = static_cast<Eigen::Index>(rest);
    if (sure > used[k]) {
      large_pages(cols[k].data() + used[k], cols[k].data() + sure);
      populate(cols[k].data() + used[k], cols[k].data() + sure);
    }
  }

  // Where the next number of each direct column goes and where its room ends, for a scan
  // that writes them itself; a column without room, or not made yet, has at == end.
  struct Cursors {
    double* at[kDirect];
    double* end[kDirect];
  };
  void open(Cursors& c) {
    const std::size_t n = std::min(cols.size(), kDirect);
    for (std::size_t k = 0; k < n; ++k) {
      c.at[k] = cols[k].data() + used[k];
      c.end[k] = cols[k].data() + std::max(used[k], std::min(decide[k], cols[k].size()));
    }
    for (std::size_t k = n; k < kDirect; ++k) c.at[k] = c.end[k] = nullptr;
  }
  void close(const Cursors& c) {
    const std::size_t n = std::min(cols.size(), kDirect);
    for (std::size_t k = 0; k < n; ++k) used[k] = c.at[k] - cols[k].data();
  }
  // The last run of rows, whose count a scan raises in place.
  struct Run {
    std::size_t len;
    std::size_t* rows;
  };
  Run current_run() {
    return runs.empty() ? Run{0, nullptr} : Run{runs.back().first, &runs.back().second};
  }
  // put and end_line for a scan that holds the line's count and the cursors; `seen` is the
  // input read so far, which sizes new room.
  [[gnu::noinline]] std::size_t put_at(Cursors& c, std::size_t count, double v, std::size_t seen) {
    line_count = count;
    if (count >= kDirect && count != kMaxColumns) {  // the flat buffer: no cursor moves
      put(v);
      return line_count;
    }
    close(c);
    bytes_seen = seen;
    if (count < cols.size() && used[count] >= decide[count] && used[count] < cols[count].size()) {
      decide_rest(count);
    }
    put(v);
    open(c);
    return line_count;
  }
  [[gnu::noinline]] Run end_line_at(Cursors& c, std::size_t count, std::size_t seen) {
    close(c);
    line_count = count;
    bytes_seen = seen;
    end_line();
    open(c);
    return current_run();
  }

  // Closes the current line: a row of two numbers or more counts, a lone number is taken back.
  void end_line() {
    if (line_count == 1) {
      --used[0];
    } else if (line_count >= 2) {
      if (!runs.empty() && runs.back().first == line_count) {
        ++runs.back().second;
      } else {
        runs.emplace_back(line_count, 1);
      }
      ++rows;
    }
    line_count = 0;
    line_tail = tail.size();
  }
};

TextTableParser::TextTableParser() : impl_(new Impl) {}
TextTableParser::~TextTableParser() { delete impl_; }

namespace {

// One line, or a piece of one, made ready for parse_clean_line: decoded when it holds bytes
// beyond ASCII (into scratch, which [b, e) then names) and its decimal commas rewritten
// (unless commas separate fields). Decoding may bring characters together, so commas are
// judged on the cleaned text.
void clean_line(char*& b, char*& e, std::string& scratch, bool comma_separated) {
  const TextFacts facts = scan_facts(b, e);
  if (!facts.ascii) {
    clean_utf8(b, e, scratch);
    b = scratch.data();
    e = b + scratch.size();
  } else if (!facts.comma) {
    return;
  }
  if (!comma_separated) decimal_commas(b, e);
}

// Notes on the parser whether the values read in its scope included a non-finite one.
class NonfiniteWatch {
 public:
  explicit NonfiniteWatch(bool& flag) : flag_(flag), before_(t_nonfinite) {}
  ~NonfiniteWatch() {
    if (t_nonfinite != before_) flag_ = true;
  }
  NonfiniteWatch(const NonfiniteWatch&) = delete;
  NonfiniteWatch& operator=(const NonfiniteWatch&) = delete;

 private:
  bool& flag_;
  std::size_t before_;
};

}  // namespace

void TextTableParser::feed_line(char* b, char* e) {
  const NonfiniteWatch watch(impl_->nonfinite);
  clean_line(b, e, impl_->scratch, impl_->comma);
  parse_clean_line(b, e);
}

void TextTableParser::feed_line_part(char* b, char* e) {
  const NonfiniteWatch watch(impl_->nonfinite);
  clean_line(b, e, impl_->scratch, impl_->comma);
  parse_clean_line(b, e, false);
}

const char* TextTableParser::safe_cut(const char* b, const char* from, const char* e,
                                      bool commas_separate) {
  for (const char* p = e; p > from; --p) {
    const char ch = p[-1];
    if (!is_sep(ch)) continue;
    // A comma between digits is a decimal comma: cutting there would split the number. The
    // byte after a comma at the very end is not known yet.
    if (ch == ',' && !commas_separate &&
        (p == e || (p - 1 > b && is_digit(p[-2]) && is_digit(*p))))
      continue;
    return p - 1;
  }
  return nullptr;
}

bool TextTableParser::in_comment() const { return impl_->open_line && impl_->comment; }

std::size_t TextTableParser::held_numbers() const {
  const Impl& s = *impl_;
  std::size_t n = s.tail.size();
  for (const auto u : s.used) n += static_cast<std::size_t>(u);
  return n;
}

void TextTableParser::set_expected_bytes(std::size_t total) { impl_->expected = total; }

void TextTableParser::set_comma_separated(bool on) { impl_->comma = on; }

void TextTableParser::parse_clean_line(const char* b, const char* e, bool line_ends) {
  Impl& s = *impl_;
  s.bytes_seen += static_cast<std::size_t>(e - b) + (line_ends ? 1 : 0);
  if (!s.open_line) {
    while (b < e && is_space(*b)) ++b;
    if (b == e && !line_ends) return;  // leading blanks of a long line: it starts later
  }
  if (line_ends)
    while (e > b && is_space(e[-1])) --e;
  if (!s.open_line) {
    if (b == e) return;
    s.comment = *b == '#';
  }
  s.open_line = !line_ends;
  if (!s.comment) {
    const char* p = b;
    while (p < e) {
      while (p < e && is_sep(*p)) ++p;
      if (p == e) break;
      // The characters of a number are never separators, so the match stays inside the token.
      double v;
      const char* after;
      if (first_number(p, e, v, after)) {
        s.put(v);
        p = after;
      } else if (missing_word(p, e, v)) {
        s.put(v);
      }
      while (p < e && !is_sep(*p)) ++p;
    }
  }
  if (line_ends) s.end_line();
}

namespace {

// The general reader of a token, out of line: the scanner's loop stays small enough for its
// values to live in registers.
[[gnu::noinline]] bool read_token(const char* t, const char* e, double& v) {
  const char* after;
  return first_number(t, e, v, after) || missing_word(t, e, v);
}

}  // namespace

// The same rules as parse_clean_line over many lines in one pass: separators and line ends
// are found 64 bytes at a time as bit masks, so each token start is known without walking
// the token before it, and the numbers of a line are read independently of each other.
void TextTableParser::parse_clean_lines(const char* b, const char* e) {
#if defined(VELTRANO_LOADER_SSSE3)
  // VELTRANO_SIMD=sse2 runs the plain reader. Processors with AVX2 have BMI2 too, but it is
  // a separate feature.
  static const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (numeric::simd_level() != numeric::SimdLevel::Sse2 && bmi) return scan_lines_shuffled(b, e);
#endif
  scan_lines<false>(b, e);
}

#if defined(VELTRANO_LOADER_SSSE3)
// The scanner with the shuffle reader inlined, compiled for AVX2 (FMA is left out: no product
// and sum may be fused into a differently rounded value).
[[gnu::target("avx2,bmi,bmi2"), gnu::flatten]] void TextTableParser::scan_lines_shuffled(
    const char* b, const char* e) {
  scan_lines<true>(b, e);
}
#endif

template <bool kWide>
[[gnu::always_inline]] inline void TextTableParser::scan_lines(const char* b, const char* e) {
  Impl& s = *impl_;
  const std::size_t seen = s.bytes_seen;
  // The loop holds the line's count, the columns' write positions and the run of equal rows;
  // whatever else a number or a line end needs is done out of line by the parser.
  Impl::Cursors cur;
  s.open(cur);
  std::size_t count = s.line_count;
  Impl::Run run = s.current_run();
  // The rows read, and those added to the last run since the parser last saw it: kept here and
  // handed back before the parser is called.
  std::size_t rows = s.rows, run_rows = 0;
  const auto sync = [&] {
    if (run_rows > 0) *run.rows += run_rows;
    run_rows = 0;
    s.rows = rows;
  };
  // A comment line goes on past the block where it began: its tokens in the next are skipped.
  bool comment = false;
  // New room is sized from the input up to the end of the last line with numbers: within a
  // line, the share read says nothing yet of the rows to come.
  const char* row_end = b;
#if defined(VELTRANO_LOADER_SSSE3)
  // The shapes of the columns' last numbers (the AVX2 reader only).
  constexpr std::size_t kMemos = 16;
  ShapeMemo memo[kMemos];
#endif
#if defined(VELTRANO_LOADER_SSSE3)
  // The classes of the bytes of the block and of the next one (the AVX2 reader only): a
  // number near the end of a block reads on into the next.
  alignas(32) unsigned char cls[128];
#endif
  // The tokens and line ends of one block. kEdge: the block is near either end of the input,
  // where each token checks that [t - 8, t + 32) is readable before the short readers look.
  const auto block = [&]<bool kEdge>(const char* blk, std::uint64_t events, std::uint64_t eol,
                                     [[maybe_unused]] std::uint64_t signs) {
    while (events) {
      const int at = std::countr_zero(events);
      events &= events - 1;
      const char* t = blk + at;
      if ((eol >> at) & 1) {
        if (count > 0) {
          row_end = t;
          if (count == run.len && count <= Impl::kDirect) {
            ++run_rows;
            ++rows;
          } else {
            sync();
            run = s.end_line_at(cur, count, seen + static_cast<std::size_t>(t - b));
            rows = s.rows;
          }
          count = 0;
        }
        continue;
      }
      double v;
      bool got = !kEdge || (t - b >= 8 && e - t >= 32);
#if defined(VELTRANO_LOADER_SSSE3)
      if constexpr (kWide) {
        // Columns past the memos share them: a memo only saves measuring, whichever it is.
        got = got && memo_number(t, cls + at, static_cast<unsigned>(signs >> at) & 1,
                                 memo[count % kMemos], rows, v);
      } else {
        got = got && common_number(t, v);
      }
#else
      got = got && common_number(t, v);
#endif
      if (!got) [[unlikely]] {
        if (*t == '#') {
          // A comment when only blanks come before it on its line: the rest of the line is
          // skipped, here and in the blocks after.
          const char* q = t;
          while (q > b && is_space(q[-1]) && !is_eol(q[-1])) --q;
          if (q == b || is_eol(q[-1])) {
            const std::uint64_t later = at == 63 ? 0 : eol >> (at + 1) << (at + 1);
            if (later) {
              events &= ~((later & (0 - later)) - 1);
            } else {
              events = 0;
              comment = true;
            }
            continue;
          }
        }
        double w;  // its own variable: v may then stay in a register
        if (!read_token(t, e, w)) continue;
        v = w;
      }
      if (count < Impl::kDirect && cur.at[count] < cur.end[count]) [[likely]] {
        *cur.at[count]++ = v;
        ++count;
      } else {
        sync();
        count = s.put_at(cur, count, v, seen + static_cast<std::size_t>(row_end - b));
      }
    }
  };
  std::uint64_t carry = 1;  // the byte before the block is a separator
  char pad[64];
  // The 64 bytes at blk, or the last ones followed by blanks.
  const auto bytes = [&](const char* blk) -> const char* {
    const auto n = static_cast<std::size_t>(e - blk);
    if (n >= 64) return blk;
    std::memcpy(pad, blk, n);
    std::memset(pad + n, ' ', 64 - n);
    return pad;
  };
  std::uint64_t next_sep = 0, next_eol = 0, next_signs = 0;
#if defined(VELTRANO_LOADER_SSSE3)
  if constexpr (kWide) {
    if (b < e) classes64_avx2(bytes(b), cls + 64, next_sep, next_eol, next_signs);
  }
#endif
  for (const char* blk = b; blk < e; blk += 64) {
    std::uint64_t sep, eol, signs = 0;
#if defined(VELTRANO_LOADER_SSSE3)
    if constexpr (kWide) {
      // The next block is classified before this one is read.
      sep = next_sep;
      eol = next_eol;
      signs = next_signs;
      std::memcpy(cls, cls + 64, 64);
      if (e - blk > 64) classes64_avx2(bytes(blk + 64), cls + 64, next_sep, next_eol, next_signs);
    } else {
      classify64(bytes(blk), sep, eol);
    }
#else
    classify64(bytes(blk), sep, eol);
#endif
    std::uint64_t events = (~sep & ((sep << 1) | carry)) | eol;  // token starts, line ends
    carry = sep >> 63;
    if (comment) [[unlikely]] {
      if (eol) {
        events &= ~((eol & (0 - eol)) - 1);  // from the line end on
        comment = false;
      } else {
        events = 0;
      }
    }
    if (blk - b >= 8 && e - blk >= 96) [[likely]] {
      block.template operator()<false>(blk, events, eol, signs);
    } else {
      block.template operator()<true>(blk, events, eol, signs);
    }
  }
  sync();
  s.close(cur);
  s.line_count = count;
  if (count > 0) s.end_line();  // the buffer ends the last line
  s.bytes_seen = seen + static_cast<std::size_t>(e - b) + 1;
}

void TextTableParser::feed_buffer(char* b, char* e) {
  const NonfiniteWatch watch(impl_->nonfinite);
  // In pure ASCII text the neighbours of a comma are the same in the buffer as in its line,
  // so the decimal commas of the whole buffer are rewritten at once.
  const TextFacts facts = scan_facts(b, e);
  if (facts.ascii) {
    if (b == e) return;
    if (facts.comma && !impl_->comma) decimal_commas(b, e);
    char* p = b;
    if (impl_->open_line) {  // the rest of a long line fed in pieces
      char* end = p;
      while (end < e && !is_eol(*end)) ++end;
      parse_clean_line(p, end);
      p = end;
    }
    parse_clean_lines(p, e);
    return;
  }
  // Lines end at LF; a CR inside what is left also ends one (CR LF leaves an empty line
  // between the two, skipped like any empty line).
  const bool has_cr = std::memchr(b, '\r', static_cast<std::size_t>(e - b)) != nullptr;
  char* p = b;
  while (p < e) {
    auto* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
    char* end = nl ? nl : e;
    while (has_cr) {
      auto* cr = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      if (!cr) break;
      feed_line(p, cr);
      p = cr + 1;
    }
    feed_line(p, end);
    p = end + 1;
  }
}

DataTable TextTableParser::finish() {
  Impl& s = *impl_;
  if (s.runs.empty()) fail(kNoTextData);
  // Most frequent length; on a tie the one met first in the file.
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> freq;  // len -> (count, first run)
  for (std::size_t r = 0; r < s.runs.size(); ++r) {
    auto [it, fresh] = freq.try_emplace(s.runs[r].first, 0, r);
    it->second.first += s.runs[r].second;
  }
  std::size_t width = 0, best_count = 0, best_first = 0;
  for (const auto& [len, cf] : freq) {
    if (cf.first > best_count || (cf.first == best_count && cf.second < best_first)) {
      width = len;
      best_count = cf.first;
      best_first = cf.second;
    }
  }
  // Each column costs a name and an array of its own: a line of millions of numbers would
  // become millions of columns nobody can choose from, at many times the file's size.
  if (width > kMaxColumns) {
    fail("Tabela com colunas demais (" + std::to_string(width) + "; o limite é " +
         std::to_string(kMaxColumns) + ").");
  }
  const auto nrows = static_cast<Eigen::Index>(best_count);
  const bool uniform = s.runs.size() == 1;
  const std::size_t direct = std::min(width, Impl::kDirect);

  DataTable t;
  t.names = channel_names(width);
  t.columns.resize(width);
  for (std::size_t k = 0; k < direct; ++k) {
    ArrayXd& c = s.cols[k];
    if (!uniform) {
      Eigen::Index rd = 0, wr = 0;
      for (const auto& [len, cnt] : s.runs) {
        if (len <= k || len > kMaxColumns) continue;  // nothing of theirs is stored
        const auto n = static_cast<Eigen::Index>(cnt);
        if (len == width) {
          if (wr != rd) std::copy(c.data() + rd, c.data() + rd + n, c.data() + wr);
          wr += n;
        }
        rd += n;
      }
    }
    c.conservativeResize(nrows);
    t.columns[k] = std::move(c);
  }
  s.cols.clear();
  if (width > Impl::kDirect) {
    const std::size_t extra = width - Impl::kDirect;
    for (std::size_t k = Impl::kDirect; k < width; ++k) t.columns[k].resize(nrows);
    std::size_t off = 0;
    Eigen::Index row = 0;
    for (const auto& [len, cnt] : s.runs) {
      if (len <= Impl::kDirect || len > kMaxColumns) continue;
      for (std::size_t r = 0; r < cnt; ++r) {
        if (len == width) {
          for (std::size_t k = 0; k < extra; ++k)
            t.columns[Impl::kDirect + k][row] = s.tail[off + k];
          ++row;
        }
        off += len - Impl::kDirect;
      }
    }
  }
  // A row holding a value that is not finite (nan, inf, or beyond the doubles' range) is
  // dropped, as a spreadsheet row with a cell that is not a number is.
  if (s.nonfinite) {
    Eigen::Index kept = 0;
    for (Eigen::Index r = 0; r < nrows; ++r) {
      bool finite = true;
      for (const auto& c : t.columns) finite = finite && std::isfinite(c[r]);
      if (!finite) continue;
      if (kept != r)
        for (auto& c : t.columns) c[kept] = c[r];
      ++kept;
    }
    if (kept == 0) fail(kNoTextData);
    for (auto& c : t.columns) c.conservativeResize(kept);
  }
  return t;
}

namespace {

constexpr std::size_t kMarkBytes = 4;  // enough to tell every byte-order mark

// Text holds no zero bytes; programs, images, archives and workbooks under a text name hold
// them near their start (so does UTF-16 text without a mark). Read as text they would give
// a table of chance digits, so they are refused. Only the start is looked at, as the
// common tools that tell text from binary do.
constexpr std::size_t kSniffBytes = 8000;

void check_is_text(std::string_view text) {
  if (text.substr(0, kSniffBytes).find('\0') != std::string_view::npos) {
    throw UserError(
        "O arquivo não é texto legível (contém bytes nulos): é binário ou está numa "
        "codificação não suportada.");
  }
}

}  // namespace

DataTable parse_text_table(std::string_view text) {
  const Encoding enc = encoding_of(text.substr(0, kMarkBytes));
  text.remove_prefix(mark_length(enc));
  std::string copy = is_wide(enc) ? wide_to_utf8(text, enc) : std::string(text);
  check_is_text(copy);
  const TextLayout layout = text_layout(copy, true);
  const std::string sample = copy.substr(0, layout.sample);
  TextTableParser parser;
  parser.set_comma_separated(layout.comma);
  if (layout.header != std::string_view::npos) copy[layout.header] = '#';
  parser.feed_buffer(copy.data(), copy.data() + copy.size());
  DataTable t = parser.finish();
  t.names = text_column_names(sample, layout, t.columns.size());
  return t;
}

namespace {

std::string describe(const std::filesystem::path& path) {
  std::string s(1, '"');
  s.append(path.string()).push_back('"');
  return s;
}

// Refuses what cannot be read as a file before opening it: a missing path, a folder, a device
// or pipe (which could block or never end).
void check_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    if (ec && ec != std::errc::no_such_file_or_directory) {
      fail("Não foi possível acessar o arquivo " + describe(path) + ": " +
           io::system_reason(ec.value()) + ".");
    }
    fail("Arquivo não encontrado: " + describe(path));
  }
  if (std::filesystem::is_directory(st))
    fail("O caminho é uma pasta, não um arquivo: " + describe(path));
  if (!std::filesystem::is_regular_file(st)) fail("Não é um arquivo comum: " + describe(path));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

DataTable load_text_file(const std::filesystem::path& path, std::size_t chunk_bytes) {
  check_regular_file(path);
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    const int err = errno;
    if (err == EACCES) fail("Permissão negada para ler o arquivo " + describe(path));
    fail("Não foi possível abrir o arquivo " + describe(path) + ": " + io::system_reason(err) +
         ".");
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  TextTableParser parser;
  if (!ec) parser.set_expected_bytes(static_cast<std::size_t>(size));

  // The first bytes tell the encoding and whether this is text at all.
  std::string head(kMarkBytes + kSniffBytes, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f.get()));
  if (std::ferror(f.get())) fail("Erro de leitura do arquivo " + describe(path));
  const Encoding enc = encoding_of(head);
  if (is_wide(enc)) {
    std::vector<char> chunk(std::max<std::size_t>(chunk_bytes, 1));
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0;) {
      head.append(chunk.data(), got);
    }
    if (std::ferror(f.get())) fail("Erro de leitura do arquivo " + describe(path));
    return parse_text_table(head);
  }
  const std::string_view text = std::string_view(head).substr(mark_length(enc));
  check_is_text(text);
  // Bytes of an unfinished line carried at the front of buf.
  std::vector<char> buf(std::max({chunk_bytes, text.size(), std::size_t{1}}));
  const std::size_t long_line = 16 * std::max<std::size_t>(chunk_bytes, 1);
  std::size_t searched = 0;  // buf[0, searched) of the open line holds no place to cut
  std::copy(text.begin(), text.end(), buf.begin());
  std::size_t have = text.size();
  // The first lines decide how the file is read: as much is read as the decision needs,
  // in reads that grow with it.
  TextLayout layout;
  for (bool at_end = false;;) {
    layout = text_layout(std::string_view(buf.data(), have), at_end);
    if (layout.decided) break;
    // The buffer is filled before it grows.
    const std::size_t want =
        buf.size() > have ? buf.size() - have : std::max(have, std::max<std::size_t>(chunk_bytes, 1));
    if (buf.size() < have + want) buf.resize(have + want);
    const std::size_t got = std::fread(buf.data() + have, 1, want, f.get());
    if (std::ferror(f.get())) fail("Erro de leitura do arquivo " + describe(path));
    have += got;
    at_end = got == 0;
  }
  const std::string sample(buf.data(), layout.sample);
  parser.set_comma_separated(layout.comma);
  if (layout.header != std::string_view::npos) buf[layout.header] = '#';
  // The whole lines read so far are parsed before anything more is read.
  std::size_t whole = have;
  while (whole > 0 && buf[whole - 1] != '\n' && buf[whole - 1] != '\r') --whole;
  if (whole > 0) {
    parser.feed_buffer(buf.data(), buf.data() + whole);
    std::memmove(buf.data(), buf.data() + whole, have - whole);
    have -= whole;
  }
  for (;;) {
    if (have == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
    const std::size_t got = std::fread(buf.data() + have, 1, buf.size() - have, f.get());
    if (got == 0) {
      if (std::ferror(f.get())) fail("Erro de leitura do arquivo " + describe(path));
      break;
    }
    const std::size_t total = have + got;
    std::size_t cut = total;
    while (cut > have && buf[cut - 1] != '\n' && buf[cut - 1] != '\r') --cut;
    if (cut == have) {  // no line end yet
      have = total;
      if (have >= long_line) {
        // A line this long is parsed in pieces cut at separators, so it is never held whole.
        // A comment is not parsed, so it may be cut anywhere; a run of characters without any
        // separator (no table has one) is left whole.
        // Only what came since the last search is searched again (with its left neighbour).
        const char* at = TextTableParser::safe_cut(
            buf.data(), buf.data() + (searched > 0 ? searched - 1 : 0), buf.data() + have,
            layout.comma);
        searched = have;
        if (!at || at == buf.data()) {
          const char* first = buf.data();
          while (first < buf.data() + have && is_space(*first)) ++first;
          const bool comment = parser.in_comment() || (first < buf.data() + have && *first == '#');
          at = comment ? buf.data() + have : nullptr;
        }
        if (at) {
          const auto n = static_cast<std::size_t>(at - buf.data());
          parser.feed_line_part(buf.data(), buf.data() + n);
          std::memmove(buf.data(), buf.data() + n, have - n);
          have -= n;
          searched = 0;
        }
      }
      continue;
    }
    parser.feed_buffer(buf.data(), buf.data() + cut);
    std::memmove(buf.data(), buf.data() + cut, total - cut);
    have = total - cut;
    searched = 0;
  }
  if (have > 0) parser.feed_buffer(buf.data(), buf.data() + have);
  DataTable t = parser.finish();
  t.names = text_column_names(sample, layout, t.columns.size());
  return t;
}

DataTable load_workbook_file(const std::filesystem::path& path, const io::Progress& progress) {
  check_regular_file(path);
  io::Sheet sheet;
  try {
    // The sheets spreadsheet programs write go straight into the table; any other is read
    // whole by the general reader.
    if (io::workbook_format(path) == io::Format::kXlsx) {
      try {
        SheetTableBuilder builder;
        io::read_xlsx_cells(path, builder, progress);
        return builder.finish();
      } catch (const io::NotPlain&) {
      }
    }
    sheet = io::read_workbook(path, progress);
  } catch (const io::ReadCancelled&) {
    throw Cancelled();
  } catch (const io::WorkbookError& e) {
    fail(e.what());
  }
  return table_from_sheet(std::move(sheet));
}

bool is_workbook_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto ends = [&](std::string_view suf) {
    return name.size() >= suf.size() &&
           name.compare(name.size() - suf.size(), suf.size(), suf) == 0;
  };
  return ends(".xlsx") || ends(".xls") || ends(".ods");
}

std::vector<std::string> channel_names(std::size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) names.push_back("Canal " + std::to_string(i));
  return names;
}

}  // namespace veltrano::experimental
