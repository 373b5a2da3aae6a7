// Output held in memory until a whole document has been accepted, for the
// direct writers that put members in order where they were written, and the
// growing mappings it and their member lists are held in.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace corvale {

// Most strings and members are short: copied as two overlapping words or
// halves of a vector, without a call; neither side is touched past n.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  } else if (n <= 32) {
    char a[16], b[16];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + n - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + n - 16, b, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

// Memory in one anonymous mapping that grows by remapping: its pages move,
// its bytes are not copied, and none is touched before it is used. Large
// pages where the system lends them: a large block is faulted in a few
// hundred times instead of tens of thousands.
class GrowingMapping {
 public:
  GrowingMapping() = default;
  GrowingMapping(const GrowingMapping&) = delete;
  GrowingMapping& operator=(const GrowingMapping&) = delete;
  ~GrowingMapping() {
    if (data_) ::munmap(data_, capacity_);
  }

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  // At least `needed` bytes, those held so far kept.
  [[gnu::noinline]] void grow(std::size_t needed) {
    std::size_t capacity = capacity_ ? capacity_ : kFirstCapacity;
    while (capacity < needed) capacity *= 2;
    if (capacity == capacity_) return;
    void* p = capacity_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, capacity, MADV_HUGEPAGE);  // advice only
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
  }

 private:
  static constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// A growing array of plain records in a GrowingMapping: a list as long as an
// object's members is neither copied nor faulted in twice as it grows.
template <class T>
class HeldArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  T* data() const { return reinterpret_cast<T*>(map_.data()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() const { return data(); }
  T* end() const { return data() + size_; }

  T& emplace_back() {
    if ((size_ + 1) * sizeof(T) > map_.capacity()) map_.grow((size_ + 1) * sizeof(T));
    return *::new (data() + size_++) T{};
  }
  void push_back(const T& item) { emplace_back() = item; }
  // Shorter only: what lies past the new end is dropped.
  void truncate(std::size_t n) { size_ = n; }

 private:
  GrowingMapping map_;
  std::size_t size_ = 0;
};

// Output held in a GrowingMapping: contiguous, so that an object's members
// can be put in key order where they were written. The in-place calls of a
// ByteSink, for the binary forms.
class HeldOutput {
 public:
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) grow(n);
    return pos_;
  }
  char* cursor() const { return pos_; }
  void commit(char* end) { pos_ = end; }
  void put(std::uint8_t b) {
    if (pos_ == end_) grow(1);
    *pos_++ = static_cast<char>(b);
  }
  void write(const void* data, std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) grow(n);
    copyBytes(pos_, static_cast<const char*>(data), n);
    pos_ += n;
  }

  std::size_t size() const { return static_cast<std::size_t>(pos_ - map_.data()); }
  char* at(std::size_t offset) const { return map_.data() + offset; }

  // Room for n bytes in all, taken at once: a writer that knows about how
  // much it will write gets one mapping of that size, in large pages from
  // its first byte where the system lends them, instead of growing through
  // small ones (each page of those a fault of its own).
  void reserve(std::size_t n) {
    if (n > map_.capacity()) grow(n - size());
  }
  void truncate(std::size_t size) { pos_ = map_.data() + size; }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = size();
    map_.grow(used + n);
    pos_ = map_.data() + used;
    end_ = map_.data() + map_.capacity();
  }

  GrowingMapping map_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace corvale
