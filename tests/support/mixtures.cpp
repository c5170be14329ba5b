#include "mixtures.h"

#include <cmath>
#include <sstream>

namespace ica {

itpp::mat mixture(int rows, int columns, int variant) {
  itpp::mat x(rows, columns);
  for (int c = 0; c < columns; ++c) {
    const double sources[3] = {3.0 * std::sin(2.0 * M_PI * c / (25.0 + variant)),
                               std::sin(2.0 * M_PI * c / (17.0 + variant)) >= 0 ? 3.0 : -3.0,
                               6.0 * ((c % (10 + variant)) / (10.0 + variant) - 0.5)};
    for (int r = 0; r < rows; ++r) {
      x(r, c) = sources[r % 3] + 0.2 * sources[(r + 1) % 3] + 0.1 * (r / 3) * sources[(r + 2) % 3];
    }
  }
  return x;
}

std::string matrix_text(const itpp::mat& x) {
  std::ostringstream text;
  text.precision(9);
  text << x.rows() << ' ' << x.cols() << '\n';
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) text << x(r, c) << ' ';
    text << '\n';
  }
  return text.str();
}

}  // namespace ica
