/*
 * Codes a table's columns of doubles as base64 inside JSON and reads such JSON back. encode_table
 * checks nothing itself, so check_embeddable has to run before it; that function applies the same
 * limits decode_table enforces. decode_table goes from cheap to costly: shape, row count, column
 * count, names, then each column's text length, and only then the memory and the decoding.
 */
#include "ui/project/embedded_table.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/user_error.h"

namespace veltrano::project {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet, built at compile time. Bytes outside it, '=' among them, map to -1,
// so one lookup and a sign test both decode and validate a character. The cast matters where char
// is signed: a negative value would index before the array.
constexpr std::array<std::int8_t, 256> decode_table_of_alphabet() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decode_table_of_alphabet();

// Each started group of three bytes takes four characters. One double: (8 + 2) / 3 * 4 = 12
// characters; three doubles: (24 + 2) / 3 * 4 = 32, with no padding.
std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The doubles' bytes in little-endian order, whatever the machine's.
void little_endian_bytes(const double* values, std::size_t n, unsigned char* out) {
  if (n == 0) return;  // an empty column has no storage to copy from
  std::memcpy(out, values, n * sizeof(double));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char* p = out + i * sizeof(double);
      for (std::size_t k = 0; k < sizeof(double) / 2; ++k) std::swap(p[k], p[sizeof(double) - 1 - k]);
    }
  }
}

[[noreturn]] void bad(const std::string& what, const std::string& reason) {
  throw UserError("O projeto tem " + what + " incluídos, mas " + reason);
}

}  // namespace

std::string base64_of_doubles(const double* values, std::size_t n) {
  const std::size_t bytes = n * sizeof(double);
  std::string raw(bytes, '\0');
  little_endian_bytes(values, n, reinterpret_cast<unsigned char*>(raw.data()));
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  // Filled with '=' from the start, so the last group overwrites only the characters that carry
  // data and the padding is already in place.
  std::string out(encoded_size(bytes), '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One double leaves 8 - 6 = 2 bytes, coded as three characters and one '='; two doubles leave 16
  // - 15 = 1 byte, coded as two characters and "==". The missing low bytes count as zero bits.
  if (const std::size_t rest = bytes - i; rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool doubles_of_base64(std::string_view text, double* out, std::size_t n) {
  const std::size_t bytes = n * sizeof(double);
  // The exact length is what lets the loops below read four characters a group without any bounds
  // check.
  if (text.size() != encoded_size(bytes)) return false;
  std::string raw(bytes + 2, '\0');
  auto* o = reinterpret_cast<unsigned char*>(raw.data());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t full = bytes / 3;  // groups that give three bytes
  for (std::size_t g = 0; g < full; ++g, in += 4, o += 3) {
    const int a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
    // -1 has all its bits set, so the OR is negative as soon as one of the four is invalid.
    // Padding inside a full group fails here too.
    if ((a | b | c | d) < 0) return false;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  if (const std::size_t rest = bytes - full * 3; rest > 0) {
    const int a = kDecode[in[0]], b = kDecode[in[1]];
    const int c = rest == 2 ? kDecode[in[2]] : 0;
    if ((a | b | c) < 0 || in[3] != '=' || (rest == 1 && in[2] != '=')) return false;
    // With one byte left, "AB==" gives a = 0, b = 1 and v = 0x1000: the byte is 0 but a bit
    // remains below it, so the text is refused. "AA==" is the one text for that byte.
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
    // The bits past the last byte must be zero, or two texts would code one column.
    if ((rest == 1 ? (v & 0xFFFF) : (v & 0xFF)) != 0) return false;
    o[0] = static_cast<unsigned char>(v >> 16);
    if (rest == 2) o[1] = static_cast<unsigned char>(v >> 8);
  }
  // Reached only when the whole text has passed, so on false the caller's buffer is untouched. The
  // copy through b gives the byte swap a place to work on big-endian machines.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b[sizeof(double)];
    std::memcpy(b, raw.data() + i * sizeof(double), sizeof(double));
    if constexpr (std::endian::native == std::endian::big)
      for (std::size_t k = 0; k < sizeof(double) / 2; ++k) std::swap(b[k], b[sizeof(double) - 1 - k]);
    std::memcpy(out + i, b, sizeof(double));
  }
  return true;
}

nlohmann::ordered_json encode_table(const DataTable& table) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["names"] = table.names;
  // The first column speaks for all of them, which holds once check_embeddable has found them
  // equal in length. A table without columns gives 0 instead of reading columns[0].
  const std::size_t rows = table.columns.empty() ? 0 : static_cast<std::size_t>(table.columns[0].size());
  j["rows"] = rows;
  auto cols = nlohmann::ordered_json::array();
  for (const auto& c : table.columns) cols.push_back(base64_of_doubles(c.data(), static_cast<std::size_t>(c.size())));
  j["columns"] = std::move(cols);
  return j;
}

void check_embeddable(const DataTable& table, const std::string& what) {
  const auto refuse = [&](const std::string& reason) {
    throw UserError("Não é possível incluir " + what + " no projeto: " + reason);
  };
  const std::size_t n_cols = table.columns.size();
  // refuse throws, so the read of columns[0] further down happens only with at least one column.
  if (n_cols == 0 || n_cols > kMaxEmbeddedColumns || table.names.size() != n_cols)
    refuse("a tabela tem " + std::to_string(n_cols) + " colunas e " +
           std::to_string(table.names.size()) + " nomes; o limite é " +
           std::to_string(kMaxEmbeddedColumns) + " colunas, cada uma com seu nome");
  const auto rows = static_cast<std::size_t>(table.columns[0].size());
  if (rows == 0 || rows > kMaxEmbeddedRows)
    refuse("a tabela tem " + std::to_string(rows) + " linhas; são aceitas de 1 a " +
           std::to_string(kMaxEmbeddedRows));
  for (const auto& c : table.columns)
    if (static_cast<std::size_t>(c.size()) != rows) refuse("as colunas têm tamanhos diferentes");
  // The size is in bytes, so a name with accented letters in UTF-8 reaches the limit with fewer
  // characters.
  for (const auto& n : table.names)
    if (n.size() > kMaxEmbeddedName)
      refuse("um nome de coluna tem " + std::to_string(n.size()) + " bytes; o limite é " +
             std::to_string(kMaxEmbeddedName));
}

DataTable decode_table(const nlohmann::json& j, const std::string& what) {
  if (!j.is_object()) bad(what, "eles não formam uma tabela.");
  const auto names = j.find("names");
  const auto rows = j.find("rows");
  const auto cols = j.find("columns");
  // The sign is tested before the count is read as std::size_t, where -1 would become a huge
  // number. An unsigned value of 2^63 or more turns negative in std::int64_t and is refused here
  // as well.
  if (names == j.end() || !names->is_array() || cols == j.end() || !cols->is_array() ||
      rows == j.end() || !rows->is_number_integer() || rows->get<std::int64_t>() < 0)
    bad(what, "faltam os nomes, o número de linhas ou as colunas.");
  const std::size_t n_rows = rows->get<std::size_t>();
  // The upper bound also keeps the later size sums in range: 2^26 rows are 2^29 bytes.
  if (n_rows == 0 || n_rows > kMaxEmbeddedRows)
    bad(what, "o número de linhas (" + std::to_string(n_rows) + ") não está entre 1 e " +
                  std::to_string(kMaxEmbeddedRows) + ".");
  // Equal counts are needed further down, where column k is named in the error text through
  // t.names[k].
  if (names->empty() || names->size() > kMaxEmbeddedColumns || cols->size() != names->size())
    bad(what, "o número de colunas não confere com o de nomes (ou passa de " +
                  std::to_string(kMaxEmbeddedColumns) + ").");
  DataTable t;
  t.names.reserve(names->size());
  for (const auto& n : *names) {
    if (!n.is_string() || n.get_ref<const std::string&>().size() > kMaxEmbeddedName)
      bad(what, "um nome de coluna não é um texto de até " + std::to_string(kMaxEmbeddedName) + " bytes.");
    t.names.push_back(n.get<std::string>());
  }
  t.columns.reserve(cols->size());
  for (std::size_t k = 0; k < cols->size(); ++k) {
    const auto& c = (*cols)[k];
    const auto refused = [&] {
      bad(what, "a coluna \"" + t.names[k] + "\" não traz " + std::to_string(n_rows) +
                    " números (base64 de doubles).");
    };
    // The text's length first: a few bytes claiming 2^26 rows must not make room for them.
    if (!c.is_string() ||
        c.get_ref<const std::string&>().size() != encoded_size(n_rows * sizeof(double)))
      refused();
    ArrayXd col(static_cast<Eigen::Index>(n_rows));
    if (!doubles_of_base64(c.get_ref<const std::string&>(), col.data(), n_rows)) refused();
    t.columns.push_back(std::move(col));
  }
  return t;
}

}  // namespace veltrano::project
