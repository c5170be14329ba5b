/*
 * Turns the filter settings into a step run later on the channels: it designs the filters, refuses
 * if a design has a fault, then filters in place.
 */
#include "convert/recording_filters.h"

#include "signal/fir_filter.h"

namespace ica {

ChannelStep filter_step(const RecordingFilters& filters) {
  return [filters](itpp::mat& channels, double sample_rate) {
    ChannelStepResult result;
    // Written as a negation so that a NaN rate is refused as well as 0 or a negative one.
    if (!(sample_rate > 0)) {
      result.fault = "it has no sample rate to filter at: give --rate=HZ";
      return result;
    }
    std::vector<FirFilter> designed;
    if (filters.highpass > 0 || filters.lowpass > 0) {
      designed.push_back(design_pass_band({filters.highpass, filters.lowpass}, sample_rate));
    }
    if (!filters.notches.empty()) designed.push_back(design_notch(filters.notches, sample_rate));
    // All designed before any is applied, so that a refusal costs no filtering.
    for (const FirFilter& filter : designed) {
      if (!filter.fault.empty()) {
        result.fault = filter.fault;
        return result;
      }
    }
    for (const FirFilter& filter : designed) {
      if (std::string warning = length_warning(filter, channels.cols()); !warning.empty()) {
        result.warnings.push_back(std::move(warning));
      }
      filter_channels(channels, filter);
      // The newline is needed: convert() steps through the notes from newline to newline, and
      // without a last one its search would wrap to 0.
      result.notes += filter.description + "\n";
    }
    return result;
  };
}

}  // namespace ica
