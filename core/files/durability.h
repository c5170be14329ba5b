// When what a program wrote survives a power loss. A write or a rename is in the system's memory
// when the call returns, safe from the end of the program (even by SIGKILL) but not from the end
// of the machine; these calls wait until it is on the disk.
#pragma once

#include <string>

#include "files/fault.h"

namespace ica {

// The data of the open file `descriptor`, named `name` in the fault, on the disk.
Status sync_file(int descriptor, const std::string& name);

// Whether start_writeback() starts anything: on for a batch of several workers. Starting a small
// file's writing costs its writer tens of microseconds on a disk's file system (ext4 allocates its
// blocks then), which the other workers' work hides; and the one sync at the end, which all wait
// for, then finds most files written already. A single worker would only wait the longer.
void set_early_writeback(bool on);

// Starts writing the data of the open file `descriptor` to the disk, when early writeback is on,
// and returns without waiting for it.
void start_writeback(int descriptor);

// The entries of the directory that holds `file_name` (what was created, renamed or removed in
// it) on the disk. A file system that cannot sync a directory keeps them as well as it can.
Status sync_directory_of(const std::string& file_name);

// Everything written to the file system that holds the directory of `file_name`, by this program
// and by any other, on the disk: one wait for all the files of many inputs.
Status sync_file_system_of(const std::string& file_name);

}  // namespace ica
