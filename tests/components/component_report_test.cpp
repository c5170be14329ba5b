// The figures of the component report on sources whose kurtosis, peak frequency and correlation
// are known in closed form, and the table and CSV that show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "components/component_report.h"
#include "signal/correlation.h"

namespace ica {

namespace {

// `count` samples of a sine of `hertz` at `rate`, amplitude `amplitude`.
itpp::vec sine(int count, double hertz, double rate, double amplitude = 1, double phase = 0) {
  itpp::vec values(count);
  for (int n = 0; n < count; ++n) {
    values[n] = amplitude * std::sin(2 * M_PI * hertz * n / rate + phase);
  }
  return values;
}

itpp::vec alternating(int count) {
  itpp::vec values(count);
  for (int n = 0; n < count; ++n) values[n] = n % 2 ? -1 : 1;
  return values;
}

// One spike among zeros, as a blink is among the rest of a recording: a Bernoulli sample of
// p = 1 / count, whose excess kurtosis is (1 - 6 p (1 - p)) / (p (1 - p)).
itpp::vec spike(int count) {
  itpp::vec values(count);
  values.zeros();
  values[count / 3] = 5;
  return values;
}

TEST(ComponentFigures, ExcessKurtosisOfSourcesOfKnownKurtosis) {
  const double p = 1.0 / 200;
  struct Case {
    const char* what;
    itpp::vec values;
    double kurtosis;
  };
  const Case cases[] = {
      {"a square wave", alternating(64), -2},
      {"a sine over whole periods", sine(256, 8, 256, 3), -1.5},
      {"a spike", spike(200), (1 - 6 * p * (1 - p)) / (p * (1 - p))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> kurtosis = excess_kurtosis(c.values);
    ASSERT_TRUE(kurtosis.has_value());
    EXPECT_NEAR(*kurtosis, c.kurtosis, 1e-9);
  }
  itpp::vec constant(10);
  constant = 4;
  EXPECT_FALSE(excess_kurtosis(constant).has_value());
}

TEST(ComponentFigures, PeakFrequencyIsTheStrongestBinOfThePeriodogram) {
  struct Case {
    const char* what;
    itpp::vec values;
    double rate;
    double peak;
  };
  const Case cases[] = {
      {"10 Hz at 256 Hz", sine(256, 10, 256), 256, 10},
      // 300 samples are padded to 512: 12.5 Hz at 100 Hz falls on bin 64.
      {"a length that is no power of two", sine(300, 12.5, 100), 100, 12.5},
      {"the stronger of two", sine(512, 5, 256, 1) + sine(512, 50, 256, 3), 256, 50},
      {"an offset left out", sine(256, 4, 128) + 100.0, 128, 4},
      {"the highest bin, half the rate", alternating(64), 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> peak = peak_frequency(c.values, c.rate);
    ASSERT_TRUE(peak.has_value());
    EXPECT_DOUBLE_EQ(*peak, c.peak);
  }
  itpp::vec constant(16);
  constant = -2;
  EXPECT_FALSE(peak_frequency(constant, 256).has_value());
  EXPECT_FALSE(peak_frequency(itpp::vec("1"), 256).has_value());
}

TEST(ComponentFigures, CorrelationOfSeriesOfKnownCorrelation) {
  const itpp::vec x = sine(128, 3, 128) + 0.5 * alternating(128);
  struct Case {
    const char* what;
    itpp::vec other;
    double r;
  };
  const Case cases[] = {
      {"scaled and offset", 2.0 * x + 7.0, 1},
      {"negated", -x, -1},
      // The sine carries 0.5 of the variance 0.5 + 0.25.
      {"the sine alone", sine(128, 3, 128), std::sqrt(0.5 / 0.75)},
      {"orthogonal", sine(128, 5, 128), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> r = correlation(x, c.other);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, c.r, 1e-12);
  }
  itpp::vec constant(128);
  constant = 1;
  EXPECT_FALSE(correlation(x, constant).has_value());
}

// Two uncorrelated sources of variance 0.5 (a sine) and 1 (a square wave) mixed into three
// channels: the shares are sum_c a_ck^2 var(s_k) over the summed channel variances, 1 and 5 of 6.
Separation two_sources() {
  Separation separation;
  separation.components.set_size(2, 256);
  separation.components.set_row(0, sine(256, 8, 256));
  separation.components.set_row(1, alternating(256));
  separation.mixing = itpp::mat("1 0; 0 2; 1 1");
  separation.mixtures = separation.mixing * separation.components;
  return separation;
}

TEST(ComponentReport, FiguresOfEachComponentInOrder) {
  const Separation separation = two_sources();
  const std::vector<ReferenceChannel> references = {{0, "Fp1"}, {1, "2"}};
  const ComponentReport report = component_report(separation, 256, references);
  ASSERT_EQ(report.fault, "");
  ASSERT_EQ(report.components.size(), 2u);
  const ComponentFigures& sine_figures = report.components[0];
  const ComponentFigures& square_figures = report.components[1];
  EXPECT_NEAR(*sine_figures.variance_share, 100.0 / 6, 1e-9);
  EXPECT_NEAR(*square_figures.variance_share, 500.0 / 6, 1e-9);
  EXPECT_NEAR(*sine_figures.excess_kurtosis, -1.5, 1e-9);
  EXPECT_NEAR(*square_figures.excess_kurtosis, -2, 1e-9);
  EXPECT_DOUBLE_EQ(*sine_figures.peak_frequency, 8);
  EXPECT_DOUBLE_EQ(*square_figures.peak_frequency, 128);
  // Channel 1 is the sine alone, channel 2 the square wave alone.
  ASSERT_EQ(sine_figures.correlations.size(), 2u);
  EXPECT_NEAR(*sine_figures.correlations[0], 1, 1e-12);
  EXPECT_NEAR(*sine_figures.correlations[1], 0, 1e-12);
  EXPECT_NEAR(*square_figures.correlations[0], 0, 1e-12);
  EXPECT_NEAR(*square_figures.correlations[1], 1, 1e-12);

  // Without a rate there is no frequency to tell.
  const ComponentReport without_rate = component_report(separation, 0, {});
  EXPECT_FALSE(without_rate.components[0].peak_frequency.has_value());
  EXPECT_TRUE(without_rate.components[0].correlations.empty());
}

TEST(ComponentReport, MixturesWithoutVarianceAreRefused) {
  Separation separation = two_sources();
  separation.mixtures.zeros();
  EXPECT_NE(component_report(separation, 256, {}).fault, "");
}

TEST(ComponentReport, TableAndCsvShowTheFiguresUnderTheirNames) {
  const Separation separation = two_sources();
  const std::vector<ReferenceChannel> references = {{0, "Fp1"}, {1, "F,z"}};
  const ComponentReport report = component_report(separation, 256, references);
  // The correlations of 0 come out as rounding noise, which CSV keeps; the table rounds it.
  const std::string csv = report_csv(report, true, references);
  const std::string header =
      "component,variance share (%),excess kurtosis,peak frequency (Hz),"
      "correlation with Fp1,\"correlation with F,z\"\r\n";
  ASSERT_EQ(csv.substr(0, header.size()), header);
  std::vector<std::vector<double>> rows;
  std::size_t at = header.size();
  while (at < csv.size()) {
    const std::size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::vector<double> fields;
    std::size_t field = at;
    while (field < end) {
      std::size_t comma = std::min(csv.find(',', field), end);
      fields.push_back(std::stod(csv.substr(field, comma - field)));
      field = comma + 1;
    }
    rows.push_back(fields);
    at = end + 2;
  }
  const std::vector<std::vector<double>> expected = {{1, 16.6667, -1.5, 8, 1, 0},
                                                     {2, 83.3333, -2, 128, 0, 1}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), expected[r].size()) << "row " << r;
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      EXPECT_NEAR(rows[r][f], expected[r][f], 1e-12) << "row " << r << " field " << f;
    }
  }
  EXPECT_EQ(report_table(report, true, references),
            "component  variance share (%)  excess kurtosis  peak frequency (Hz)  "
            "correlation with Fp1  correlation with F,z\n"
            "        1               16.67            -1.50                 8.00  "
            "               1.000                 0.000\n"
            "        2               83.33            -2.00               128.00  "
            "               0.000                 1.000\n");
  // Only the columns asked for, whatever the report holds.
  EXPECT_EQ(report_csv(report, false, {}),
            "component,variance share (%),excess kurtosis\r\n1,16.6667,-1.5\r\n2,83.3333,-2\r\n");
  EXPECT_EQ(report_table(report, false, {}),
            "component  variance share (%)  excess kurtosis\n"
            "        1               16.67            -1.50\n"
            "        2               83.33            -2.00\n");
  EXPECT_EQ(component_title(report.components[0], 0, true, references),
            "IC 1: 16.7 % of the variance, kurtosis -1.5, peak 8 Hz, r(Fp1) 1.00, r(F,z) 0.00");
}

}  // namespace

}  // namespace ica
