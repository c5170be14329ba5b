#include "signal/fir_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include <itpp/signal/filter.h>
#include <itpp/signal/freq_filt.h>

namespace ica {

namespace {

// Taps x transition bandwidth / sample rate for a Hamming window's 53 dB of stop-band
// attenuation, as MNE-Python takes it.
constexpr double kHammingLength = 3.3;

// IT++'s overlap-add transforms blocks of at most 2^20 samples, longer than any filter of one.
constexpr double kLongestFilter = (1 << 20) - 1;

// The transition bands of a notch, on either side of its stop band, in hertz.
constexpr double kNotchTransition = 0.5;

struct BandPoint {
  double frequency;  // hertz
  int gain;          // 0 or 1
};

std::string hertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", value);
  return text;
}

// The odd number of taps a transition band of `narrowest` hertz needs at `rate`: 3.3 seconds
// over the band, rounded up; 0 when that is beyond what can be applied.
int filter_length(double narrowest, double rate) {
  const double length = std::ceil(kHammingLength / narrowest * rate);
  if (!(length <= kLongestFilter)) return 0;
  const int taps = static_cast<int>(length);
  return taps % 2 == 1 ? taps : taps + 1;
}

// The windowed-sinc design of a response that is 0 or 1 between `points` (from 0 to Nyquist):
// one Hamming-windowed low-pass of IT++ for each change of gain, each as long as its own
// transition needs and centred in `length` taps, added where the gain rises towards 0 Hz and
// subtracted where it falls.
itpp::vec windowed_sinc(const std::vector<BandPoint>& points, int length, double rate) {
  const double nyquist = rate / 2.;
  itpp::vec taps(length);
  taps.zeros();
  if (points.back().gain == 1) taps[length / 2] = 1;
  double previous = points.back().frequency / nyquist;
  int previous_gain = points.back().gain;
  for (std::size_t i = points.size() - 1; i-- > 0;) {
    const double frequency = points[i].frequency / nyquist;
    const int gain = points[i].gain;
    if (gain != previous_gain) {
      // In cycles a sample, as the length factor counts it.
      const double transition = (previous - frequency) / 2.;
      int own_length = static_cast<int>(std::nearbyint(kHammingLength / transition));
      own_length += 1 - own_length % 2;
      own_length = std::min(own_length, length);
      const itpp::vec low_pass = itpp::fir1(own_length - 1, (previous + frequency) / 2.);
      const int offset = (length - own_length) / 2;
      for (int n = 0; n < own_length; ++n)
        taps[offset + n] += gain == 0 ? -low_pass[n] : low_pass[n];
    }
    previous_gain = gain;
    previous = frequency;
  }
  return taps;
}

std::string length_text(int taps, double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%d taps (%.3f s)", taps, taps / rate);
  return text;
}

FirFilter refused(std::string fault) {
  FirFilter filter;
  filter.fault = std::move(fault);
  return filter;
}

std::string too_long(double narrowest, double rate) {
  return "a transition band of " + hertz(narrowest) + " Hz at " + hertz(rate) +
         " Hz would need more than " + std::to_string(static_cast<int>(kLongestFilter)) +
         " taps: filter at a higher frequency";
}

bool usable_rate(double rate) {
  return rate > 0 && std::isfinite(rate);
}

}  // namespace

FirFilter design_pass_band(const PassBand& band, double rate) {
  if (!usable_rate(rate)) return refused("a filter needs the sample rate of the recording");
  const double nyquist = rate / 2.;
  const bool high = band.highpass > 0, low = band.lowpass > 0;
  if (!high && !low) return refused("a filter needs a high-pass or a low-pass frequency");
  double high_transition = 0, low_transition = 0, high_stop = 0, low_stop = 0;
  if (high) {
    if (!(band.highpass < nyquist)) {
      return refused("a high-pass at " + hertz(band.highpass) +
                     " Hz is not below the Nyquist frequency, " + hertz(nyquist) + " Hz");
    }
    high_transition = band.highpass_transition > 0
                          ? band.highpass_transition
                          : std::min(std::max(0.25 * band.highpass, 2.), band.highpass);
    high_stop = band.highpass - high_transition;
    if (high_stop < 0) {
      return refused("the transition band below " + hertz(band.highpass) +
                     " Hz reaches below 0 Hz");
    }
  }
  if (low) {
    if (!(band.lowpass < nyquist)) {
      return refused("a low-pass at " + hertz(band.lowpass) +
                     " Hz is not below the Nyquist frequency, " + hertz(nyquist) + " Hz");
    }
    low_transition = band.lowpass_transition > 0
                         ? band.lowpass_transition
                         : std::min(std::max(0.25 * band.lowpass, 2.), nyquist - band.lowpass);
    low_stop = band.lowpass + low_transition;
    if (low_stop > nyquist) {
      return refused("the transition band above " + hertz(band.lowpass) +
                     " Hz reaches beyond the Nyquist frequency, " + hertz(nyquist) + " Hz");
    }
  }
  if (high && low && !(band.highpass < band.lowpass)) {
    return refused("the high-pass, " + hertz(band.highpass) + " Hz, is not below the low-pass, " +
                   hertz(band.lowpass) + " Hz");
  }
  std::vector<BandPoint> points;
  if (high) {
    if (high_stop != 0) points.push_back({0, 0});
    points.push_back({high_stop, 0});
    points.push_back({band.highpass, 1});
  } else {
    points.push_back({0, 1});
  }
  if (low) {
    points.push_back({band.lowpass, 1});
    points.push_back({low_stop, 0});
    if (low_stop != nyquist) points.push_back({nyquist, 0});
  } else {
    points.push_back({nyquist, 1});
  }
  const double narrowest =
      std::min(high ? high_transition : INFINITY, low ? low_transition : INFINITY);
  const int length = filter_length(narrowest, rate);
  if (length == 0) return refused(too_long(narrowest, rate));

  FirFilter filter;
  filter.sample_rate = rate;
  filter.taps = windowed_sinc(points, length, rate);
  std::string kind, transitions, cut_offs;
  if (high && low) {
    kind = "band-pass " + hertz(band.highpass) + "-" + hertz(band.lowpass) + " Hz";
    transitions =
        "transition bands " + hertz(high_transition) + " and " + hertz(low_transition) + " Hz";
    cut_offs = hertz(band.highpass - high_transition / 2) + " and " +
               hertz(band.lowpass + low_transition / 2) + " Hz";
  } else if (high) {
    kind = "high-pass " + hertz(band.highpass) + " Hz";
    transitions = "transition band " + hertz(high_transition) + " Hz";
    cut_offs = hertz(band.highpass - high_transition / 2) + " Hz";
  } else {
    kind = "low-pass " + hertz(band.lowpass) + " Hz";
    transitions = "transition band " + hertz(low_transition) + " Hz";
    cut_offs = hertz(band.lowpass + low_transition / 2) + " Hz";
  }
  filter.kind = kind;
  filter.description = kind + ": zero-phase FIR, Hamming-windowed sinc, " + transitions +
                       " (-6 dB at " + cut_offs + "), " + length_text(length, rate);
  return filter;
}

FirFilter design_notch(const std::vector<double>& frequencies, double rate) {
  if (!usable_rate(rate)) return refused("a filter needs the sample rate of the recording");
  if (frequencies.empty()) return refused("a notch filter needs a frequency");
  const double nyquist = rate / 2.;
  const double half = kNotchTransition;
  std::vector<BandPoint> points;
  std::string listed, stop_bands;
  for (double frequency : frequencies) {
    if (!(frequency > 0) || !std::isfinite(frequency)) {
      return refused("a notch at " + hertz(frequency) + " Hz: frequencies are above 0 Hz");
    }
    const double width = frequency / 200.0;
    // The same steps as MNE-Python, so that the band edges are its doubles to the last bit.
    const double lows = frequency - width / 2.0 - half;
    const double highs = frequency + width / 2.0 + half;
    const double pass_below = (lows - half) + half, stop_below = lows + half;
    const double stop_above = highs - half, pass_above = (highs + half) - half;
    if (pass_below < 0) {
      return refused("a notch at " + hertz(frequency) + " Hz reaches below 0 Hz");
    }
    if (pass_above > nyquist) {
      return refused("a notch at " + hertz(frequency) +
                     " Hz reaches beyond the Nyquist frequency, " + hertz(nyquist) + " Hz");
    }
    if (!points.empty() && pass_below < points.back().frequency) {
      return refused("the notch at " + hertz(frequency) + " Hz overlaps the one before it (" +
                     listed + " Hz): give them in ascending order, 1 Hz apart at least");
    }
    points.push_back({pass_below, 1});
    points.push_back({stop_below, 0});
    points.push_back({stop_above, 0});
    points.push_back({pass_above, 1});
    listed += (listed.empty() ? "" : ", ") + hertz(frequency);
    stop_bands += (stop_bands.empty() ? "" : ", ") + hertz(stop_below) + "-" + hertz(stop_above);
  }
  if (points.front().frequency != 0) points.insert(points.begin(), {0, 1});
  if (points.back().frequency != nyquist) points.push_back({nyquist, 1});
  const int length = filter_length(half, rate);
  if (length == 0) return refused(too_long(half, rate));
  FirFilter filter;
  filter.sample_rate = rate;
  filter.taps = windowed_sinc(points, length, rate);
  filter.kind = "notch " + listed + " Hz";
  filter.description = filter.kind + ": zero-phase FIR, Hamming-windowed sinc, stop " +
                       (frequencies.size() == 1 ? "band " : "bands ") + stop_bands +
                       " Hz, transition bands " + hertz(half) + " Hz, " + length_text(length, rate);
  return filter;
}

std::string length_warning(const FirFilter& filter, int samples) {
  if (filter.taps.size() <= samples) return "";
  return filter.kind + ": the filter, " + std::to_string(filter.taps.size()) +
         " taps, is longer than the signal, " + std::to_string(samples) +
         (samples == 1 ? " sample" : " samples") + ": distortion is likely";
}

itpp::vec zero_phase_filtered(const itpp::vec& signal, const FirFilter& filter) {
  const int n = signal.size();
  const int taps = filter.taps.size();
  if (n == 0 || taps == 0) return signal;
  const int edge = std::min(taps, n) - 1;
  const int delay = (taps - 1) / 2;
  // The reflection about each end sample, as MNE-Python's "reflect_limited" pads, then zeros to
  // run the convolution out as far as the delay reaches.
  const int tail = std::max(0, delay - edge);
  itpp::vec extended(n + 2 * edge + tail);
  for (int i = 0; i < edge; ++i) extended[i] = 2 * signal[0] - signal[edge - i];
  for (int i = 0; i < n; ++i) extended[edge + i] = signal[i];
  for (int i = 0; i < edge; ++i) extended[edge + n + i] = 2 * signal[n - 1] - signal[n - 2 - i];
  for (int i = 0; i < tail; ++i) extended[2 * edge + n + i] = 0;
  itpp::Freq_Filt<double> convolution(filter.taps, extended.size());
  const itpp::vec output = convolution.filter(extended);
  return output.mid(edge + delay, n);
}

void filter_channels(itpp::mat& channels, const FirFilter& filter) {
  for (int c = 0; c < channels.rows(); ++c) {
    channels.set_row(c, zero_phase_filtered(channels.get_row(c), filter));
  }
}

}  // namespace ica
