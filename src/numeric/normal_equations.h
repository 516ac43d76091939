#pragma once

// The normal equations of a tall least-squares problem in one pass over its rows.

#include <Eigen/Core>
#include <vector>

namespace veltrano::numeric {

// JᵀJ, Jᵀr and rᵀr of the column-major m×k Jacobian J and the residuals r. Every entry is
// summed in exactly the order of Eigen's dot product of the two columns (jtj(c, b) is
// J.col(c).dot(J.col(b)), mirrored), so the figures do not depend on the pass being fused;
// the columns are read once instead of once per product.
void normal_equations(const double* J, const double* r, Eigen::Index m, int k, Eigen::MatrixXd& jtj,
                      Eigen::VectorXd& jtr, double& rr);

// The same, fed as the rows become available (a block at a time, in order): the rows of a
// block are summed while they are still in cache.
class NormalEquations {
 public:
  NormalEquations(const double* J, const double* r, Eigen::Index m, int k);
  // Takes in the rows up to hi (exclusive); hi grows from call to call up to m.
  void add_rows(Eigen::Index hi);
  // Once every row is in.
  void finish(Eigen::MatrixXd& jtj, Eigen::VectorXd& jtr, double& rr) const;

  struct Lanes {
    double v[4];
  };

 private:
  Eigen::Index m_;
  int k_;
  std::vector<const double*> col_;  // the columns of J, then r
  std::vector<Lanes> lanes_;
  Eigen::Index done_ = 0;  // rows summed into the lanes
  bool fused_ = false;
};

}  // namespace veltrano::numeric
