// Paths into tests/data/. A missing file is a failure naming it, never a silent skip.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace veltrano::test_support {

inline std::filesystem::path test_data_file(const std::string& name) {
  const std::filesystem::path p = std::filesystem::path(VELTRANO_TEST_DATA_DIR) / name;
  if (!std::filesystem::is_regular_file(p))
    ADD_FAILURE() << "missing test data file: " << p.string();
  return p;
}

}  // namespace veltrano::test_support
