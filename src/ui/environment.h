#pragma once

// The two working environments. The mode text ("theoretical", "experimental") is what the window
// and the project file hand us; it is mapped to the type once, when an environment opens.

#include <optional>
#include <string>
#include <string_view>

#include "core/user_error.h"

namespace veltrano {

enum class Environment { Theoretical, Experimental };

// The environment a mode text names; nothing for any other text.
constexpr std::optional<Environment> environment_of(std::string_view mode) {
  if (mode == "theoretical") return Environment::Theoretical;
  if (mode == "experimental") return Environment::Experimental;
  return std::nullopt;
}

// The same, failing with the Portuguese reason for any other text.
inline Environment environment_named(std::string_view mode) {
  if (const auto e = environment_of(mode)) return *e;
  throw UserError("Modo de ambiente desconhecido: '" + std::string(mode) + "'");
}

}  // namespace veltrano
