// Large arrays for the parallel passes over meshes. A fresh buffer of tens of
// megabytes costs a page fault at the first touch of each of its pages,
// which adds up to more than the passes themselves: these arrays are left
// uninitialised (a zero fill would touch every page on one thread), so that
// the parallel pass that first writes them takes the faults on all its
// threads, and are advised to be backed by huge pages where the system
// offers them, which makes one fault of each 2 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

namespace volcore {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages when they are first touched (Linux transparent huge
// pages). Only a hint: nothing happens where the system has no such pages,
// and the memory stays owned by whoever allocated it.
void adviseHugePages(void* data, size_t bytes);

// Memory for `bytes` bytes, aligned to huge pages and advised to use them
// when it spans at least one (else to a cache line); throws std::bad_alloc
// when there is none. Free with std::free.
void* allocateHugePageAligned(size_t bytes);

// An array of `size` uninitialised elements of a trivial type in memory of
// allocateHugePageAligned.
template <class T>
class ScratchArray {
  static_assert(std::is_trivial_v<T>, "the elements are left uninitialised");

 public:
  explicit ScratchArray(size_t size) : data_(static_cast<T*>(allocateHugePageAligned(size * sizeof(T)))), size_(size) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::span<T> span() { return {data_.get(), size_}; }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* data) const { std::free(data); }
  };
  std::unique_ptr<T, Free> data_;
  size_t size_;
};

}  // namespace volcore
