// The BLAS the process runs with, as the dynamic loader resolved it at run time.
#pragma once

#include <string>

namespace ica {

// The real file that libblas.so.3 resolves to (through Debian's alternatives), and OpenBLAS's own
// description of its build when it is OpenBLAS: "OpenBLAS 0.3.21 ... (FILE)" or "FILE". Empty when
// the process has loaded no libblas.so.3, as a program that does not link IT++.
std::string blas_in_use();

}  // namespace ica
