// What a biosignal recording says beside its values: the sample rate, a label and a physical
// unit per channel, the fields that tell whose recording it is, and its events.
#pragma once

#include <string>
#include <vector>

namespace ica {

// A marker or annotation of the recording (a stimulus, a response, a trigger code, a note), kept
// so that a cleaned recording can still be cut into epochs.
struct RecordingEvent {
  double onset = 0;     // seconds from the first sample
  double duration = 0;  // seconds; 0 for a point in time
  std::string description;
};

struct RecordingHeader {
  double sample_rate = 0;  // hertz; 0 when the file gives none
  std::vector<std::string> labels;
  std::vector<std::string> units;  // as the file spells them ("uV"); empty strings for none
  std::vector<std::string> transducers;
  std::vector<std::string> prefilterings;
  std::string patient;                 // EDF's local patient identification, GDF's patient id
  std::string recording;               // EDF's local recording identification
  std::string start_date;              // "dd.mm.yy", as EDF keeps it; empty for none
  std::string start_time;              // "hh.mm.ss"
  std::vector<RecordingEvent> events;  // in onset order
};

}  // namespace ica
