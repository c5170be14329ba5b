#include "search/attempt_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <itpp/base/algebra/eigen.h>
#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "search/library_scale.h"
#include "search/reconstruction_check.h"

namespace ica {

SharedGeneratorState state_after_uniform_draws(const GeneratorState& start, int kept_count) {
  const long long kept = kept_count;
  auto after = std::make_shared<GeneratorState>(start);
  advance_by_uniform_numbers(*after, kept * kept);
  return after;
}

SearchForecast principal_component_forecast(const itpp::mat& x, const InputSpread& spread,
                                            int first, int last,
                                            const std::vector<double>& row_thresholds) {
  const int rows = x.rows();
  const int cols = x.cols();
  SearchForecast forecast{last, rows};
  if (rows == 0 || cols == 0) return forecast;
  const int exponent = library_exponent(spread);
  const double* const data = x._data();
  std::vector<double> mean(static_cast<std::size_t>(rows), 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) mean[r] += data[static_cast<std::size_t>(c) * rows + r];
  }
  for (double& value : mean) value /= cols;
  // The covariance of the data as the library is handed it; its eigenvectors are those of `x`.
  itpp::mat covariance(rows, rows);
  covariance.zeros();
  std::vector<double> centered(static_cast<std::size_t>(rows));
  for (int c = 0; c < cols; ++c) {
    const double* const column = data + static_cast<std::size_t>(c) * rows;
    for (int r = 0; r < rows; ++r) centered[r] = std::ldexp(column[r] - mean[r], exponent);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i <= j; ++i) covariance(i, j) += centered[i] * centered[j];
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < j; ++i) covariance(j, i) = covariance(i, j);
  }
  itpp::vec eigenvalues;
  itpp::mat eigenvectors;
  if (!itpp::eig_sym(covariance, eigenvalues, eigenvectors)) return forecast;
  // The library divides the covariance by the column count before it compares with its tolerance.
  forecast.rank = 0;
  for (int k = 0; k < rows; ++k) {
    if (eigenvalues(k) / cols > FICA_TOL) ++forecast.rank;
  }
  if (first >= last) return forecast;
  // No attempt finds a component, so none ends the search before the last.
  if (forecast.rank == 0) return forecast;

  // A converged separation with m components reconstructs the projection of the uncentred input
  // onto the m leading principal directions, in the input's units.
  const int directions = std::min(last, rows);
  std::vector<int> order(static_cast<std::size_t>(rows));
  for (int k = 0; k < rows; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return eigenvalues(a) > eigenvalues(b); });
  std::vector<char> flagged(static_cast<std::size_t>(directions) + 1, 0);
  std::vector<double> residual(static_cast<std::size_t>(rows));
  for (int c = 0; c < cols; ++c) {
    const double* const column = data + static_cast<std::size_t>(c) * rows;
    residual.assign(column, column + rows);
    bool over = false;
    for (int m = 1; m <= directions; ++m) {
      if (m <= forecast.rank) {
        const int direction = order[m - 1];
        double weight = 0.0;
        for (int r = 0; r < rows; ++r) weight += eigenvectors(r, direction) * column[r];
        over = false;
        for (int r = 0; r < rows; ++r) {
          residual[r] -= weight * eigenvectors(r, direction);
          over = over || is_flagged(residual[r], row_thresholds[r]);
        }
      }
      if (over) flagged[m] = 1;
    }
  }
  for (int m = first; m <= directions; ++m) {
    if (!flagged[m]) {
      forecast.stop_count = m;
      break;
    }
  }
  return forecast;
}

}  // namespace ica
