// EEGLAB data sets: the .set file (MATLAB v5, v7 or v7.3) with the data inside or in the .fdt file
// beside it, read as a recording, and written with the recording's events and a decomposition.
#pragma once

#include <string>

#include <itpp/base/mat.h>

#include "files/fault.h"
#include "formats/biosignal_file.h"
#include "formats/recording_header.h"

namespace ica {

// Reads the data set `file_name` in either layout EEGLAB has saved: one variable EEG holding the
// struct, or the struct's fields as variables of their own. Its data (EEG.data: single or double,
// channels x samples, in microvolts) are inside or in the .fdt file EEG.data names, float32 with
// the channels of a sample together; the .fdt is taken from the .set's own folder only, a regular
// file that is no link, opened without blocking and of exactly the length the struct implies
// (when the name it gives is not there, the .fdt of the .set's own name is read, as EEGLAB and
// MNE-Python do). Labels come from EEG.chanlocs (the channel numbers when it is empty), the rate
// from EEG.srate, the events from EEG.event: onsets from `latency` in samples counted from 1,
// durations in samples, descriptions from `type` (text, or a number in its shortest form).
// Epoched data sets (EEG.trials above 1) and values that are not finite are refused. libmatio
// reads the file in a child process under limits, so that a file it cannot take ends in a
// refusal, never in a crash or a hang. With `header_only`, the samples are not read.
BiosignalRead read_eeglab(const std::string& file_name, bool header_only = false);

// A decomposition of the data's channels: X = A S with S = W X, as ica_batch finds it.
struct EeglabDecomposition {
  itpp::mat mixing;    // A, channels x components: EEGLAB's icawinv; empty for none
  itpp::mat unmixing;  // W, components x channels: icaweights, beside an identity icasphere
};

// Writes `data` (channels x samples, finite, in microvolts) into `file_name` as the data set
// `set_name` (EEG.setname, and EEG.filename with ".set"; the file name the data set is to have,
// without folder and extension, where `file_name` is a temporary file beside it): one
// variable EEG holding the struct as EEGLAB's eeg_emptyset makes it, the data inside as single,
// MAT 5 (as EEGLAB's default, uncompressed) or v7.3 when the data outgrow what a MAT 5 variable
// holds. Labels, rate and events come from `header` (an event's onset s becomes latency
// s * rate + 1); a decomposition, when given, goes into icawinv, icaweights, icasphere and
// icachansind (every channel), so that EEGLAB computes icaact = W X and draws the columns of A.
// With `like` (a .set), that data set's struct is the start: its channel locations, events and
// every field that does not describe the old data (its samples, times and decomposition) are
// kept as it has them. libmatio writes by name, in a child process under limits.
Status write_eeglab(const std::string& file_name, const std::string& set_name,
                    const itpp::mat& data, const RecordingHeader& header,
                    const EeglabDecomposition& decomposition, const std::string& like = "");

// The data set name of a .set file name: "rec" of "data/rec.set".
std::string eeglab_set_name(const std::string& file_name);

}  // namespace ica
