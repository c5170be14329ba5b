#include "support/mixtures.h"

#include <cmath>
#include <cstdio>

namespace ica {

Rows mixture(int rows, int sources, int columns, int variant) {
  Rows x(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(columns), 0.0));
  for (int c = 0; c < columns; ++c) {
    for (int k = 0; k < sources; ++k) {
      const double period = 11.0 + 6.0 * k + variant;
      double source = 0.0;
      switch (k % 3) {
        case 0:
          source = 3.0 * std::sin(2.0 * M_PI * c / period);
          break;
        case 1:
          source = std::sin(2.0 * M_PI * c / period) >= 0 ? 3.0 : -3.0;
          break;
        default:
          source = 6.0 * (std::fmod(c, period) / period - 0.5);
          break;
      }
      for (int r = 0; r < rows; ++r) {
        const double weight = r == k ? 1.0 : 0.1 * ((r * 3 + k * 5 + variant) % 7);
        x[static_cast<size_t>(r)][static_cast<size_t>(c)] += weight * source;
      }
    }
  }
  return x;
}

Rows full_rank_mixture(int columns) {
  const double mixing[3][3] = {{1.0, 0.5, 0.3}, {0.2, 1.0, 0.4}, {0.3, 0.1, 1.0}};
  Rows x(3, std::vector<double>(static_cast<size_t>(columns)));
  for (int c = 0; c < columns; ++c) {
    const double sources[3] = {3.0 * std::sin(2.0 * M_PI * c / 25.0),
                               std::sin(2.0 * M_PI * c / 17.0) >= 0 ? 3.0 : -3.0,
                               6.0 * ((c % 10) / 10.0 - 0.5)};
    for (int r = 0; r < 3; ++r) {
      x[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          mixing[r][0] * sources[0] + mixing[r][1] * sources[1] + mixing[r][2] * sources[2];
    }
  }
  return x;
}

std::string matrix_file_text(const Rows& rows) {
  std::string text = std::to_string(rows.size()) + " " +
                     std::to_string(rows.empty() ? 0 : rows.front().size()) + "\n";
  char number[64];
  for (const auto& row : rows) {
    for (double value : row) {
      std::snprintf(number, sizeof number, "%.9g ", value);
      text += number;
    }
    text += "\n";
  }
  return text;
}

itpp::mat matrix_of(const Rows& rows) {
  itpp::mat x(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) x(r, c) = rows[r][c];
  }
  return x;
}

}  // namespace ica
