#include "pictures/electrode_positions.h"

#include <array>
#include <cmath>
#include <map>
#include <string_view>

#include "files/text.h"

namespace ica {

namespace {

// The 10-20 system places the electrodes at percentages of arcs over the head; on an idealised
// sphere (as EEGLAB's and BESA's spherical positions) the arcs are great and small circles:
// - the circle through Fpz, T7, Oz and T8 is the equator, each 10 % of the nasion-Cz-inion arc
//   22.5 degrees, so Fz lies 45 degrees from the vertex and Nz, T9 and Iz 22.5 degrees below the
//   equator;
// - along the equator, Fp1, AF7, F7, FT7, T7, TP7, P7, PO7 and O1 divide the arc from Fpz to Oz
//   in steps of 10 % (18 degrees), the row below (AF9 to I1) under them;
// - every other row (AF, F, FC, C, CP, P, PO) runs on the circle through its two ends on the
//   equator (F7, F8) and its midline electrode (Fz), each half of it in four equal angles about
//   that circle's centre: F7, F5, F3, F1, Fz, F2, F4, F6, F8.
// Odd numbers are on the left, even on the right, mirrored.
constexpr double kDegree = M_PI / 180;
constexpr double kEquator = 90;
constexpr double kBelowEquator = 112.5;
constexpr double kMidlineStep = 22.5;

struct Vector {
  double x, y, z;
};

Vector operator+(Vector a, Vector b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector operator-(Vector a, Vector b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector operator*(double f, Vector a) {
  return {f * a.x, f * a.y, f * a.z};
}
double dot(Vector a, Vector b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector cross(Vector a, Vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector unit(Vector a) {
  return (1 / std::sqrt(dot(a, a))) * a;
}
Vector mirrored(Vector a) {
  return {-a.x, a.y, a.z};
}

// At `polar` degrees from the vertex and `azimuth` degrees from the right ear towards the nose.
Vector on_sphere(double polar, double azimuth) {
  return {std::sin(polar * kDegree) * std::cos(azimuth * kDegree),
          std::sin(polar * kDegree) * std::sin(azimuth * kDegree), std::cos(polar * kDegree)};
}

using Table = std::map<std::string, Vector>;

void add_pair(Table& table, const std::string& left, const std::string& right, Vector at) {
  table[left] = at;
  table[right] = mirrored(at);
}

// The row from `end` (on the left) to `middle` on the midline: the points at `steps` quarters.
void add_row(Table& table, const std::string& row, const std::string& end_name,
             const std::string& middle_name) {
  const Vector end = table.at(end_name), middle = table.at(middle_name);
  const Vector normal = unit(cross(middle - end, mirrored(end) - end));
  const Vector centre = dot(normal, end) * normal;
  const Vector from = end - centre, to = middle - centre;
  const double radius = std::sqrt(dot(from, from));
  const double angle = std::acos(dot(from, to) / (radius * std::sqrt(dot(to, to))));
  const Vector across = unit(to - (dot(to, from) / dot(from, from)) * from);
  const std::array<int, 3> numbers = {5, 3, 1};
  for (int step = 1; step <= 3; ++step) {
    const double turn = angle * step / 4;
    const Vector at = centre + std::cos(turn) * from + (radius * std::sin(turn)) * across;
    const int number = numbers[step - 1];
    add_pair(table, row + std::to_string(number), row + std::to_string(number + 1), at);
  }
}

Table standard_table() {
  Table table;
  const std::array<const char*, 4> midline_front = {"fpz", "afz", "fz", "fcz"};
  const std::array<const char*, 4> midline_back = {"oz", "poz", "pz", "cpz"};
  for (int i = 0; i < 4; ++i) {
    table[midline_front[i]] = on_sphere(kEquator - i * kMidlineStep, 90);
    table[midline_back[i]] = on_sphere(kEquator - i * kMidlineStep, 270);
  }
  table["cz"] = {0, 0, 1};
  table["nz"] = on_sphere(kBelowEquator, 90);
  table["iz"] = on_sphere(kBelowEquator, 270);
  // From the front round the left side to the back, 18 degrees apart.
  struct RingPlace {
    const char* left;
    const char* right;
  };
  const std::array<RingPlace, 9> equator = {{{"fp1", "fp2"},
                                             {"af7", "af8"},
                                             {"f7", "f8"},
                                             {"ft7", "ft8"},
                                             {"t7", "t8"},
                                             {"tp7", "tp8"},
                                             {"p7", "p8"},
                                             {"po7", "po8"},
                                             {"o1", "o2"}}};
  const std::array<RingPlace, 8> below = {{{"af9", "af10"},
                                           {"f9", "f10"},
                                           {"ft9", "ft10"},
                                           {"t9", "t10"},
                                           {"tp9", "tp10"},
                                           {"p9", "p10"},
                                           {"po9", "po10"},
                                           {"i1", "i2"}}};
  for (std::size_t i = 0; i < equator.size(); ++i) {
    add_pair(table, equator[i].left, equator[i].right, on_sphere(kEquator, 108 + 18.0 * i));
  }
  for (std::size_t i = 0; i < below.size(); ++i) {
    add_pair(table, below[i].left, below[i].right, on_sphere(kBelowEquator, 126 + 18.0 * i));
  }
  add_row(table, "af", "af7", "afz");
  add_row(table, "f", "f7", "fz");
  add_row(table, "fc", "ft7", "fcz");
  add_row(table, "c", "t7", "cz");
  add_row(table, "cp", "tp7", "cpz");
  add_row(table, "p", "p7", "pz");
  add_row(table, "po", "po7", "poz");
  return table;
}

constexpr std::string_view kBlanks = " \t\r\n";

// What EDF and other exporters write after the electrode for the reference it was recorded
// against: the common reference, an ear or mastoid, linked ears or the average.
bool is_reference(const std::string& name) {
  static const std::array<const char*, 17> kReferences = {
      "ref", "reference", "a1", "a2", "a1a2", "a12", "m1",  "m2",     "le",
      "re",  "lm",        "rm", "av", "avg",  "ave", "car", "average"};
  for (const char* reference : kReferences) {
    if (name == reference) return true;
  }
  return false;
}

}  // namespace

std::string electrode_name(const std::string& label) {
  std::string name = lower_case(trimmed(label, kBlanks));
  for (const std::string type : {"eeg", "pol"}) {
    if (name.size() > type.size() && name.compare(0, type.size(), type) == 0) {
      const char next = name[type.size()];
      if (next == ' ' || next == ':' || next == '_' || next == '\t') {
        name = std::string(trimmed(name.substr(type.size() + 1), kBlanks));
      }
    }
  }
  if (const std::size_t dash = name.find('-'); dash != std::string::npos) {
    if (is_reference(std::string(trimmed(name.substr(dash + 1), kBlanks)))) {
      name = std::string(trimmed(name.substr(0, dash), kBlanks));
    }
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  static const std::map<std::string, std::string> kOldNames = {
      {"t3", "t7"}, {"t4", "t8"}, {"t5", "p7"}, {"t6", "p8"}};
  if (const auto old = kOldNames.find(name); old != kOldNames.end()) return old->second;
  return name;
}

std::optional<HeadDirection> standard_position(const std::string& label) {
  static const Table kTable = standard_table();
  const auto found = kTable.find(electrode_name(label));
  if (found == kTable.end()) return std::nullopt;
  return HeadDirection{found->second.x, found->second.y, found->second.z};
}

ScalpPoint projected(const HeadDirection& direction) {
  const double length =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  const double across = std::hypot(direction.x, direction.y);
  const double polar = std::atan2(across, direction.z);
  const double radius = polar / (M_PI / 2);
  if (!(across > 1e-12 * length)) return {0, 0};
  return {radius * direction.x / across, radius * direction.y / across};
}

}  // namespace ica
