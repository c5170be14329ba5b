/*
 * Computes the figures of each component and lays them out as a table, CSV or a picture title.
 * component_report() takes the variance shares first and stops if they have a fault, then goes
 * through the rows of S. An undefined figure travels as nullopt to the writers. These take the
 * references again for their names and match correlations by index, so they need the same list in
 * the same order. The marks are not found here: the caller fills them in between computing and
 * writing.
 */
#include "components/component_report.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <itpp/base/matfunc.h>

#include "files/component_marks.h"
#include "files/text.h"
#include "formats/variance_share.h"
#include "signal/correlation.h"

namespace ica {

namespace {

double mean_of(const itpp::vec& values) {
  double sum = 0;
  for (int i = 0; i < values.size(); ++i) sum += values[i];
  return sum / values.size();
}

// In place, radix 2: `values` has a power-of-two length.
void fourier_transform(std::vector<std::complex<double>>& values) {
  const std::size_t n = values.size();
  // Reorders the values by bit-reversed index; j follows i as its mirror image. With n = 8, i = 1
  // gives j = 4 and i = 3 gives j = 6. The test i < j swaps each pair once, as a second swap would
  // undo the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  // Each round joins neighbouring transforms of length / 2 into one of `length`, the second half
  // turned by successive powers of `unit`. This relies on the reordering above.
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(length);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> turn(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = values[start + k];
        const std::complex<double> odd = values[start + k + length / 2] * turn;
        values[start + k] = even + odd;
        values[start + k + length / 2] = even - odd;
        turn *= unit;
      }
    }
  }
}

std::string fixed(double value, int decimals) {
  // "-0.00" reads as a sign where there is none.
  const std::string text = format_text("%.*f", decimals, value);
  // The sign goes only when nothing but zeros follows it: -0.004 with two decimals prints as
  // "-0.00" and becomes "0.00", while "-0.01" holds a 1 and stays.
  return text.find_first_not_of("-0.") == std::string::npos && text[0] == '-' ? text.substr(1)
                                                                              : text;
}

// Six significant digits, where the table rounds to fixed decimals, so small values keep their
// digits in CSV.
std::string csv_number(const std::optional<double>& value) {
  return value ? format_text("%.6g", *value) : "";
}

// Kurtosis and the place of the highest bin do not change when a signal is multiplied by a
// constant, so both can work on scaled values; fourth powers of large raw ones could overflow.
itpp::vec unit_scaled(const itpp::vec& values) {
  return scaled_down(values, scale_exponent(values));
}

// What a figure shows: nothing where sums ran beyond the doubles.
std::optional<double> finite(double value) {
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// An index beyond the stored correlations counts as undefined, so a report made with fewer
// references is never read out of bounds.
std::optional<double> correlation_at(const ComponentFigures& figures, std::size_t i) {
  return i < figures.correlations.size() ? figures.correlations[i] : std::nullopt;
}

}  // namespace

// A signal alternating between 1 and -1 has second and fourth moments of 1, which gives 1 / 1 - 3
// = -2.
std::optional<double> excess_kurtosis(const itpp::vec& unscaled) {
  const itpp::vec values = unit_scaled(unscaled);
  const double mean = mean_of(values);
  double second = 0, fourth = 0;
  for (int i = 0; i < values.size(); ++i) {
    const double d = (values[i] - mean) * (values[i] - mean);
    second += d;
    fourth += d * d;
  }
  second /= values.size();
  fourth /= values.size();
  // Written as a negation so that NaN is turned away along with the zero variance of a constant
  // component.
  if (!(second > 0)) return std::nullopt;
  return finite(fourth / (second * second) - 3);
}

// Padding sets the spacing of the bins: 1000 samples at 256 Hz are padded to 1024, so bins lie 256
// / 1024 = 0.25 Hz apart and a peak in bin 40 gives 10 Hz.
std::optional<double> peak_frequency(const itpp::vec& unscaled, double sample_rate) {
  if (unscaled.size() < 2) return std::nullopt;
  const itpp::vec values = unit_scaled(unscaled);
  std::size_t length = 1;
  while (length < static_cast<std::size_t>(values.size())) length <<= 1;
  const double mean = mean_of(values);
  std::vector<std::complex<double>> spectrum(length);
  // The mean has to go before the padding counts: an offset would become a step where the zeros
  // begin and spread into the low bins, beyond bin 0.
  for (int i = 0; i < values.size(); ++i) spectrum[i] = values[i] - mean;
  fourier_transform(spectrum);
  std::size_t peak = 0;
  double highest = 0;
  // The spectrum of real values mirrors itself above length / 2, so the upper half adds nothing.
  // Of equally high bins the lowest wins, because only a greater power replaces it.
  for (std::size_t bin = 1; bin <= length / 2; ++bin) {
    const double power = std::norm(spectrum[bin]);
    if (power > highest) {
      highest = power;
      peak = bin;
    }
  }
  // Bin 0 is never a candidate, so 0 here means that no bin had power above zero, as for a
  // constant component.
  if (peak == 0) return std::nullopt;
  return finite(static_cast<double>(peak) * sample_rate / static_cast<double>(length));
}

ComponentReport component_report(const Separation& separation, double sample_rate,
                                 const std::vector<ReferenceChannel>& references) {
  ComponentReport report;
  const itpp::mat& x = separation.mixtures;
  const itpp::mat& a = separation.mixing;
  const itpp::mat& s = separation.components;
  const VarianceShares shares = variance_shares(x, a, s);
  if (!shares.fault.empty()) {
    report.fault = shares.fault;
    return report;
  }
  for (int k = 0; k < s.rows(); ++k) {
    const itpp::vec component = s.get_row(k);
    ComponentFigures figures;
    figures.variance_share = shares.shares[k];
    figures.excess_kurtosis = excess_kurtosis(component);
    if (sample_rate > 0) figures.peak_frequency = peak_frequency(component, sample_rate);
    for (const ReferenceChannel& reference : references) {
      // reference.row is not checked here; it must already be a row of X. One entry is added per
      // reference, undefined ones too, to keep the indices in step.
      figures.correlations.push_back(correlation(component, x.get_row(reference.row)));
    }
    report.components.push_back(std::move(figures));
  }
  return report;
}

std::string report_table(const ComponentReport& report, bool with_frequency,
                         const std::vector<ReferenceChannel>& references) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {"component", "variance share (%)", "excess kurtosis"};
  if (with_frequency) header.push_back("peak frequency (Hz)");
  for (const ReferenceChannel& reference : references) {
    header.push_back("correlation with " + reference.name);
  }
  if (report.with_marks) header.push_back(kMarkedColumn);
  rows.push_back(header);
  for (std::size_t k = 0; k < report.components.size(); ++k) {
    const ComponentFigures& figures = report.components[k];
    std::vector<std::string> row = {
        std::to_string(k + 1), figures.variance_share ? fixed(*figures.variance_share, 2) : "-",
        figures.excess_kurtosis ? fixed(*figures.excess_kurtosis, 2) : "-"};
    if (with_frequency) {
      row.push_back(figures.peak_frequency ? fixed(*figures.peak_frequency, 2) : "-");
    }
    // As many as the header names, whatever the report was made with.
    for (std::size_t i = 0; i < references.size(); ++i) {
      const std::optional<double> r = correlation_at(figures, i);
      row.push_back(r ? fixed(*r, 3) : "-");
    }
    if (report.with_marks) row.push_back(figures.marked.empty() ? "-" : figures.marked);
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(header.size());
  for (const auto& row : rows) {
    // Rows and header gain their optional columns under the same conditions, so no row is longer
    // than `widths`.
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Padding goes in front, so columns are aligned on the right with two spaces between them.
      line += (i ? "  " : "") + std::string(widths[i] - row[i].size(), ' ') + row[i];
    }
    text += line + "\n";
  }
  return text;
}

std::string report_csv(const ComponentReport& report, bool with_frequency,
                       const std::vector<ReferenceChannel>& references) {
  std::string text = std::string(kComponentColumn) + ",variance share (%),excess kurtosis";
  if (with_frequency) text += ",peak frequency (Hz)";
  for (const ReferenceChannel& reference : references) {
    text += "," + csv_field("correlation with " + reference.name);
  }
  if (report.with_marks) text += std::string(",") + kMarkedColumn;
  text += "\r\n";
  for (std::size_t k = 0; k < report.components.size(); ++k) {
    const ComponentFigures& figures = report.components[k];
    text += std::to_string(k + 1) + "," + csv_number(figures.variance_share) + "," +
            csv_number(figures.excess_kurtosis);
    if (with_frequency) text += "," + csv_number(figures.peak_frequency);
    for (std::size_t i = 0; i < references.size(); ++i) {
      text += "," + csv_number(correlation_at(figures, i));
    }
    // Marks and reference names are free text and go through csv_field; the numbers are written as
    // they are.
    if (report.with_marks) text += "," + csv_field(figures.marked);
    text += "\r\n";
  }
  return text;
}

// `k` counts from 0 and is shown from 1. A missing share is spelled out as undefined, while other
// undefined figures are left out of the title.
std::string component_title(const ComponentFigures& figures, int k, bool with_frequency,
                            const std::vector<ReferenceChannel>& references) {
  std::string title = "IC " + std::to_string(k + 1);
  title += figures.variance_share
               ? ": " + format_text("%.3g", *figures.variance_share) + " % of the variance"
               : ": share of the variance undefined";
  if (figures.excess_kurtosis) title += format_text(", kurtosis %.3g", *figures.excess_kurtosis);
  if (with_frequency && figures.peak_frequency) {
    title += format_text(", peak %.3g Hz", *figures.peak_frequency);
  }
  for (std::size_t i = 0; i < references.size(); ++i) {
    if (const std::optional<double> r = correlation_at(figures, i)) {
      title += ", r(" + references[i].name + ") " + format_text("%.2f", *r);
    }
  }
  if (!figures.marked.empty()) title += ", marked " + figures.marked;
  return title;
}

}  // namespace ica
