// The figures that tell components apart: each one's share of the mixtures' variance, its
// excess kurtosis, its peak frequency and its correlation with chosen channels, and the table,
// CSV and picture titles that show them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/separation.h"

namespace ica {

// A channel of X the components are compared with: its row, and the name it is shown by.
struct ReferenceChannel {
  int row = 0;  // counted from 0
  std::string name;
};

struct ComponentFigures {
  // Percent: the variance of a_k s_k summed over the channels, over the summed channel variances
  // of X. The shares add up to 100 only when the components are uncorrelated. Every figure is
  // nullopt where it is not a finite number (a constant component, sums beyond the doubles).
  std::optional<double> variance_share;
  std::optional<double> excess_kurtosis;
  std::optional<double> peak_frequency;             // hertz; with a sample rate only
  std::vector<std::optional<double>> correlations;  // per reference
  std::string marked;  // what the artefact rules marked it as ("eog", "ecg", "muscle"), or ""
};

struct ComponentReport {
  std::vector<ComponentFigures> components;
  bool with_marks = false;  // the artefact rules ran: the table and CSV show a column "marked"
  std::string fault;        // when X has no variance to share
};

// The figures of every component of `separation`, in order. With a `sample_rate` (hertz), the
// peak frequency is the highest bin of the component's periodogram (the component less its mean,
// padded with zeros to a power of two), the constant bin left out.
ComponentReport component_report(const Separation& separation, double sample_rate,
                                 const std::vector<ReferenceChannel>& references);

// Excess kurtosis: the fourth central moment over the squared variance, less 3.
std::optional<double> excess_kurtosis(const itpp::vec& values);

// The frequency of the highest periodogram bin of `values` sampled at `sample_rate`.
std::optional<double> peak_frequency(const itpp::vec& values, double sample_rate);

// A table with a header line and a line per component, columns aligned.
std::string report_table(const ComponentReport& report, bool with_frequency,
                         const std::vector<ReferenceChannel>& references);

// The same as CSV: a header row "component,variance share (%),excess kurtosis,peak frequency
// (Hz),correlation with NAME,...", then a row per component; an undefined figure is an empty
// field.
std::string report_csv(const ComponentReport& report, bool with_frequency,
                       const std::vector<ReferenceChannel>& references);

// The title of component k's strip in a picture: "IC 1: 45.2 % of the variance, kurtosis 12.3,
// peak 10 Hz, r(Fp1) 0.93".
std::string component_title(const ComponentFigures& figures, int k, bool with_frequency,
                            const std::vector<ReferenceChannel>& references);

}  // namespace ica
