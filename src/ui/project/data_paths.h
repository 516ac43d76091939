#pragma once

// Data files named in a project: relative to the project's folder when they lie in it or
// below it (the folder can then move or be mailed whole), absolute otherwise. Stored with '/'
// separators.

#include <filesystem>
#include <string>
#include <string_view>

namespace veltrano::project {

std::string stored_path(const std::filesystem::path& file, const std::filesystem::path& project);
// The file a stored path names for a project at `project`.
std::filesystem::path resolved_path(std::string_view stored, const std::filesystem::path& project);

}  // namespace veltrano::project
