// Where EEG electrodes sit on the head: the standard 10-20 and 10-10 positions by name, the
// names as recordings spell them, and the flat picture of the head seen from above.
#pragma once

#include <optional>
#include <string>

namespace ica {

// A direction from the centre of the head: x towards the right ear, y towards the nose, z up
// through the vertex. Any length but zero.
struct HeadDirection {
  double x = 0;
  double y = 0;
  double z = 0;
};

// A point of the head seen from above: the nose up (+y), the right ear right (+x), the circle of
// radius 1 the head's outline at the height of Fpz, T7, Oz and T8.
struct ScalpPoint {
  double x = 0;
  double y = 0;
};

// The name of the electrode a channel label stands for, as the positions are looked up by:
// lower case, without the type word ("EEG Fp1"), the reference ("Fp1-Ref", "Fp1-A1", "Fp1-LE",
// "Fp1-AVG") or the dots that pad it ("Fp1.", "T9.."), and the old 10-20 names by the new ones
// (T3 as t7, T4 as t8, T5 as p7, T6 as p8). A bipolar label ("Fp1-F3") keeps both parts, and so
// names no electrode of the standard positions.
std::string electrode_name(const std::string& label);

// The standard position of the electrode `label` names (of the 10-20 and 10-10 systems, with the
// row below them, Nz to Iz through T9 and T10), on a spherical head; nullopt for any other.
std::optional<HeadDirection> standard_position(const std::string& label);

// `direction` seen from above as EEG scalp maps draw it: at its angle from the vertex, in
// proportion (90 degrees on the outline, so that the row below it lies outside), towards its
// azimuth.
ScalpPoint projected(const HeadDirection& direction);

}  // namespace ica
