// What a biosignal recording says beside its values: the sample rate, a label and a physical
// unit per channel, and the fields that tell whose recording it is.
#pragma once

#include <string>
#include <vector>

namespace ica {

struct RecordingHeader {
  double sample_rate = 0;  // hertz; 0 when the file gives none
  std::vector<std::string> labels;
  std::vector<std::string> units;  // as the file spells them ("uV"); empty strings for none
  std::vector<std::string> transducers;
  std::vector<std::string> prefilterings;
  std::string patient;     // EDF's local patient identification, GDF's patient id
  std::string recording;   // EDF's local recording identification
  std::string start_date;  // "dd.mm.yy", as EDF keeps it; empty for none
  std::string start_time;  // "hh.mm.ss"
};

}  // namespace ica
