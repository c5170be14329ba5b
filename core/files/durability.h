// When what a program wrote survives a power loss. A write or a rename is in the system's memory
// when the call returns, safe from the end of the program (even by SIGKILL) but not from the end
// of the machine; these calls wait until it is on the disk.
#pragma once

#include <string>

#include "files/fault.h"

namespace ica {

// The data of the open file `descriptor`, named `name` in the fault, on the disk.
Status sync_file(int descriptor, const std::string& name);

// The entries of the directory that holds `file_name` (what was created, renamed or removed in
// it) on the disk. A file system that cannot sync a directory keeps them as well as it can.
Status sync_directory_of(const std::string& file_name);

// Everything written to the file system that holds the directory of `file_name`, by this program
// and by any other, on the disk: one wait for all the files of many inputs.
Status sync_file_system_of(const std::string& file_name);

}  // namespace ica
