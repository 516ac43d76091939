// Text data loader: the in-memory parse must never crash, and reading the same bytes from a
// file in small chunks must give the same table or the same message.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/experimental/loader.h"

namespace {

std::string result_of(const std::function<veltrano::DataTable()>& f) {
  try {
    const veltrano::DataTable t = f();
    if (t.columns.size() < 2 || t.columns[0].size() < 1) std::abort();  // invariant of text tables
    std::string r = std::to_string(t.columns.size()) + "x" + std::to_string(t.columns[0].size());
    for (const auto& c : t.columns) {
      if (c.size() != t.columns[0].size()) std::abort();
      for (double v : c) r.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return r;
  } catch (const veltrano::UserError& e) {
    return std::string("error:") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string in_memory =
      result_of([&] { return veltrano::experimental::parse_text_table(text); });

  static const std::string path = "/tmp/fuzz_loader_" + std::to_string(::getpid()) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const std::string from_file =
      result_of([&] { return veltrano::experimental::load_text_file(path, chunk); });
  if (from_file != in_memory) std::abort();
  return 0;
}
