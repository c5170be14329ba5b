// Puts what the programs' option tables make into their manual pages in the folder given (make
// man), or with --check only tells on standard error which page differs from it, so that a test
// can hold the pages to the tables.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "files/text.h"
#include "man/manual_pages.h"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "Usage: make_manual [--check] MAN_FOLDER\n";
    return 2;
  }
  const std::string folder = argv[argc - 1];
  int status = 0;
  // In order: the grid program's page is made from the index program's as written.
  for (const ica::ProgramOptions& program : ica::program_options()) {
    const std::string name = folder + "/" + program.name + ".1";
    const ica::ManualText made = ica::made_page(folder, program.name);
    if (!made.fault.empty()) {
      std::cerr << "make_manual: " << made.fault << "\n";
      return 1;
    }
    if (made.text == ica::read_text_file(name)) continue;
    if (check) {
      std::cerr << "make_manual: " << name << " differs from its option table; run make man\n";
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
