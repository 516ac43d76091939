// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A batch's samples as one block of bytes, for a cluster's worker to send back: the numbers'
// own bits (so the caller's table is the serial one), without Python objects to build and pickle
// for each sample. Machines of one byte order only (the block says which, and is refused
// otherwise).

#include <deque>
#include <string>
#include <string_view>

#include "core/batch_engine.h"

namespace veltrano {

// keep_data = false leaves the points out, as the table alone needs none.
std::string pack_samples(const std::deque<SampleResult>& samples, bool keep_data);
// Appends the samples of a block made by pack_samples, in its order; all or nothing. UserError
// in Portuguese for a block of another format or a damaged one.
void unpack_samples(BatchEngine& batch, std::string_view block);

// The fitted function of a restored sample, found again from its model.
ModelFunction function_for(const std::string& model, const Derived& derived);

}  // namespace veltrano
