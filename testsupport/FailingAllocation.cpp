/*
 * Replaces every global operator new and delete with malloc, aligned_alloc and free, and lets a
 * FailingAllocation make one chosen allocation of its thread fail. The constructor arms a
 * thread-local counter; each allocation form first asks failsNow, which counts the call and picks
 * out the nth; the nothrow forms turn the resulting std::bad_alloc into null through orNull. The
 * destructor disarms it, so later allocations are neither counted nor failed.
 */
#include "testsupport/FailingAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// armed switches counting on; count holds the allocations since arming; nth is the one that fails,
// and 0 matches none, because count is at least 1 when compared.
struct Arming {
  bool armed;
  uint64_t count;
  uint64_t nth;
};

// Constant-initialised, so reaching it allocates nothing, also before main.
thread_local Arming arming{false, 0, 0};

// Equality rather than >= makes only the nth fail: with nth 3 the calls count 1, 2, 3, only the
// third returns true, and the fourth onward succeed.
bool failsNow() {
  if (!arming.armed) return false;
  ++arming.count;
  return arming.count == arming.nth;
}

void* allocate(std::size_t size) {
  if (failsNow()) throw std::bad_alloc();
  // A zero-size new must still return a unique non-null block, so it asks malloc for one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (failsNow()) throw std::bad_alloc();
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc takes a size that is a multiple of the alignment.
  const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
  void* block = std::aligned_alloc(align, rounded);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

template <class Allocate>
void* orNull(Allocate allocateBlock) noexcept {
  try {
    return allocateBlock();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace testsupport {

FailingAllocation::FailingAllocation(uint64_t nth) { arming = Arming{true, 0, nth}; }

FailingAllocation::~FailingAllocation() { arming.armed = false; }

uint64_t FailingAllocation::count() const { return arming.count; }

// Uses >= so that failed() stays true after later allocations raise count past nth.
bool FailingAllocation::failed() const { return arming.nth != 0 && arming.count >= arming.nth; }

}  // namespace testsupport

// The replaceable global allocation functions, every form, so that each delete meets a block of
// its own allocator.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return orNull([size] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return orNull([size] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return orNull([size, alignment] { return allocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return orNull([size, alignment] { return allocateAligned(size, alignment); });
}

// Every block comes from malloc or aligned_alloc, and free releases both, so the size and
// alignment arguments of the other forms are ignored.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
