/*
 * Computes test matrices by mixing known waveforms, with no outside input, so the same arguments
 * give the same values on each run. Each generator makes its source samples and adds them up under
 * fixed or seeded weights into rows of channels. matrix_file_text and matrix_of then carry such
 * rows to a program's input file or to an IT++ matrix.
 */
#include "support/mixtures.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace ica {

Rows mixture(int rows, int sources, int columns, int variant) {
  Rows x(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(columns), 0.0));
  for (int c = 0; c < columns; ++c) {
    for (int k = 0; k < sources; ++k) {
      // Periods are 11, 17, 23 and so on, so sources of the same shape still differ.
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
        // Off the diagonal the weight runs from 0 to 0.6: row 1 and source 0 with variant 0 give 3
        // % 7, hence 0.3.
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

Rows gaussian_sources_mixture(int gaussian_sources, int columns) {
  // The engine's sequence is fixed by the standard, unlike that of the library's distributions.
  std::mt19937 engine(20240521u);
  // The half keeps the result strictly between 0 and 1, so the logarithms below stay finite. Each
  // call advances the engine, and adding or reordering calls changes all values drawn after it.
  const auto uniform = [&engine] { return (engine() + 0.5) / 4294967296.0; };
  const std::size_t count = 3 + static_cast<std::size_t>(gaussian_sources);
  const std::size_t samples = static_cast<std::size_t>(columns);
  Rows sources(count, std::vector<double>(samples));
  for (std::size_t c = 0; c < samples; ++c) {
    const double t = static_cast<double>(c);
    sources[0][c] = std::sin(2.0 * M_PI * t / 50.0);
    sources[1][c] = std::sin(2.0 * M_PI * t / 37.0) >= 0 ? 1.0 : -1.0;
    const double centred = uniform() - 0.5;
    // Inverts the Laplace distribution function: a draw of 0.75 is centred to 0.25 and gives
    // log(0.5), about -0.69.
    sources[2][c] = -std::copysign(1.0, centred) * std::log(1.0 - 2.0 * std::fabs(centred));
    for (std::size_t k = 3; k < count; ++k) {
      // Box and Muller.
      const double radius = std::sqrt(-2.0 * std::log(uniform()));
      sources[k][c] = radius * std::cos(2.0 * M_PI * uniform());
    }
  }
  Rows x(count, std::vector<double>(samples, 0.0));
  for (std::size_t r = 0; r < count; ++r) {
    std::vector<double> weights(count);
    for (std::size_t k = 0; k < count; ++k) {
      // Diagonal weights lie within 0.25 of 1, the others within 0.25 of 0.
      weights[k] = (r == k ? 1.0 : 0.0) + 0.5 * (uniform() - 0.5);
    }
    for (std::size_t c = 0; c < samples; ++c) {
      double value = 0.0;
      for (std::size_t k = 0; k < count; ++k) value += weights[k] * sources[k][c];
      x[r][c] = static_cast<float>(value);
    }
  }
  return x;
}

std::string matrix_file_text(const Rows& rows) {
  // The first line holds the row and column counts, "2 3" for two rows of three; the column count
  // is that of the first row.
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

// The first row sets the width, so no later row may be shorter. No rows give a 0 x 0 matrix.
itpp::mat matrix_of(const Rows& rows) {
  itpp::mat x(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) x(r, c) = rows[r][c];
  }
  return x;
}

}  // namespace ica
