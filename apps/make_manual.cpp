// Puts the entries the table of settings makes into the manual pages of the batch programs in
// the folder given (make man), or with --check only tells on standard error which page differs
// from what the table makes, so that a test can hold the pages to the table.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "apps/batch_programs.h"
#include "apps/manual_options.h"
#include "files/text.h"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "Usage: make_manual [--check] MAN_FOLDER\n";
    return 2;
  }
  const std::string folder = argv[argc - 1];
  int status = 0;
  for (const ica::BatchProgram* program : {&ica::kIcaBatch, &ica::kIcaCoordBatch}) {
    const std::string name = folder + "/" + program->text.name + ".1";
    const std::optional<std::string> page = ica::read_text_file(name);
    if (!page) {
      std::cerr << "make_manual: cannot read " << name << "\n";
      return 1;
    }
    const ica::ManualPage made = ica::with_made_entries(*page, *program);
    if (!made.fault.empty()) {
      std::cerr << "make_manual: " << name << ": " << made.fault << "\n";
      return 1;
    }
    if (made.text == *page) continue;
    if (check) {
      std::cerr << "make_manual: " << name << " differs from the table of settings; run make man\n";
      status = 1;
      continue;
    }
    // Beside the page and renamed over it, so that a failed write leaves the page whole.
    const std::string written = name + ".new";
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << made.text;
    out.close();
    if (!out || std::rename(written.c_str(), name.c_str()) != 0) {
      std::remove(written.c_str());
      std::cerr << "make_manual: cannot write " << name << "\n";
      return 1;
    }
  }
  return status;
}
