// The NIST StRD data sets of tests/data/nist: their data rows, as the fits take them.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_data.h"

namespace veltrano::test_support {

// Data rows "y x" after the line starting with "Data:", sorted by x as callers do.
inline std::pair<Eigen::ArrayXd, Eigen::ArrayXd> read_nist(const std::string& name) {
  std::ifstream in(test_data_file("nist/" + name));
  std::string line;
  bool data = false;
  std::vector<std::pair<double, double>> xy;
  while (std::getline(in, line)) {
    if (!data) {
      data = line.rfind("Data:", 0) == 0 && line.find('y') != std::string::npos;
      continue;
    }
    std::istringstream ls(line);
    double y, x;
    if (ls >> y >> x) xy.emplace_back(x, y);
  }
  std::stable_sort(xy.begin(), xy.end(), [](auto& a, auto& b) { return a.first < b.first; });
  Eigen::ArrayXd x(static_cast<Eigen::Index>(xy.size())), y(x.size());
  for (std::size_t i = 0; i < xy.size(); ++i) {
    x[static_cast<Eigen::Index>(i)] = xy[i].first;
    y[static_cast<Eigen::Index>(i)] = xy[i].second;
  }
  return {x, y};
}

}  // namespace veltrano::test_support
