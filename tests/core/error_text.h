#pragma once

#include <functional>
#include <string>

#include "core/user_error.h"

namespace veltrano::testing {

// The user-facing text of the UserError that f throws, or "<no error>".
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace veltrano::testing
