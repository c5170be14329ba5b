/*
 * Loads the matrices of a separation from text files and hands them on only if they fit together.
 * The readers follow one path: load the files in a fixed order, pass on the first fault, compare
 * sizes, then move the matrices out of the loaded list. One reader takes the components from a
 * file, one computes them from the unmixing matrix, and one takes no recording and instead tests
 * that the two matrices undo each other. An empty fault in the result means success.
 */
#include "formats/separation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "files/text.h"
#include "formats/matrix_text.h"

namespace ica {

namespace {

// When `fault` is set, `matrices` holds only the files before the faulty one, so callers must test
// the fault before they index.
struct Loaded {
  std::vector<itpp::mat> matrices;  // in the order of the names
  std::string fault;                // that of the first file not loaded
};

// Reads each file as a matrix text file of at least one value, stopping at the first that is not.
Loaded load(std::initializer_list<std::string> file_names) {
  Loaded loaded;
  for (const std::string& file_name : file_names) {
    const std::optional<std::string> text = read_text_file(file_name);
    if (!text) {
      loaded.fault = file_name + ": cannot be read";
      return loaded;
    }
    MatrixText read = parse_matrix_text(*text);
    if (!read.fault.empty()) {
      loaded.fault = file_name + ": " + read.fault;
      return loaded;
    }
    // An empty matrix can parse without a fault, so it is refused here; the readers below can
    // count on at least one row and one column.
    if (read.matrix.size() == 0) {
      loaded.fault = file_name + ": the matrix is empty";
      return loaded;
    }
    loaded.matrices.push_back(std::move(read.matrix));
  }
  return loaded;
}

std::string size_of(const itpp::mat& matrix) {
  return std::to_string(matrix.rows()) + " x " + std::to_string(matrix.cols());
}

}  // namespace

Separation read_separation(const std::string& mixtures_file, const std::string& mixing_file,
                           const std::string& components_file) {
  Separation separation;
  Loaded files = load({mixtures_file, mixing_file, components_file});
  if (!files.fault.empty()) {
    separation.fault = files.fault;
    return separation;
  }
  // These refer into `files` and serve the checks and messages; after the moves below they no
  // longer hold the data.
  const itpp::mat& x = files.matrices[0];
  const itpp::mat& a = files.matrices[1];
  const itpp::mat& s = files.matrices[2];
  // For 4 channels, 1000 samples and 3 components, X is 4 x 1000, A 4 x 3 and S 3 x 1000.
  if (a.rows() != x.rows() || a.cols() != s.rows() || s.cols() != x.cols()) {
    separation.fault = "the matrices do not fit together: " + mixtures_file + " is " + size_of(x) +
                       ", " + mixing_file + " " + size_of(a) + ", " + components_file + " " +
                       size_of(s) +
                       "; a separation of C channels x N samples into K components has " +
                       "X C x N, A C x K and S K x N";
    return separation;
  }
  separation.mixtures = std::move(files.matrices[0]);
  separation.mixing = std::move(files.matrices[1]);
  separation.components = std::move(files.matrices[2]);
  return separation;
}

Separation read_unmixed_separation(const std::string& mixtures_file, const std::string& mixing_file,
                                   const std::string& unmixing_file) {
  Separation separation;
  Loaded files = load({mixtures_file, mixing_file, unmixing_file});
  if (!files.fault.empty()) {
    separation.fault = files.fault;
    return separation;
  }
  const itpp::mat& x = files.matrices[0];
  const itpp::mat& a = files.matrices[1];
  const itpp::mat& w = files.matrices[2];
  // Adds the plural s except for one: "1 channel", "3 channels".
  const auto count = [](int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  // W is K x C and X is C x N, so this test must pass before the product W X below can be formed.
  // The first mismatch found is the one reported.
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
  // Computed before the mixtures are moved out, since `x` refers to the matrix that is moved.
  separation.components = w * x;
  separation.mixtures = std::move(files.matrices[0]);
  separation.mixing = std::move(files.matrices[1]);
  return separation;
}

Decomposition read_decomposition(const std::string& mixing_file, const std::string& unmixing_file) {
  Decomposition decomposition;
  Loaded files = load({mixing_file, unmixing_file});
  if (!files.fault.empty()) {
    decomposition.fault = files.fault;
    return decomposition;
  }
  itpp::mat& a = files.matrices[0];
  itpp::mat& w = files.matrices[1];
  // K may not exceed C: the K x K product W A has rank C at most, so with more components than
  // channels it could not be the identity.
  if (a.cols() != w.rows() || a.rows() != w.cols() || a.cols() > a.rows()) {
    decomposition.fault = "the matrices do not fit together: " + mixing_file + " is " + size_of(a) +
                          ", " + unmixing_file + " " + size_of(w) +
                          "; a decomposition of C channels into K components (K at most C) has " +
                          "A C x K and W K x C";
    return decomposition;
  }
  // Six decimals of values in microvolts leave W A a few thousandths off the identity; A and W
  // of two separations are off by whole units.
  constexpr double kLargestOffset = 0.01;
  // The product is taken as W A, not A W, because with fewer components than channels only W A can
  // be the identity.
  const itpp::mat product = w * a;
  double offset = 0;
  for (int i = 0; i < product.rows(); ++i) {
    for (int k = 0; k < product.cols(); ++k) {
      // Keeps the largest distance from the identity: a diagonal entry of 1.004 counts as 0.004
      // and passes, while an off-diagonal entry of 0.5 counts in full and is refused.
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
  decomposition.mixing = std::move(a);
  decomposition.unmixing = std::move(w);
  return decomposition;
}

}  // namespace ica
