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
enum Advice : int { kLargePages = 14, kPopulateWrite = 23, kCollapse = 25 };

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

// The 2 MiB block that starts 16 bytes before data, where glibc puts the header of a block
// it maps on its own, made one large page: the header and the first rows were written before
// any advice, so the block holds small pages that only a collapse turns into a large one.
// Nothing happens when data does not start such a block (the column came from the heap, or
// an older kernel placed it elsewhere).
void large_head(double* data) {
  double* base = reinterpret_cast<double*>(reinterpret_cast<char*>(data) - 16);
  if (reinterpret_cast<std::uintptr_t>(base) % kHuge != 0) return;
  double* end = reinterpret_cast<double*>(reinterpret_cast<char*>(base) + kHuge);
  advise(base, end, kHuge, kLargePages);
  advise(base, end, kHuge, kCollapse);
}

// Room for n doubles rounded up so that glibc maps it as whole 2 MiB blocks (its header and
// bookkeeping take 16 and 16 bytes), which Linux then places on a 2 MiB boundary: every
// block of the column can then be a large page, the first one included.
Eigen::Index whole_blocks(Eigen::Index n) {
  const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(double) + 32;
  if (bytes < 2 * kHuge) return n;
  return static_cast<Eigen::Index>((((bytes + kHuge - 1) & ~(kHuge - 1)) - 32) / sizeof(double));
}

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
    cols[k].conservativeResize(whole_blocks(cap));
    // Fresh memory costs a page fault every 4 KiB, as much as parsing the text; the part the
    // density promises (with a margin, so that a large page is not taken and left half
    // empty) is backed by large pages instead. The rest is decided when the scan gets there.
    double* data = cols[k].data();
    const auto sure = static_cast<Eigen::Index>(std::min(0.9 * ahead, double(cols[k].size())));
    decide[k] = cols[k].size();
    if (sure > used[k]) {
      const auto end = reinterpret_cast<std::uintptr_t>(data + sure) & ~(kHuge - 1);
      if (sure * sizeof(double) >= kHuge) large_head(data);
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

TextFacts scan_facts(const char* b, const char* e) {
#if defined(VELTRANO_LOADER_SSSE3)
  if (numeric::simd_level() != numeric::SimdLevel::Sse2) return text_facts_avx2(b, e);
#endif
  return text_facts_plain(b, e);
}

// A comma between two digits is a decimal separator: rewrite it as a point.
void decimal_commas(char* b, char* e) {
  for (char* p = b; p < e;) {
    p = static_cast<char*>(std::memchr(p, ',', static_cast<std::size_t>(e - p)));
    if (!p) break;
    if (p > b && p + 1 < e && is_digit(p[-1]) && is_digit(p[1])) *p = '.';
    ++p;
  }
}

}  // namespace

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

namespace {

// Calls f(b, e, offset) for each line of text, the first kLayoutBytes at most (a last line
// without its end only when the text ends there); f returns false to stop. Returns the offset
// after the last line given, its end included, and whether the walk met the limit.
template <class F>
std::size_t each_line(std::string_view text, bool at_end, bool& limited, F&& f) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* const limit = base + std::min(text.size(), kLayoutBytes);
  const char* p = base;
  limited = false;
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
    const bool counts = (q < end && q < limit) || (q == end && at_end && q <= limit);
    if (!counts) {
      // Stopped by the limit, rather than by a line the text does not finish yet.
      limited = static_cast<std::size_t>(q - base) >= kLayoutBytes;
      break;
    }
    const char* next = q;
    if (next < end) next += (*next == '\r' && next + 1 < end && next[1] == '\n') ? 2 : 1;
    if (!f(p, q, static_cast<std::size_t>(p - base))) return static_cast<std::size_t>(next - base);
    p = next;
  }
  return static_cast<std::size_t>(p - base);
}

void trim(const char*& b, const char*& e) {
  while (b < e && is_space(*b)) ++b;
  while (e > b && is_space(e[-1])) --e;
}

// A line trimmed and, when it holds bytes beyond ASCII, cleaned as the parser cleans it.
// False for an empty line or a comment.
bool content_of(const char*& b, const char*& e, std::string& scratch) {
  trim(b, e);
  if (b == e || *b == '#') return false;
  if (!scan_facts(b, e).ascii) {
    clean_utf8(b, e, scratch);
    b = scratch.data();
    e = b + scratch.size();
    trim(b, e);
  }
  return b < e;
}

// One field of a comma-separated line: blanks around it and one pair of double quotes off.
void field_of(const char*& b, const char*& e) {
  trim(b, e);
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
    trim(b, e);
  }
}

// The whole of [b, e) is one number as the parser reads numbers.
bool whole_number(const char* b, const char* e) {
  const char* p = b;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* d = p;
  while (p < e && is_digit(*p)) ++p;
  bool digits = p > d;
  if (p < e && *p == '.') {
    const char* f = ++p;
    while (p < e && is_digit(*p)) ++p;
    digits = digits || p > f;
  }
  if (!digits) return false;
  if (p < e && (*p | 0x20) == 'e') {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* x = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == x) return false;
  }
  return p == e;
}

bool number_field(const char* b, const char* e) {
  double v;
  const std::size_t before = t_nonfinite;
  const bool word = missing_word(b, e, v) && std::find_if(b, e, is_sep) == e;
  t_nonfinite = before;
  return whole_number(b, e) || word;
}

// The fields of a line split at commas: calls f(b, e) for each one that is not empty.
template <class F>
void comma_fields(const char* b, const char* e, F&& f) {
  for (const char* p = b;;) {
    const char* q = std::find(p, e, ',');
    const char* fb = p;
    const char* fe = q;
    field_of(fb, fe);
    if (fb < fe) f(fb, fe);
    if (q == e) break;
    p = q + 1;
  }
}

// The numbers of a line as a comma-separated row: k fields, all numbers but empty ones.
bool comma_row(const char* b, const char* e, std::size_t& k, bool& point) {
  if (std::find(b, e, ',') == e) return false;
  k = 0;
  point = false;
  bool numbers = true;
  comma_fields(b, e, [&](const char* fb, const char* fe) {
    if (!numbers) return;
    numbers = number_field(fb, fe);
    ++k;
    point = point || std::find(fb, fe, '.') != fe;
  });
  return numbers && k >= 2;
}

// A line that splits at commas into k names (not all of them numbers).
bool comma_header(const char* b, const char* e, std::size_t k) {
  std::size_t n = 0;
  bool word = false;
  comma_fields(b, e, [&](const char* fb, const char* fe) {
    ++n;
    word = word || !number_field(fb, fe);
  });
  return n == k && word;
}

// Numbers the parser reads from one cleaned line.
std::size_t numbers_in(const char* b, const char* e) {
  std::size_t n = 0;
  const std::size_t before = t_nonfinite;
  for (const char* p = b; p < e;) {
    while (p < e && is_sep(*p)) ++p;
    if (p == e) break;
    double v;
    const char* after;
    if (first_number(p, e, v, after)) {
      ++n;
      p = after;
    } else if (missing_word(p, e, v)) {
      ++n;
    }
    while (p < e && !is_sep(*p)) ++p;
  }
  t_nonfinite = before;
  return n;
}

}  // namespace

TextLayout text_layout(std::string_view text, bool at_end) {
  struct Width {
    std::size_t rows = 0, first = 0;
    bool point = false, header = false;
    std::size_t header_at = std::string_view::npos;
  };
  std::map<std::size_t, Width> widths;
  std::size_t numeric = 0;
  std::string scratch;
  // The line before, when it may be a header: not empty, not a comment, not a row.
  const char* prev_b = nullptr;
  const char* prev_e = nullptr;
  std::size_t prev_at = 0;
  bool limited = false;
  const std::size_t walked = each_line(text, at_end, limited, [&](const char* lb, const char* le,
                                                                  std::size_t at) {
    const char* b = lb;
    const char* e = le;
    trim(b, e);
    if (b == e || *b == '#') return true;
    const std::size_t start = at + static_cast<std::size_t>(b - lb);
    const char* raw_b = b;
    const char* raw_e = e;
    if (!content_of(b, e, scratch)) return true;
    // Only lines with two numbers or more (commas taken as separators) are data.
    if (numbers_in(b, e) < 2) {
      prev_b = raw_b;
      prev_e = raw_e;
      prev_at = start;
      return true;
    }
    std::size_t k;
    bool point;
    const bool row = comma_row(b, e, k, point);
    if (row) {
      auto [it, fresh] = widths.try_emplace(k);
      Width& w = it->second;
      if (fresh) {
        w.first = numeric;
        if (prev_b) {
          std::string clean;
          const char* hb = prev_b;
          const char* he = prev_e;
          if (content_of(hb, he, clean) && comma_header(hb, he, k)) {
            w.header = true;
            w.header_at = prev_at;
          }
        }
      }
      ++w.rows;
      w.point = w.point || point;
      prev_b = nullptr;
    } else {
      prev_b = raw_b;
      prev_e = raw_e;
      prev_at = start;
    }
    return ++numeric < kLayoutLines;
  });
  TextLayout layout;
  layout.sample = walked;
  layout.decided = at_end || numeric >= kLayoutLines || limited;
  const Width* best = nullptr;
  for (const auto& [k, w] : widths) {
    if (!best || w.rows > best->rows || (w.rows == best->rows && w.first < best->first)) best = &w;
  }
  if (best && 2 * best->rows > numeric && (best->point || best->header)) {
    layout.comma = true;
    if (best->header) layout.header = best->header_at;
  }
  return layout;
}

namespace {

// A header line split into names: at the given character, or at runs of blanks (' ') or of
// two blanks or more ('2').
std::vector<std::string> split_header(const char* b, const char* e, char how) {
  std::vector<std::string> names;
  if (how == ' ' || how == '2') {
    const std::size_t run = how == '2' ? 2 : 1;
    const char* p = b;
    while (p < e) {
      const char* q = p;
      for (;;) {
        while (q < e && !is_space(*q)) ++q;
        const char* r = q;
        while (r < e && is_space(*r)) ++r;
        if (q == e || static_cast<std::size_t>(r - q) >= run || r == e) break;
        q = r;  // a single blank inside a name
      }
      names.emplace_back(p, q);
      p = q;
      while (p < e && is_space(*p)) ++p;
    }
  } else {
    for (const char* p = b;;) {
      const char* q = std::find(p, e, how);
      const char* fb = p;
      const char* fe = q;
      field_of(fb, fe);
      names.emplace_back(fb, fe);
      if (q == e) break;
      p = q + 1;
    }
  }
  for (auto& n : names) {
    const char* nb = n.data();
    const char* ne = nb + n.size();
    field_of(nb, ne);
    n = std::string(nb, ne);
  }
  return names;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::ptrdiff_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < len || p[1] < lo || p[1] > hi) return false;
    for (std::ptrdiff_t k = 2; k < len; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += len;
  }
  return true;
}

// Text that is not UTF-8 is taken as Windows-1252 (Latin-1 with the printer's characters in
// 0x80..0x9F), as the programs of instruments on Windows write it.
std::string to_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : s) {
    const char32_t cp = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> text_column_names(std::string_view sample, const TextLayout& layout,
                                           std::size_t width) {
  std::string scratch, line;
  const char* prev_b = nullptr;
  const char* prev_e = nullptr;
  const char* row_b = nullptr;
  const char* row_e = nullptr;
  bool limited = false;
  each_line(sample, true, limited, [&](const char* lb, const char* le, std::size_t at) {
    const char* b = lb;
    const char* e = le;
    trim(b, e);
    if (b == e || *b == '#') return true;
    const char* raw_b = b;
    const char* raw_e = e;
    if (at + static_cast<std::size_t>(b - lb) == layout.header) {
      prev_b = raw_b;
      prev_e = raw_e;
      return true;
    }
    if (!content_of(b, e, scratch)) return true;
    line.assign(b, e);
    if (!layout.comma) decimal_commas(line.data(), line.data() + line.size());
    const std::size_t n = numbers_in(line.data(), line.data() + line.size());
    if (n == width) {
      row_b = raw_b;
      row_e = raw_e;
      return false;
    }
    // A header names; a line with a number in it is data of its own (or a row of a width
    // that lost), except the header a comma-separated file was known by.
    prev_b = n == 0 ? raw_b : nullptr;
    prev_e = raw_e;
    return true;
  });
  if (row_b && prev_b) {
    // The data's own separator first.
    const std::string_view row(row_b, static_cast<std::size_t>(row_e - row_b));
    std::string order = layout.comma                          ? ","
                        : row.find('\t') != row.npos          ? "\t"
                        : row.find(';') != row.npos           ? ";"
                                                              : " ";
    order += ",\t;2 ";
    const std::string header = to_utf8(std::string_view(prev_b, static_cast<std::size_t>(prev_e - prev_b)));
    for (const char how : order) {
      auto names = split_header(header.data(), header.data() + header.size(), how);
      if (names.size() != width) continue;
      if (std::all_of(names.begin(), names.end(),
                      [](const std::string& n) { return whole_number(n.data(), n.data() + n.size()); }))
        break;
      auto usable = usable_names(std::move(names));
      if (!usable.empty()) return usable;
    }
  }
  return channel_names(width);
}

std::vector<std::string> usable_names(std::vector<std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  std::string clean;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string& n = names[i];
    for (char& c : n)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const char* b = n.data();
    const char* e = b + n.size();
    trim(b, e);
    std::string name(b, e);
    if (!valid_utf8(name)) name = to_utf8(name);
    if (name.size() > kMaxColumnName) {
      std::size_t cut = kMaxColumnName;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
      name += "…";
    }
    if (name.empty()) return {};
    if (name == "--") name = "Canal " + std::to_string(i + 1);
    out.push_back(std::move(name));
  }
  // Selectors find columns by name: a repeated name gets its place among its kind.
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t seen = 1;
    for (std::size_t j = 0; j < i; ++j) seen += out[j] == out[i];
    if (seen == 1) continue;
    std::string base = out[i];
    for (std::size_t k = seen;; ++k) {
      std::string name = base + " (" + std::to_string(k) + ")";
      if (std::find(out.begin(), out.end(), name) == out.end()) {
        out[i] = std::move(name);
        break;
      }
    }
  }
  return out;
}

std::string column_named(const DataTable& table, std::string_view name) {
  if (std::find(table.names.begin(), table.names.end(), name) != table.names.end())
    return std::string(name);
  constexpr std::string_view kChannel = "Canal ";
  if (name.substr(0, kChannel.size()) != kChannel) return {};
  std::size_t k = 0;
  const std::string_view digits = name.substr(kChannel.size());
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), k);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || k == 0 ||
      k > table.names.size())
    return {};
  return table.names[k - 1];
}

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
