#pragma once

#include <stdexcept>

namespace veltrano {

// A failure whose what() is the Portuguese text the user reads (UTF-8).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrano
