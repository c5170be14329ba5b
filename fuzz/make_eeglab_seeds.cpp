// Writes the seeds of the EEGLAB reader's fuzz target into DIR: small data sets in the layouts
// EEGLAB saves (the struct in one variable EEG, or its fields as variables; samples inside as
// single or double, or in rec.fdt beside, which the target provides; MAT 5 and compressed v7),
// composed with libmatio as the tests compose theirs, and one written by the project's own
// writer. They are binary, so they
// are made here rather than kept in the repository.
// Usage: make_eeglab_seeds DIR
#include <cstdio>
#include <exception>
#include <string>

#include "formats/eeglab_file.h"
#include "support/eeglab_fixtures.h"

namespace {

// Two channels of three samples, two events, the samples inside or in rec.fdt, which the target
// provides.
ica::EeglabFixture seed(ica::EeglabFixture::Layout layout, ica::EeglabFixture::Samples samples,
                        bool compressed) {
  ica::EeglabFixture fixture;
  fixture.layout = layout;
  fixture.samples = samples;
  fixture.compressed = compressed;
  fixture.rate = 128;
  fixture.labels = {"Fp1", "Cz"};
  fixture.data = {{1, 3.5, 1e3}, {-2, 0, -0.25}};
  fixture.events = {{"S  1", false, 0, 2, 0}, {"", true, 7, 1.5, 1}};
  fixture.data_file = "rec.fdt";
  fixture.write_data_file = false;
  return fixture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_eeglab_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using Layout = ica::EeglabFixture::Layout;
  using Samples = ica::EeglabFixture::Samples;
  try {
    ica::write_eeglab_fixture(dir + "/struct_single",
                              seed(Layout::struct_variable, Samples::single_inside, false));
    ica::write_eeglab_fixture(dir + "/struct_fdt",
                              seed(Layout::struct_variable, Samples::data_file, false));
    ica::write_eeglab_fixture(dir + "/fields_double",
                              seed(Layout::fields_as_variables, Samples::double_inside, false));
    ica::write_eeglab_fixture(dir + "/fields_fdt_v7",
                              seed(Layout::fields_as_variables, Samples::data_file, true));
    ica::write_eeglab_fixture(dir + "/struct_double_v7",
                              seed(Layout::struct_variable, Samples::double_inside, true));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_eeglab_seeds: %s\n", failure.what());
    return 1;
  }
  ica::RecordingHeader header;
  header.sample_rate = 256;
  header.labels = {"Fp1"};
  header.events = {{0.5, 0, "blink"}};
  itpp::mat data(1, 2);
  data(0, 0) = 1;
  data(0, 1) = -1;
  ica::EeglabDecomposition decomposition;
  decomposition.mixing = itpp::mat(1, 1);
  decomposition.mixing(0, 0) = 2;
  decomposition.unmixing = itpp::mat(1, 1);
  decomposition.unmixing(0, 0) = 0.5;
  const bool written =
      ica::write_eeglab(dir + "/written", "written", data, header, decomposition).ok();
  if (!written) std::fprintf(stderr, "make_eeglab_seeds: libmatio could not write the seeds\n");
  return written ? 0 : 1;
}
