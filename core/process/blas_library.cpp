#include "process/blas_library.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/process_limits.h"

namespace ica {

namespace {

constexpr const char* kBlasSoname = "libblas.so.3";
constexpr std::uint64_t kOpenBlasBuffer = std::uint64_t{32} << 22;

// Looked up at run time: the BLAS is whatever libblas.so.3 resolves to, and the OpenMP runtime is
// there only when a library brought it. Both are dependencies of IT++, in the global scope.
template <typename Function>
Function* loaded_function(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

int find_blas(struct dl_phdr_info* info, std::size_t, void* data) {
  const char* const name = info->dlpi_name;
  if (name == nullptr) return 0;
  const char* const slash = std::strrchr(name, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : name, kBlasSoname) != 0) return 0;
  *static_cast<const char**>(data) = name;
  return 1;
}

// The name under which libblas.so.3 was loaded, the same for every BLAS that Debian's
// alternatives can choose; nullptr when none was.
const char* loaded_blas_name() {
  const char* loaded = nullptr;
  dl_iterate_phdr(find_blas, &loaded);
  return loaded;
}

}  // namespace

BlasBuild blas_build() {
  // A constant of the build, so it may be asked before the library has started.
  using GetParallel = int();
  GetParallel* const openblas_parallel = loaded_function<GetParallel>("openblas_get_parallel");
  if (openblas_parallel == nullptr) {
    return loaded_blas_name() == nullptr ? BlasBuild::none : BlasBuild::other;
  }
  switch (openblas_parallel()) {
    case 0:
      return BlasBuild::openblas_serial;
    case 2:
      return BlasBuild::openblas_openmp;
    default:
      return BlasBuild::openblas_pthread;
  }
}

std::string blas_in_use() {
  const char* const loaded = loaded_blas_name();
  if (loaded == nullptr) return "";
  char resolved[PATH_MAX];
  const std::string file = realpath(loaded, resolved) != nullptr ? resolved : loaded;
  using GetConfig = char*();
  GetConfig* const openblas_config = loaded_function<GetConfig>("openblas_get_config");
  if (openblas_config == nullptr) return file;
  const char* const config = openblas_config();
  if (config == nullptr || *config == '\0') return file;
  std::string description = config;
  while (!description.empty() && description.back() == ' ') description.pop_back();
  return description + " (" + file + ")";
}

std::uint64_t blas_buffer_per_caller(BlasBuild build) {
  switch (build) {
    case BlasBuild::openblas_serial:
    case BlasBuild::openblas_pthread:
    case BlasBuild::openblas_openmp:
      return kOpenBlasBuffer;
    case BlasBuild::none:
    case BlasBuild::other:
      break;
  }
  return 0;
}

std::uint64_t blas_buffers_at_load(BlasBuild build) {
  return build == BlasBuild::openblas_openmp ? kOpenBlasBuffer : 0;
}

int map_blas_buffers(int callers) {
  const std::uint64_t buffer = blas_buffer_per_caller(blas_build());
  // OpenBLAS's own table of buffers, which every call takes its buffer from and gives it back to;
  // every build of 0.3.21 exports it. A buffer taken while others are held is mapped anew.
  using Allocate = void*(int);
  using Free = void(void*);
  Allocate* const allocate = loaded_function<Allocate>("blas_memory_alloc");
  Free* const free = loaded_function<Free>("blas_memory_free");
  if (buffer == 0 || allocate == nullptr || free == nullptr) return callers;
  // Beside the buffer itself, the page OpenBLAS may map with it.
  constexpr std::uint64_t kSlack = std::uint64_t{4} << 20;
  // Buffers held at once: each taken buffer is one more the next take must find or map.
  std::vector<void*> taken;
  while (static_cast<int>(taken.size()) < callers) {
    const std::optional<std::uint64_t> room = room_under_process_limits();
    if (room && *room < buffer + kSlack) break;
    taken.push_back(allocate(0));
  }
  for (void* const held : taken) free(held);
  return static_cast<int>(taken.size());
}

void use_one_blas_thread() {
  using SetCount = void(int);
  using GetCount = int();
  // Only the first call sets the process's count: the workers' calls then only read it.
  GetCount* const openblas_count = loaded_function<GetCount>("openblas_get_num_threads");
  SetCount* const set_openblas_count = loaded_function<SetCount>("openblas_set_num_threads");
  if (openblas_count != nullptr && set_openblas_count != nullptr && openblas_count() != 1) {
    set_openblas_count(1);
  }
  if (SetCount* const set_openmp_count = loaded_function<SetCount>("omp_set_num_threads")) {
    set_openmp_count(1);
  }
}

std::optional<int> blas_thread_count() {
  using GetCount = int();
  GetCount* const openblas_count = loaded_function<GetCount>("openblas_get_num_threads");
  if (openblas_count == nullptr) return std::nullopt;
  return openblas_count();
}

bool blas_takes_calls_side_by_side() {
  return blas_build() != BlasBuild::openblas_serial;
}

}  // namespace ica
