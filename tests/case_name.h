// Names for the cases of a parameterised suite, so that CTest's list and a failure name the case.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace veltrano::test_support {

// "07_1_2_3" for case 7 "1, 2, 3": the index keeps names unique, the text keeps them readable.
// GoogleTest accepts only letters, digits and '_'; every other run of bytes becomes one '_'.
inline std::string case_name(std::size_t index, std::string_view text) {
  std::string s;
  if (index < 10) s += '0';
  s += std::to_string(index);
  s += '_';
  for (const char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x80 && std::isalnum(u)) {
      s += ch;
    } else if (s.back() != '_') {
      s += '_';
    }
  }
  while (s.back() == '_') s.pop_back();
  return s;
}

}  // namespace veltrano::test_support
