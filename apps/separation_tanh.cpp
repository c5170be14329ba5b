// The programs' tanh in place of the C library's (search/hyperbolic_tangent.h). The library's
// separation calls tanh once for every element of every iteration through its procedure linkage
// table, and the dynamic linker binds that call to the first definition it finds: the
// executable's, which the programs export.
#include "search/hyperbolic_tangent.h"

extern "C" double tanh(double x) noexcept {
  return ica::hyperbolic_tangent(x);
}
