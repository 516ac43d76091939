/*
 * Keeps one ambient token pointer per thread; nested scopes save and restore it, so they must end
 * in reverse order.
 */
#include "numeric/cancel.h"

namespace veltrano::numeric {

namespace {
thread_local const CancelToken* t_current = nullptr;
}

const CancelToken* current_cancel_token() noexcept { return t_current; }

CancelScope::CancelScope(const CancelToken* token) noexcept : previous_(t_current) {
  t_current = token;
}

CancelScope::~CancelScope() { t_current = previous_; }

}  // namespace veltrano::numeric
