#pragma once

#include <cstddef>
#include <new>

/// Gives a std::vector its elements from a 64-byte boundary, wherever the
/// vector is made or copied, so that what is laid out from its start sits at
/// the same offset from the cache lines in every copy.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t Alignment{64};

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Alignment)); }
  void deallocate(T* memory, std::size_t) noexcept { ::operator delete(memory, Alignment); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};
