#include "ui/project/data_paths.h"

namespace veltrano::project {

namespace fs = std::filesystem;

namespace {

// Absolute and free of "." and "..", without asking the disk (the file may be gone).
fs::path plain(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) a = p;
  return a.lexically_normal();
}

}  // namespace

std::string stored_path(const fs::path& file, const fs::path& project) {
  const fs::path f = plain(file);
  const fs::path dir = plain(project).parent_path();
  const fs::path rel = f.lexically_relative(dir);
  if (!rel.empty() && *rel.begin() != ".." && rel != ".") return rel.generic_string();
  return f.generic_string();
}

fs::path resolved_path(std::string_view stored, const fs::path& project) {
  const fs::path p{std::string(stored)};
  if (p.is_absolute()) return p.lexically_normal();
  return (plain(project).parent_path() / p).lexically_normal();
}

}  // namespace veltrano::project
