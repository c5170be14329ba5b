// The filters against their design: the response of the taps in the pass and stop bands, the
// -6 dB points the description states, no delay on a test signal, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "signal/fir_filter.h"

namespace ica {

namespace {

// The amplitude of the response of symmetric `taps` at `frequency`, taken about the middle tap.
double response(const itpp::vec& taps, double frequency, double rate) {
  const double middle = (taps.size() - 1) / 2.0;
  double sum = 0;
  for (int n = 0; n < taps.size(); ++n) {
    sum += taps[n] * std::cos(2 * M_PI * frequency / rate * (n - middle));
  }
  return sum;
}

struct Design {
  const char* name;
  double rate;
  PassBand band;
  std::vector<double> notches;  // a notch filter when not empty
  // The bands the response is held to: gain 1 within the ripple, or 0 within the attenuation.
  std::vector<std::pair<double, double>> pass;
  std::vector<std::pair<double, double>> stop;
  std::vector<double> half_gain;  // where the response is 0.5, the -6 dB points
  const char* description;        // a part of it: the length and transition bands it states
};

FirFilter designed(const Design& design) {
  return design.notches.empty() ? design_pass_band(design.band, design.rate)
                                : design_notch(design.notches, design.rate);
}

const Design kDesigns[] = {
    {"high-pass 1 Hz at 256 Hz",
     256,
     {1, 0},
     {},
     {{1, 128}},
     {{0, 0}},
     {0.5},
     "high-pass 1 Hz: zero-phase FIR, Hamming-windowed sinc, transition band 1 Hz (-6 dB at "
     "0.5 Hz), 845 taps (3.301 s)"},
    {"high-pass 20 Hz at 1000 Hz",
     1000,
     {20, 0},
     {},
     {{20, 500}},
     {{0, 15}},
     {17.5},
     "transition band 5 Hz (-6 dB at 17.5 Hz), 661 taps"},
    {"low-pass 40 Hz at 256 Hz",
     256,
     {0, 40},
     {},
     {{0, 40}},
     {{50, 128}},
     {45},
     "low-pass 40 Hz: zero-phase FIR, Hamming-windowed sinc, transition band 10 Hz (-6 dB at "
     "45 Hz), 85 taps (0.332 s)"},
    {"low-pass 4 Hz at 100 Hz",
     100,
     {0, 4},
     {},
     {{0, 4}},
     {{6, 50}},
     {5},
     "transition band 2 Hz (-6 dB at 5 Hz), 165 taps"},
    {"band-pass 1-40 Hz at 256 Hz",
     256,
     {1, 40},
     {},
     {{1, 40}},
     {{0, 0}, {50, 128}},
     {0.5, 45},
     "band-pass 1-40 Hz: zero-phase FIR, Hamming-windowed sinc, transition bands 1 and 10 Hz "
     "(-6 dB at 0.5 and 45 Hz), 845 taps (3.301 s)"},
    {"the eye's band, 1-10 Hz with 0.5 Hz transitions",
     256,
     {1, 10, 0.5, 0.5},
     {},
     {{1, 10}},
     {{0, 0.5}, {10.5, 128}},
     {0.75, 10.25},
     "transition bands 0.5 and 0.5 Hz (-6 dB at 0.75 and 10.25 Hz), 1691 taps"},
    {"notch 50 Hz at 256 Hz",
     256,
     {},
     {50},
     {{0, 49.375}, {50.625, 128}},
     {{49.875, 50.125}},
     {},
     "notch 50 Hz: zero-phase FIR, Hamming-windowed sinc, stop band 49.875-50.125 Hz, transition "
     "bands 0.5 Hz, 1691 taps (6.605 s)"},
    {"notches 60, 120 and 180 Hz at 500 Hz",
     500,
     {},
     {60, 120, 180},
     {{0, 59.35}, {60.65, 119.2}, {120.8, 179.05}, {180.95, 250}},
     {{59.85, 60.15}, {119.7, 120.3}, {179.55, 180.45}},
     {},
     "notch 60, 120, 180 Hz: zero-phase FIR, Hamming-windowed sinc, stop bands 59.85-60.15, "
     "119.7-120.3, 179.55-180.45 Hz, transition bands 0.5 Hz, 3301 taps (6.602 s)"},
};

// A Hamming window's design: pass-band ripple within 0.0194 and 53 dB of attenuation, here at
// least 45 dB where the ripples of two edges add up.
TEST(FirFilter, TheResponseHoldsToTheDesign) {
  for (const Design& design : kDesigns) {
    SCOPED_TRACE(design.name);
    const FirFilter filter = designed(design);
    ASSERT_EQ(filter.fault, "");
    EXPECT_NE(filter.description.find(design.description), std::string::npos) << filter.description;
    const itpp::vec& taps = filter.taps;
    ASSERT_EQ(taps.size() % 2, 1);
    for (int n = 0; n < taps.size() / 2; ++n) {
      ASSERT_NEAR(taps[n], taps[taps.size() - 1 - n], 1e-16) << n;
    }
    double ripple = 0, leak = 0;
    for (const auto& [from, to] : design.pass) {
      for (double f = from; f <= to; f += std::max((to - from) / 400, 0.01)) {
        ripple = std::max(ripple, std::fabs(response(taps, f, design.rate) - 1));
      }
    }
    for (const auto& [from, to] : design.stop) {
      for (double f = from; f <= to; f += std::max((to - from) / 400, 0.002)) {
        leak = std::max(leak, std::fabs(response(taps, f, design.rate)));
      }
    }
    EXPECT_LT(ripple, 0.0194);
    EXPECT_LT(20 * std::log10(std::max(leak, 1e-300)), -45) << leak;
    for (double f : design.half_gain) EXPECT_NEAR(response(taps, f, design.rate), 0.5, 0.02) << f;
  }
}

// On a test signal of a 10 Hz sine in drift, hum and 40 Hz: what passes comes out undelayed at
// its amplitude, what is stopped is gone, away from the ends where the padding counts.
TEST(FirFilter, NoDelayOnATestSignal) {
  const double rate = 256;
  const int count = 20 * 256;
  const auto sine = [rate](double frequency, int n) {
    return std::sin(2 * M_PI * frequency * n / rate);
  };
  itpp::vec signal(count), rhythm(count);
  for (int n = 0; n < count; ++n) {
    rhythm[n] = sine(10, n);
    signal[n] = rhythm[n] + 0.02 * n + 3 + 2 * sine(50, n) + 0.5 * sine(0.1, n) + 0.7 * sine(40, n);
  }
  const FirFilter band = design_pass_band({1, 30}, rate);
  const FirFilter notch = design_notch({50}, rate);
  ASSERT_EQ(band.fault, "");
  ASSERT_EQ(notch.fault, "");
  const itpp::vec filtered = zero_phase_filtered(signal, band);
  ASSERT_EQ(filtered.size(), count);
  double worst = 0;
  for (int n = 4 * 256; n < count - 4 * 256; ++n)
    worst = std::max(worst, std::fabs(filtered[n] - rhythm[n]));
  EXPECT_LT(worst, 0.02);

  // A pulse keeps its peak where it was: a delay of even one sample would move it.
  itpp::vec pulse(1001);
  for (int n = 0; n < pulse.size(); ++n) pulse[n] = std::exp(-std::pow((n - 400) / 20.0, 2));
  const itpp::vec smoothed = zero_phase_filtered(pulse, notch);
  int peak = 0;
  for (int n = 0; n < smoothed.size(); ++n) {
    if (smoothed[n] > smoothed[peak]) peak = n;
  }
  EXPECT_EQ(peak, 400);
  for (int n = 0; n < pulse.size(); ++n) EXPECT_NEAR(smoothed[n], pulse[n], 0.02) << n;

  itpp::mat channels(2, count);
  channels.set_row(0, signal);
  channels.set_row(1, rhythm);
  filter_channels(channels, band);
  for (int n = 0; n < count; n += 97) EXPECT_DOUBLE_EQ(channels(0, n), filtered[n]) << n;
}

// Shorter signals than the filter, down to one sample, come out of their own length, finite.
TEST(FirFilter, SignalsShorterThanTheFilter) {
  const FirFilter filter = design_pass_band({1, 0}, 256);
  ASSERT_EQ(filter.fault, "");
  for (int length : {1, 2, 3, 100, 844, 845, 846}) {
    SCOPED_TRACE(length);
    itpp::vec signal(length);
    for (int n = 0; n < length; ++n) signal[n] = 5 + std::sin(n / 3.0);
    const itpp::vec filtered = zero_phase_filtered(signal, filter);
    ASSERT_EQ(filtered.size(), length);
    for (int n = 0; n < length; ++n) EXPECT_TRUE(std::isfinite(filtered[n]));
  }
}

// Such signals are filtered, and warned about, up to the filter's own length.
TEST(FirFilter, AFilterLongerThanTheSignalIsWarnedAbout) {
  const FirFilter high_pass = design_pass_band({1, 0}, 256);
  const FirFilter notch = design_notch({50, 100}, 256);
  ASSERT_EQ(high_pass.taps.size(), 845);
  ASSERT_EQ(notch.taps.size(), 1691);
  const struct {
    const FirFilter* filter;
    int samples;
    const char* warning;
  } cases[] = {
      {&high_pass, 1,
       "high-pass 1 Hz: the filter, 845 taps, is longer than the signal, 1 sample: distortion is "
       "likely"},
      {&high_pass, 844,
       "high-pass 1 Hz: the filter, 845 taps, is longer than the signal, 844 samples: distortion "
       "is likely"},
      {&high_pass, 845, ""},
      {&high_pass, 100000, ""},
      {&notch, 1000,
       "notch 50, 100 Hz: the filter, 1691 taps, is longer than the signal, 1000 samples: "
       "distortion is likely"},
      {&notch, 1691, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(length_warning(*c.filter, c.samples), c.warning);
  }
}

TEST(FirFilter, WhatCannotBeDesignedIsRefusedWithAReason) {
  const struct {
    double rate;
    PassBand band;
    std::vector<double> notches;
    const char* fault;
  } cases[] = {
      {0, {1, 0}, {}, "a filter needs the sample rate of the recording"},
      {256, {0, 0}, {}, "a filter needs a high-pass or a low-pass frequency"},
      {256, {128, 0}, {}, "a high-pass at 128 Hz is not below the Nyquist frequency, 128 Hz"},
      {256, {0, 200}, {}, "a low-pass at 200 Hz is not below the Nyquist frequency, 128 Hz"},
      {256, {0, 127}, {}, ""},
      {256, {40, 10}, {}, "the high-pass, 40 Hz, is not below the low-pass, 10 Hz"},
      {256, {10, 10}, {}, "the high-pass, 10 Hz, is not below the low-pass, 10 Hz"},
      {256, {0, 100, 0, 30}, {}, "the transition band above 100 Hz reaches beyond the Nyquist"},
      {256, {1, 0, 2, 0}, {}, "the transition band below 1 Hz reaches below 0 Hz"},
      {256, {0.0001, 0}, {}, "would need more than 1048575 taps: filter at a higher frequency"},
      {256, {}, {130}, "a notch at 130 Hz reaches beyond the Nyquist frequency, 128 Hz"},
      {256, {}, {127.5}, "a notch at 127.5 Hz reaches beyond the Nyquist frequency"},
      {256, {}, {0.2}, "a notch at 0.2 Hz reaches below 0 Hz"},
      {256, {}, {-50}, "a notch at -50 Hz: frequencies are above 0 Hz"},
      {256, {}, {50, 50.5}, "the notch at 50.5 Hz overlaps the one before it (50 Hz)"},
      {256, {}, {60, 50}, "the notch at 50 Hz overlaps the one before it (60 Hz)"},
      {256, {}, {50, 51.3}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const FirFilter filter =
        c.notches.empty() ? design_pass_band(c.band, c.rate) : design_notch(c.notches, c.rate);
    if (*c.fault == '\0') {
      EXPECT_EQ(filter.fault, "");
      EXPECT_GT(filter.taps.size(), 0);
    } else {
      EXPECT_NE(filter.fault.find(c.fault), std::string::npos) << filter.fault;
      EXPECT_EQ(filter.taps.size(), 0);
    }
  }
}

}  // namespace

}  // namespace ica
