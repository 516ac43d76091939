#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace veltrano {

// A failure whose what() is the Portuguese text the user reads (UTF-8).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A long action the user cancelled (through its progress callback); callers show no error box.
class Cancelled : public UserError {
 public:
  Cancelled() : UserError("Operação cancelada.") {}
};

// The text shown for a failure caught at a user action: its own text, except that an
// allocation failure (whose what() is the library's "std::bad_alloc") reads in Portuguese.
inline std::string error_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "memória insuficiente";
  return e.what();
}

}  // namespace veltrano
