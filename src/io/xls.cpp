// .xls: the workbook stream (BIFF8, and BIFF5/7 of Excel 95) of an OLE compound file, read by
// a reader of our own. FreeXL, used before, never handed over formula cells (whose results
// the file keeps), stopped at damage without saying so, and read past a stack buffer on some
// crafted files; here every length, position and chain is checked against the bytes that
// hold it, and a structure that does not add up refuses the whole file.

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "io/utf8.h"
#include "io/workbook.h"
#include "io/workbook_internal.h"

namespace veltrano::io {

namespace {

[[noreturn]] void invalid() { throw WorkbookError("O arquivo não é uma pasta de trabalho .xls válida."); }

[[noreturn]] void damaged(const std::string& why) {
  throw WorkbookError("Arquivo .xls danificado (" + why + "): nada foi carregado.");
}

std::uint32_t u16(const unsigned char* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t u32(const unsigned char* p) { return u16(p) | (u16(p + 2) << 16); }

using Bytes = std::vector<unsigned char>;

// --- The compound file: sectors, their allocation table and the directory. ---------------

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// The header's fixed fields: the signature, little-endian byte order, sectors of 512 or 4096
// bytes, mini sectors of 64. Without them nothing of the file can be found.
void check_header(const Bytes& head) {
  if (head.size() < 512) invalid();
  static constexpr unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (!std::equal(kOle, kOle + 8, head.begin())) invalid();
  const unsigned shift = u16(&head[30]);
  if (u16(&head[28]) != 0xFFFE || (shift != 9 && shift != 12) || u16(&head[32]) != 6) invalid();
}

class Compound {
 public:
  explicit Compound(const Bytes& file) : f_(file) {
    check_header(f_);
    ssz_ = std::size_t{1} << u16(&f_[30]);
    if (f_.size() <= ssz_) damaged("sem setores");
    nsect_ = (f_.size() - ssz_ + ssz_ - 1) / ssz_;
    cutoff_ = u32(&f_[56]);

    // The allocation table's own sectors: 109 in the header, the rest in a chain of sectors.
    const std::uint32_t nfat = u32(&f_[44]);
    if (nfat > nsect_) damaged("tabela de alocação maior que o arquivo");
    std::vector<std::uint32_t> fat_sectors;
    for (std::uint32_t i = 0; i < 109 && fat_sectors.size() < nfat; ++i)
      fat_sectors.push_back(u32(&f_[76 + 4 * i]));
    std::uint32_t dif = u32(&f_[68]);
    for (std::size_t steps = 0; fat_sectors.size() < nfat; ++steps) {
      if (dif >= nsect_ || steps > nsect_) damaged("cadeia da tabela de alocação inválida");
      const unsigned char* s = sector(dif);
      const std::size_t per = ssz_ / 4 - 1;
      for (std::size_t i = 0; i < per && fat_sectors.size() < nfat; ++i)
        fat_sectors.push_back(u32(s + 4 * i));
      dif = u32(s + 4 * per);
    }
    fat_.reserve(fat_sectors.size() * (ssz_ / 4));
    for (const std::uint32_t fs : fat_sectors) {
      if (fs >= nsect_) damaged("setor da tabela de alocação fora do arquivo");
      const unsigned char* s = sector(fs);
      for (std::size_t i = 0; i < ssz_ / 4; ++i) fat_.push_back(u32(s + 4 * i));
    }
    // The directory: entries of 128 bytes.
    dir_ = chain(u32(&f_[48]), std::numeric_limits<std::uint64_t>::max());
    if (dir_.size() < 128) damaged("diretório vazio");
  }

  // The bytes of the stream named `a` or else `b` (compared without case), or none.
  bool stream(std::string_view a, std::string_view b, Bytes& out) {
    const std::size_t n = dir_.size() / 128;
    std::size_t found = n;
    for (std::size_t want = 0; want < 2 && found == n; ++want) {
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* e = &dir_[128 * i];
        if (e[66] != 2) continue;
        if (name_of(e) == (want == 0 ? a : b)) {
          found = i;
          break;
        }
      }
    }
    if (found == n) return false;
    const unsigned char* e = &dir_[128 * found];
    const std::uint64_t size = u32(e + 120);  // version 3 keeps only the low half
    if (size > f_.size()) damaged("fluxo maior que o arquivo");
    if (size < cutoff_) {
      out = mini(u32(e + 116), size);
    } else {
      out = chain(u32(e + 116), size);
    }
    return true;
  }

 private:
  const unsigned char* sector(std::size_t i) const {
    // The last sector may stop short of its size; it is then read as far as the file goes.
    if (ssz_ * (i + 1) + ssz_ > f_.size()) {
      tail_.assign(ssz_, 0);
      std::copy(f_.begin() + static_cast<std::ptrdiff_t>(ssz_ * (i + 1)), f_.end(), tail_.begin());
      return tail_.data();
    }
    return &f_[ssz_ * (i + 1)];
  }

  static std::string name_of(const unsigned char* e) {
    const std::uint32_t len = std::min<std::uint32_t>(u16(e + 64), 64);
    std::string n;
    for (std::uint32_t i = 0; i + 1 < len; i += 2) {
      const std::uint32_t c = u16(e + i);
      if (c == 0) break;
      n.push_back(c < 128 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : '?');
    }
    return n;
  }

  // The sectors of a chain from `start`, `size` bytes of them (all when size is the maximum).
  Bytes chain(std::uint32_t start, std::uint64_t size) const {
    return follow(fat_, start, size, ssz_, [&](std::uint32_t s) {
      if (s >= nsect_) damaged("setor fora do arquivo");
      return sector(s);
    });
  }

  Bytes mini(std::uint32_t start, std::uint64_t size) {
    if (mini_fat_.empty()) {
      const Bytes mf = chain(u32(&f_[60]), std::numeric_limits<std::uint64_t>::max());
      for (std::size_t i = 0; i + 4 <= mf.size(); i += 4) mini_fat_.push_back(u32(&mf[i]));
      const unsigned char* root = &dir_[0];
      if (root[66] != 5) damaged("diretório sem raiz");
      const std::uint64_t msize = u32(root + 120);
      if (msize > f_.size()) damaged("fluxo maior que o arquivo");
      mini_stream_ = chain(u32(root + 116), msize);
    }
    return follow(mini_fat_, start, size, 64, [&](std::uint32_t s) {
      if ((std::uint64_t{s} + 1) * 64 > mini_stream_.size()) damaged("setor curto fora do fluxo");
      return &mini_stream_[std::size_t{s} * 64];
    });
  }

  template <class At>
  static Bytes follow(const std::vector<std::uint32_t>& table, std::uint32_t s, std::uint64_t size,
                      std::size_t unit, At&& at) {
    Bytes out;
    const bool all = size == std::numeric_limits<std::uint64_t>::max();
    if (!all) out.reserve(static_cast<std::size_t>(size));
    for (std::size_t steps = 0; all ? s != kEndOfChain : out.size() < size; ++steps) {
      // A chain longer than the table has entries goes round in a loop.
      if (s >= table.size() || steps > table.size()) damaged("cadeia de setores inválida");
      const unsigned char* p = at(s);
      const std::size_t take = all ? unit : std::min<std::size_t>(unit, size - out.size());
      out.insert(out.end(), p, p + take);
      s = table[s];
    }
    return out;
  }

  const Bytes& f_;
  std::size_t ssz_ = 512;
  std::size_t nsect_ = 0;
  std::uint32_t cutoff_ = 4096;
  std::vector<std::uint32_t> fat_, mini_fat_;
  Bytes dir_, mini_stream_;
  mutable Bytes tail_;
};

// --- Records of the workbook stream. ----------------------------------------------------

enum : std::uint32_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kMulBlank = 0x00BE,
  kLabelSst = 0x00FD,
  kDimensions = 0x0200,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRow = 0x0208,
  kRk = 0x027E,
  kFormat = 0x041E,
  kBof = 0x0809,
};
constexpr std::uint32_t kMaxRecord = 8224;

struct Record {
  std::uint32_t type = 0, len = 0;
  const unsigned char* data = nullptr;
};

class Records {
 public:
  explicit Records(const Bytes& s, std::size_t at = 0) : s_(s), pos_(at) {}
  // The next record; false at the end of the stream.
  bool next(Record& r) {
    if (pos_ == s_.size()) return false;
    if (s_.size() - pos_ < 4) damaged("registro truncado no fim");
    r.type = u16(&s_[pos_]);
    r.len = u16(&s_[pos_ + 2]);
    if (r.len > kMaxRecord) damaged("registro de tamanho impossível");
    if (s_.size() - pos_ - 4 < r.len) damaged("registro além do fim do fluxo");
    r.data = &s_[pos_ + 4];
    pos_ += 4 + r.len;
    return true;
  }
  bool peek(std::uint32_t type) const {
    return s_.size() - pos_ >= 4 && u16(&s_[pos_]) == type;
  }
  std::size_t pos() const { return pos_; }

 private:
  const Bytes& s_;
  std::size_t pos_;
};


// Bytes of a record and of the CONTINUE records after it, read across their seams. A string's
// characters that go on in the next record start there with a new flags byte (one or two bytes
// a character); everything else simply goes on.
class Pieces {
 public:
  void add(const unsigned char* p, std::size_t n) { parts_.push_back({p, n}); }
  bool at_end() {
    settle();
    return part_ == parts_.size();
  }
  unsigned byte() {
    settle();
    if (part_ == parts_.size()) damaged("texto além do registro");
    return parts_[part_].p[off_++];
  }
  std::uint32_t word() { return byte() | (byte() << 8); }
  std::uint32_t dword() { return word() | (word() << 16); }
  void skip(std::uint64_t n) {
    while (n > 0) {
      settle();
      if (part_ == parts_.size()) damaged("texto além do registro");
      const std::size_t k = std::min<std::uint64_t>(n, parts_[part_].n - off_);
      off_ += k;
      n -= k;
    }
  }
  // A unicode string (BIFF8): cch characters after flags; long: the count is 16 bits.
  std::string text(bool long_count) {
    const std::uint32_t cch = long_count ? word() : byte();
    const unsigned flags = byte();
    bool wide = flags & 1;
    const std::uint32_t runs = (flags & 8) ? word() : 0;
    const std::uint32_t ext = (flags & 4) ? dword() : 0;
    std::string out;
    std::uint32_t pending = 0;  // a high surrogate waiting for its pair
    for (std::uint32_t i = 0; i < cch; ++i) {
      settle();
      if (part_ == parts_.size()) damaged("texto além do registro");
      if (off_ == 0 && part_ > 0 && !fresh_flags_done_) {
        // The characters go on in a CONTINUE record, which names their width again.
        wide = parts_[part_].p[off_++] & 1;
        fresh_flags_done_ = true;
        --i;
        continue;
      }
      std::uint32_t c = wide ? word() : byte();
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (pending) append_utf8(out, pending);
        pending = c;
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF && pending) {
        c = 0x10000 + ((pending - 0xD800) << 10) + (c - 0xDC00);
        pending = 0;
      } else if (pending) {
        append_utf8(out, pending);
        pending = 0;
      }
      append_utf8(out, c);
    }
    if (pending) append_utf8(out, pending);
    skip(std::uint64_t{runs} * 4 + ext);
    return out;
  }

 private:
  struct Part {
    const unsigned char* p;
    std::size_t n;
  };
  // Moves past an exhausted part; a part just entered may start a string's new flags.
  void settle() {
    while (part_ < parts_.size() && off_ == parts_[part_].n) {
      ++part_;
      off_ = 0;
      fresh_flags_done_ = false;
    }
  }
  std::vector<Part> parts_;
  std::size_t part_ = 0, off_ = 0;
  bool fresh_flags_done_ = true;
};

// Windows-1252, the text of Excel 95 files written on Western systems.
std::string from_cp1252(const unsigned char* p, std::size_t n) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    append_utf8(out, p[i] >= 0x80 && p[i] < 0xA0 ? kHigh[p[i] - 0x80] : p[i]);
  return out;
}

std::string error_code(unsigned e) {
  switch (e) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

// A cell value stored as RK: a double's top 30 bits or a 30-bit integer, perhaps over 100.
double rk_value(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

double f64(const unsigned char* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

class SheetReader {
 public:
  SheetReader(const Bytes& stream, const Progress& progress)
      : s_(stream), progress_(progress) {}

  Sheet read() {
    Records recs(s_);
    Record r;
    if (!recs.next(r) || r.type != kBof || r.len < 4) invalid();
    const std::uint32_t version = u16(r.data);
    if (version != 0x0600 && version != 0x0500) {
      throw WorkbookError("Versão de arquivo .xls não suportada (anterior ao Excel 95).");
    }
    biff8_ = version == 0x0600;
    if (u16(r.data + 2) != 0x0005) damaged("o livro não começa pelos seus dados globais");
    globals(recs);
    if (sheet_at_ == kNone) throw WorkbookError("A pasta de trabalho .xls não tem planilhas.");
    return cells();
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void globals(Records& recs) {
    Record r;
    std::vector<std::uint32_t> xf_formats;
    std::vector<std::pair<std::uint32_t, std::string>> formats;
    for (;;) {
      if (!recs.next(r)) damaged("os dados globais terminam antes do fim");
      tick(recs.pos());
      if (r.type == kEof) break;
      switch (r.type) {
        case kFilePass:
          throw WorkbookError("A pasta de trabalho .xls está protegida por senha.");
        case kDateMode:
          if (r.len >= 2) date1904_ = u16(r.data) == 1;
          break;
        case kXf:
          if (r.len < 4) damaged("formato de célula truncado");
          xf_formats.push_back(u16(r.data + 2));
          break;
        case kFormat: {
          if (r.len < 3) damaged("formato de número truncado");
          Pieces p;
          p.add(r.data + 2, r.len - 2);
          std::string code;
          if (biff8_) {
            code = p.text(true);
          } else {
            const std::uint32_t n = r.data[2];
            if (r.len < 3 + n) damaged("formato de número truncado");
            code = from_cp1252(r.data + 3, n);
          }
          formats.emplace_back(u16(r.data), std::move(code));
          break;
        }
        case kBoundSheet: {
          if (r.len < 6) damaged("planilha mal declarada");
          // The first sheet of cells (charts and macro sheets have none).
          if (sheet_at_ == kNone && r.data[5] == 0) {
            sheet_at_ = u32(r.data);
            if (sheet_at_ >= s_.size()) damaged("planilha fora do fluxo");
          }
          break;
        }
        case kSst:
          shared(recs, r);
          break;
        default:
          break;
      }
    }
    for (const std::uint32_t id : xf_formats) {
      bool date = detail::is_builtin_date_format(id);
      for (const auto& [fid, code] : formats)
        if (fid == id) date = detail::is_date_format(code);
      date_xf_.push_back(date);
    }
  }

  // The shared strings: the SST record and its CONTINUE records.
  void shared(Records& recs, const Record& sst) {
    if (sst.len < 8) damaged("tabela de textos truncada");
    Pieces p;
    p.add(sst.data + 8, sst.len - 8);
    Record c;
    while (recs.peek(kContinue)) {
      recs.next(c);
      p.add(c.data, c.len);
    }
    const std::uint32_t unique = u32(sst.data + 4);
    strings_.clear();
    for (std::uint32_t i = 0; i < unique; ++i) {
      if (p.at_end()) damaged("tabela de textos menor do que declara");
      strings_.push_back(sheet_.add_text(p.text(true)));
    }
  }

  std::string string_of(const Record& r, std::size_t at, Records& recs, bool with_continue) {
    if (biff8_) {
      Pieces p;
      p.add(r.data + at, r.len - at);
      Record c;
      while (with_continue && recs.peek(kContinue)) {
        recs.next(c);
        p.add(c.data, c.len);
      }
      return p.text(true);
    }
    if (r.len < at + 2) damaged("texto truncado");
    const std::uint32_t n = u16(r.data + at);
    if (r.len < at + 2 + n) damaged("texto truncado");
    return from_cp1252(r.data + at + 2, n);
  }

  Sheet cells() {
    Records recs(s_, sheet_at_);
    Record r;
    if (!recs.next(r) || r.type != kBof || r.len < 4 || u16(r.data + 2) != 0x0010)
      damaged("a planilha não começa onde o livro diz");
    int depth = 0;  // charts embedded in the sheet have substreams of their own
    bool have_dims = false;
    std::uint32_t rows_end = 65536, cols_end = 256;
    std::uint32_t formula_row = 0, formula_col = 0;
    bool formula_string = false;
    for (;;) {
      if (!recs.next(r)) damaged("a planilha termina antes do fim");
      tick(recs.pos());
      if (r.type == kBof) {
        ++depth;
        continue;
      }
      if (r.type == kEof) {
        if (depth == 0) break;
        --depth;
        continue;
      }
      if (depth > 0) continue;
      const auto need = [&](std::uint32_t n) {
        if (r.len < n) damaged("célula truncada");
      };
      const auto place = [&](std::uint32_t row, std::uint32_t col) {
        if (row >= rows_end || col >= cols_end) damaged("célula fora das dimensões da planilha");
        mark(row, col);
      };
      // A formula's text result is the STRING record after it (and after the records of
      // shared and array formulas, if any).
      if (formula_string && r.type != kString && r.type != 0x04BC && r.type != 0x0221 &&
          r.type != 0x0236)
        formula_string = false;
      switch (r.type) {
        case kDimensions:
          if (have_dims) break;
          have_dims = true;
          if (biff8_) {
            need(12);
            rows_end = u32(r.data + 4);
            cols_end = u16(r.data + 10);
          } else {
            need(8);
            rows_end = u16(r.data + 2);
            cols_end = u16(r.data + 6);
          }
          if (rows_end > 65536 || cols_end > 256) damaged("dimensões impossíveis");
          break;
        case kRow:
          need(16);
          row_record(u16(r.data), u16(r.data + 2), u16(r.data + 4));
          break;
        case kBlank:
          need(6);
          place(u16(r.data), u16(r.data + 2));
          break;
        case kMulBlank: {
          need(6);
          const std::uint32_t row = u16(r.data), first = u16(r.data + 2);
          if ((r.len - 6) % 2 != 0) damaged("grupo de células com tamanho inválido");
          const std::uint32_t n = (r.len - 6) / 2;
          if (n == 0 || u16(r.data + r.len - 2) != first + n - 1)
            damaged("grupo de células incoerente");
          for (std::uint32_t k = 0; k < n; ++k) place(row, first + k);
          break;
        }
        case kNumber:
          need(14);
          place(u16(r.data), u16(r.data + 2));
          number(u16(r.data), u16(r.data + 2), u16(r.data + 4), f64(r.data + 6));
          break;
        case kRk:
          need(10);
          place(u16(r.data), u16(r.data + 2));
          number(u16(r.data), u16(r.data + 2), u16(r.data + 4), rk_value(u32(r.data + 6)));
          break;
        case kMulRk: {
          need(6);
          const std::uint32_t row = u16(r.data), first = u16(r.data + 2);
          if ((r.len - 6) % 6 != 0) damaged("grupo de células com tamanho inválido");
          const std::uint32_t n = (r.len - 6) / 6;
          if (n == 0 || u16(r.data + r.len - 2) != first + n - 1)
            damaged("grupo de células incoerente");
          for (std::uint32_t k = 0; k < n; ++k) {
            place(row, first + k);
            const unsigned char* e = r.data + 4 + 6 * k;
            number(row, first + k, u16(e), rk_value(u32(e + 2)));
          }
          break;
        }
        case kLabelSst: {
          need(10);
          place(u16(r.data), u16(r.data + 2));
          const std::uint32_t i = u32(r.data + 6);
          if (i >= strings_.size()) damaged("texto compartilhado inexistente");
          style(u16(r.data + 4));
          add(u16(r.data), u16(r.data + 2), strings_[i]);
          break;
        }
        case kLabel:
        case kRString:
          need(8);
          place(u16(r.data), u16(r.data + 2));
          style(u16(r.data + 4));
          add(u16(r.data), u16(r.data + 2), sheet_.add_text(string_of(r, 6, recs, true)));
          break;
        case kBoolErr:
          need(8);
          place(u16(r.data), u16(r.data + 2));
          style(u16(r.data + 4));
          add(u16(r.data), u16(r.data + 2),
              sheet_.add_text(r.data[7] ? error_code(r.data[6]) : r.data[6] ? "TRUE" : "FALSE"));
          break;
        case kFormula: {
          need(20);
          const std::uint32_t row = u16(r.data), col = u16(r.data + 2), xf = u16(r.data + 4);
          place(row, col);
          const unsigned char* v = r.data + 6;
          // The cached result: a double, or a marker (top bytes FFFF) of a text, a boolean,
          // an error or an empty text.
          if (u16(v + 6) != 0xFFFF) {
            number(row, col, xf, f64(v));
          } else if (v[0] == 0) {
            style(xf);
            formula_string = true;
            formula_row = row;
            formula_col = col;
          } else if (v[0] == 1) {
            style(xf);
            add(row, col, sheet_.add_text(v[2] ? "TRUE" : "FALSE"));
          } else if (v[0] == 2) {
            style(xf);
            add(row, col, sheet_.add_text(error_code(v[2])));
          }
          break;
        }
        case kString:
          if (!formula_string) break;
          formula_string = false;
          add(formula_row, formula_col, sheet_.add_text(string_of(r, 0, recs, true)));
          break;
        default:
          break;
      }
    }
    check_rows();
    return std::move(sheet_);
  }

  // Every cell (blanks too) once, and where the row records say: a cell lost to damage, or
  // moved onto another one, is seen here rather than leaving a row short.
  void mark(std::uint32_t row, std::uint32_t col) {
    if (seen_.empty()) {
      seen_.assign(65536 * 256 / 64, 0);
      spans_.assign(65536, {0xFFFF, 0});
    }
    const std::size_t bit = std::size_t{row} * 256 + col;
    if (seen_[bit / 64] >> (bit % 64) & 1) damaged("duas células no mesmo lugar");
    seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    auto& [lo, hi] = spans_[row];
    lo = std::min(lo, col);
    hi = std::max(hi, col + 1);
  }

  void row_record(std::uint32_t row, std::uint32_t first, std::uint32_t end) {
    if (end > 256 || first > end) damaged("linha com colunas impossíveis");
    if (declared_.empty()) declared_.assign(65536, {0xFFFF, 0});
    declared_[row] = {first, end};
  }

  void check_rows() const {
    if (declared_.empty() || spans_.empty()) return;
    for (std::size_t r = 0; r < spans_.size(); ++r) {
      const auto [lo, hi] = spans_[r];
      if (lo == 0xFFFF) continue;
      const auto [first, end] = declared_[r];
      if (first == 0xFFFF) damaged("células numa linha não declarada");
      if (lo != first || hi != end) damaged("linha com células diferentes das declaradas");
    }
  }

  void style(std::uint32_t xf) {
    if (xf >= date_xf_.size() && !date_xf_.empty()) damaged("formato de célula inexistente");
  }

  // Numbers keep their value; a date or a time is its day count (see detail::kDate1904Shift).
  void number(std::uint32_t row, std::uint32_t col, std::uint32_t xf, double v) {
    style(xf);
    if (date1904_ && xf < date_xf_.size() && date_xf_[xf]) v += detail::kDate1904Shift;
    add(row, col, sheet_.add_text(detail::number_text(v)));
  }

  void add(std::uint32_t row, std::uint32_t col, std::uint32_t text) {
    if (sheet_.texts[text].empty()) return;
    text_bytes_ += sheet_.texts[text].size();
    if (text_bytes_ > kMaxSheetTextBytes) {
      throw WorkbookError("A planilha .xls tem texto demais nas células (mais de " +
                          std::to_string(kMaxSheetTextBytes) + " bytes contando cada repetição).");
    }
    sheet_.cells.push_back({row, col, text});
  }

  void tick(std::size_t pos) {
    if (!progress_ || pos < next_) return;
    next_ = pos + (std::size_t{1} << 20);
    if (!progress_(0.5 + 0.5 * double(pos) / double(s_.size()))) throw ReadCancelled();
  }

  const Bytes& s_;
  const Progress& progress_;
  bool biff8_ = true, date1904_ = false;
  std::size_t sheet_at_ = kNone;
  std::vector<bool> date_xf_;
  std::vector<std::uint32_t> strings_;
  std::vector<std::uint64_t> seen_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_, declared_;
  Sheet sheet_;
  std::uint64_t text_bytes_ = 0;
  std::size_t next_ = std::size_t{1} << 20;
};

}  // namespace

Sheet read_xls(const std::filesystem::path& path, const Progress& progress) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkbookError("Arquivo .xls não encontrado ou sem permissão de leitura.");
  // Every .xls is an OLE compound file: anything else is refused by its first bytes, before
  // the rest of it is read.
  Bytes file(512);
  in.read(reinterpret_cast<char*>(file.data()), 512);
  file.resize(static_cast<std::size_t>(in.gcount()));
  check_header(file);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  for (;;) {
    const std::size_t have = file.size();
    file.resize(have + kPiece);
    in.read(reinterpret_cast<char*>(file.data() + have), kPiece);
    file.resize(have + static_cast<std::size_t>(in.gcount()));
    if (file.size() == have) break;
    if (progress && !ec && size > 0 && !progress(0.5 * double(file.size()) / double(size)))
      throw ReadCancelled();
  }
  if (in.bad()) throw WorkbookError("Erro de leitura do arquivo .xls.");
  Compound doc(file);
  Bytes stream;
  if (!doc.stream("workbook", "book", stream))
    throw WorkbookError("O arquivo .xls não contém uma pasta de trabalho.");
  file = Bytes();
  return SheetReader(stream, progress).read();
}

}  // namespace veltrano::io
