#include "process/blas_library.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <itpp/base/mat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "process/process_limits.h"

namespace ica {

namespace {

// The build as the loaded files name it: Debian puts each OpenBLAS build in a folder of its own.
BlasBuild build_of_loaded_files() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  BlasBuild build = BlasBuild::none;
  while (std::getline(maps, line)) {
    if (line.find("/libblas.so.3") != std::string::npos && build == BlasBuild::none) {
      build = BlasBuild::other;
    }
    if (line.find("/libopenblas") == std::string::npos) continue;
    for (auto [folder, named] : {std::pair{"/openblas-openmp/", BlasBuild::openblas_openmp},
                                 std::pair{"/openblas-pthread/", BlasBuild::openblas_pthread},
                                 std::pair{"/openblas-serial/", BlasBuild::openblas_serial}}) {
      if (line.find(folder) != std::string::npos) build = named;
    }
  }
  return build;
}

// A product the library hands to the BLAS's dgemm.
double blas_product() {
  itpp::mat a(40, 40);
  for (int i = 0; i < a.size(); ++i) a(i) = i % 7;
  const itpp::mat b = a * a;
  return b(0, 0);
}

TEST(BlasBuild, IsTheOneTheLoaderChose) {
  ASSERT_GT(blas_product(), 0.0);
  const BlasBuild loaded = build_of_loaded_files();
  ASSERT_NE(loaded, BlasBuild::none) << "this test links IT++, and so a BLAS";
  EXPECT_EQ(blas_build(), loaded);
  EXPECT_EQ(blas_takes_calls_side_by_side(), loaded != BlasBuild::openblas_serial);
}

// What the budget counts for each caller is what OpenBLAS maps: buffers held at once are mapped
// one by one, and those mapped are found again.
TEST(MapBlasBuffers, MapsOneBufferOfTheCountedSizeForEachCallerBeyondThoseMapped) {
  ASSERT_GT(blas_product(), 0.0);
  const std::uint64_t buffer = blas_buffer_per_caller(blas_build());
  ASSERT_EQ(map_blas_buffers(4), 4);
  const std::uint64_t before = process_sizes().address_space.value_or(0);
  ASSERT_EQ(map_blas_buffers(6), 6);
  const std::uint64_t after = process_sizes().address_space.value_or(0);
  EXPECT_EQ(after - before, 2 * buffer);
  ASSERT_EQ(map_blas_buffers(6), 6);
  EXPECT_EQ(process_sizes().address_space.value_or(0), after) << "mapped already";
}

// Under an address-space limit it maps what fits and returns, where OpenBLAS itself would retry
// forever; in a child process, which an alarm ends should it hang.
TEST(MapBlasBuffers, StopsAtTheProcessLimit) {
  ASSERT_GT(blas_product(), 0.0);
  const std::uint64_t buffer = blas_buffer_per_caller(blas_build());
  if (buffer == 0) GTEST_SKIP() << "this BLAS maps no buffers";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    const std::uint64_t used = process_sizes().address_space.value_or(0);
    const rlimit limit{used + buffer + buffer / 2, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    const int mapped = map_blas_buffers(100);
    const std::uint64_t now = process_sizes().address_space.value_or(0);
    ::_exit(mapped < 100 && now <= limit.rlim_cur ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A threaded BLAS started with several threads (OPENBLAS_NUM_THREADS, or the core count) runs
// one per caller afterwards, on the calling thread and on a worker started later, which OpenMP
// gives the default count again. With a BLAS that has no threads there is nothing to change.
TEST(UseOneBlasThread, LeavesOneThreadPerCaller) {
  using SetCount = void(int);
  using GetCount = int();
  auto* const set_openblas_count =
      reinterpret_cast<SetCount*>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  auto* const openmp_count =
      reinterpret_cast<GetCount*>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  auto* const openblas_parallel =
      reinterpret_cast<GetCount*>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
  if (set_openblas_count != nullptr) {
    set_openblas_count(3);
    // The serial build has only the caller's thread, whatever it is asked for.
    ASSERT_EQ(blas_thread_count(),
              openblas_parallel != nullptr && openblas_parallel() == 0 ? 1 : 3);
  } else {
    EXPECT_EQ(blas_thread_count(), std::nullopt);
  }
  use_one_blas_thread();
  auto expect_one_thread = [&] {
    if (set_openblas_count != nullptr) {
      EXPECT_EQ(blas_thread_count(), 1);
    }
    if (openmp_count != nullptr) {
      EXPECT_EQ(openmp_count(), 1);
    }
  };
  expect_one_thread();
  std::thread worker([&] {
    use_one_blas_thread();
    expect_one_thread();
  });
  worker.join();
}

}  // namespace

}  // namespace ica
