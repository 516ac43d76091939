#pragma once

// The normal equations of a tall least-squares problem in one pass over its rows.

#include <Eigen/Core>

namespace veltrano::numeric {

// JᵀJ, Jᵀr and rᵀr of the column-major m×k Jacobian J and the residuals r. Every entry is
// summed in exactly the order of Eigen's dot product of the two columns (jtj(c, b) is
// J.col(c).dot(J.col(b)), mirrored), so the figures do not depend on the pass being fused;
// the columns are read once instead of once per product.
void normal_equations(const double* J, const double* r, Eigen::Index m, int k, Eigen::MatrixXd& jtj,
                      Eigen::VectorXd& jtr, double& rr);

}  // namespace veltrano::numeric
