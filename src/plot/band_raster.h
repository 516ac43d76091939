#pragma once

// The samples of filled contours on a raster: the band of the grid's interpolant (linear on the
// four triangles of each cell around its mean) at each sample of a row, and the pixels that
// average four samples. A vector path computes exactly what the plain one does, operation for
// operation, four samples at a time.

#include <QRgb>
#include <cstdint>
#include <vector>

namespace veltrano::plot {

class BandSampler {
 public:
  // z: column-major ny x nx grid; levels: the nb + 1 band edges, sorted; whole: per cell
  // (index i * (ny - 1) + j) the band that holds all of it, or -1.
  BandSampler(const double* z, int ny, int nx, const std::vector<double>& levels,
              const std::vector<int>& whole);
  // The band (-1: none) of the samples k < n of cell row j (-1: outside) at fraction fy, in cells
  // ci[k] (-1: outside) at fractions fx[k]; omfx[k] is 1 - fx[k] in float. The columns are the
  // same on every call.
  void row(int j, float fy, const int* ci, const float* fx, const float* omfx, int n, int* out);
  // The band of a value by the levels (-1 outside them).
  int band(double v) const;

 private:
  void load_row(int j);
  int sample(int i, float fx, float omfx, float fy, float omfy) const;
  void row_plain(float fy, const int* ci, const float* fx, const float* omfx, int n,
                 int* out) const;
  void row_avx2(float fy, const int* ci, const float* fx, const float* omfx, int n, int* out);
  const double* z_;
  int ny_, nx_;
  const std::vector<double>& levels_;
  const std::vector<int>& whole_;
  int nb_;
  bool uniform_ = false;
  double l0_ = 0, inv_step_ = 0, top_ = 0;
  // The cell row in use, one entry per cell: corners, mean and whole band.
  int row_j_ = -1;
  std::vector<double> z0_, z1_, z2_, z3_, zc_;
  std::vector<int> whole_row_;
  // The vector path's terms per sample column for that cell row; known_: the band where no
  // value is needed (-1: none), -2 where one is.
  int expanded_j_ = -1;
  std::vector<int> known_;
  std::vector<double> xa_, ya_, xb_, yb_, xc_, yc_, zcx_, xd_, yd_, zdx_;
};

// Each pixel c < w the average of its samples 2c and 2c + 1 of rows a and b, through colors
// (colors[band + 1]; colors[0] is transparent for samples without a band).
void average_samples(const int* a, const int* b, const QRgb* colors, int w, QRgb* line);

// Whether the vector path is used (the processor has AVX2 and VELTRANO_SIMD does not ask for
// sse2); tests switch it off to compare with the plain path. Returns the previous setting.
bool band_raster_vector();
bool set_band_raster_vector(bool on);

}  // namespace veltrano::plot
