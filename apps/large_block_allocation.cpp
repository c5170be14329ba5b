// The batch programs' operator new and delete: large requests, the library's input-sized
// matrices among them, go to the store of large blocks, which keeps them for the next iteration
// on any thread (batch/large_blocks.h); the rest, and all of it when the store does not serve,
// go to malloc as the standard library's own operators do. The library allocates through these
// too, as the program's definitions take the place of the standard library's.
#include <cstdlib>
#include <new>

#include "batch/large_blocks.h"

namespace {

void* allocate(std::size_t size) {
  if (void* const block = ica::take_large_block(size)) return block;
  for (;;) {
    if (void* const block = std::malloc(size == 0 ? 1 : size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void deallocate(void* block) noexcept {
  if (!ica::return_large_block(block)) std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  return allocate(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return allocate(size, tag);
}
void operator delete(void* block) noexcept {
  deallocate(block);
}
void operator delete[](void* block) noexcept {
  deallocate(block);
}
void operator delete(void* block, std::size_t) noexcept {
  deallocate(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  deallocate(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  deallocate(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  deallocate(block);
}
