#pragma once

// The 3D styles of a surface. The interface maps the texts of its style box to them.

namespace veltrano {

enum class Style3D {
  FullCube,   // the axes box and panes; the floor map below the surface when asked for
  Wigner,     // no box: a floor plane, the floor map on it and the two axis arrows
  Invisible,  // as FullCube, but never a floor map
};

}  // namespace veltrano
