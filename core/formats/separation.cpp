#include "formats/separation.h"

#include <algorithm>
#include <cmath>

#include "files/text.h"
#include "formats/matrix_text.h"

namespace ica {

namespace {

struct Loaded {
  itpp::mat matrix;
  std::string fault;
};

Loaded load(const std::string& file_name) {
  Loaded loaded;
  const std::optional<std::string> text = read_text_file(file_name);
  if (!text) {
    loaded.fault = file_name + ": cannot be read";
    return loaded;
  }
  MatrixText read = parse_matrix_text(*text);
  if (!read.fault.empty()) {
    loaded.fault = file_name + ": " + read.fault;
  } else if (read.matrix.size() == 0) {
    loaded.fault = file_name + ": the matrix is empty";
  }
  loaded.matrix = std::move(read.matrix);
  return loaded;
}

std::string size_of(const itpp::mat& matrix) {
  return std::to_string(matrix.rows()) + " x " + std::to_string(matrix.cols());
}

}  // namespace

Separation read_separation(const std::string& mixtures_file, const std::string& mixing_file,
                           const std::string& components_file) {
  Separation separation;
  Loaded files[3] = {load(mixtures_file), load(mixing_file), load(components_file)};
  for (const Loaded& file : files) {
    if (!file.fault.empty()) {
      separation.fault = file.fault;
      return separation;
    }
  }
  const itpp::mat& x = files[0].matrix;
  const itpp::mat& a = files[1].matrix;
  const itpp::mat& s = files[2].matrix;
  if (a.rows() != x.rows() || a.cols() != s.rows() || s.cols() != x.cols()) {
    separation.fault = "the matrices do not fit together: " + mixtures_file + " is " + size_of(x) +
                       ", " + mixing_file + " " + size_of(a) + ", " + components_file + " " +
                       size_of(s) +
                       "; a separation of C channels x N samples into K components has " +
                       "X C x N, A C x K and S K x N";
    return separation;
  }
  separation.mixtures = std::move(files[0].matrix);
  separation.mixing = std::move(files[1].matrix);
  separation.components = std::move(files[2].matrix);
  return separation;
}

Separation read_unmixed_separation(const std::string& mixtures_file, const std::string& mixing_file,
                                   const std::string& unmixing_file) {
  Separation separation;
  Loaded files[3] = {load(mixtures_file), load(mixing_file), load(unmixing_file)};
  for (const Loaded& file : files) {
    if (!file.fault.empty()) {
      separation.fault = file.fault;
      return separation;
    }
  }
  const itpp::mat& x = files[0].matrix;
  const itpp::mat& a = files[1].matrix;
  const itpp::mat& w = files[2].matrix;
  const auto count = [](int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  if (w.cols() != x.rows()) {
    separation.fault = unmixing_file + " unmixes " + count(w.cols(), "channel") + ", " +
                       mixtures_file + " has " + count(x.rows(), "channel") +
                       ": a decomposition applies to recordings of its own channels";
  } else if (a.rows() != x.rows()) {
    separation.fault = mixing_file + " mixes into " + count(a.rows(), "channel") + ", " +
                       mixtures_file + " has " + count(x.rows(), "channel") +
                       ": a decomposition applies to recordings of its own channels";
  } else if (a.cols() != w.rows()) {
    separation.fault = mixing_file + " has " + count(a.cols(), "component") + ", " + unmixing_file +
                       " " + count(w.rows(), "component") +
                       ": A and W of one separation have as many";
  }
  if (!separation.fault.empty()) return separation;
  separation.components = w * x;
  separation.mixtures = std::move(files[0].matrix);
  separation.mixing = std::move(files[1].matrix);
  return separation;
}

Decomposition read_decomposition(const std::string& mixing_file, const std::string& unmixing_file) {
  Decomposition decomposition;
  Loaded a = load(mixing_file);
  Loaded w = load(unmixing_file);
  for (const Loaded* file : {&a, &w}) {
    if (!file->fault.empty()) {
      decomposition.fault = file->fault;
      return decomposition;
    }
  }
  if (a.matrix.cols() != w.matrix.rows() || a.matrix.rows() != w.matrix.cols() ||
      a.matrix.cols() > a.matrix.rows()) {
    decomposition.fault = "the matrices do not fit together: " + mixing_file + " is " +
                          size_of(a.matrix) + ", " + unmixing_file + " " + size_of(w.matrix) +
                          "; a decomposition of C channels into K components (K at most C) has " +
                          "A C x K and W K x C";
    return decomposition;
  }
  // Six decimals of values in microvolts leave W A a few thousandths off the identity; A and W
  // of two separations are off by whole units.
  constexpr double kLargestOffset = 0.01;
  const itpp::mat product = w.matrix * a.matrix;
  double offset = 0;
  for (int i = 0; i < product.rows(); ++i) {
    for (int k = 0; k < product.cols(); ++k) {
      offset = std::max(offset, std::fabs(product(i, k) - (i == k ? 1.0 : 0.0)));
    }
  }
  if (!(offset <= kLargestOffset)) {
    decomposition.fault = mixing_file + " and " + unmixing_file +
                          " are not of one separation: W A differs from the identity by up to " +
                          shortest_text(offset) + " (written with too few decimals, or by two " +
                          "separations)";
    return decomposition;
  }
  decomposition.mixing = std::move(a.matrix);
  decomposition.unmixing = std::move(w.matrix);
  return decomposition;
}

}  // namespace ica
