#pragma once

// Counting a canvas's redraws from the outside, through its drawn() signal.

namespace veltrano::plot {
class FigureCanvas;
}

namespace veltrano::test_support {

// How many times `canvas` has redrawn since the first call for it (which returns 0). Compare
// two calls to count the redraws an action causes.
int draw_count(plot::FigureCanvas& canvas);

}  // namespace veltrano::test_support
