// Output held in memory until a whole document has been accepted, for the
// direct writers that put members in order where they were written.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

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

// Output held in one anonymous mapping that grows by remapping (its pages
// move, its bytes are not copied): contiguous, so that an object's members
// can be put in key order where they were written. The in-place calls of a
// ByteSink, for the binary forms.
class HeldOutput {
 public:
  HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  ~HeldOutput() {
    if (begin_) ::munmap(begin_, static_cast<std::size_t>(end_ - begin_));
  }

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

  std::size_t size() const { return static_cast<std::size_t>(pos_ - begin_); }
  char* at(std::size_t offset) const { return begin_ + offset; }
  void truncate(std::size_t size) { pos_ = begin_ + size; }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = size();
    const std::size_t old = static_cast<std::size_t>(end_ - begin_);
    std::size_t capacity = old ? old : kFirstCapacity;
    while (capacity - used < n) capacity *= 2;
    void* p = old ? ::mremap(begin_, old, capacity, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Large pages where the system lends them: a large output is faulted in
    // a few hundred times instead of tens of thousands. Advice only.
    ::madvise(p, capacity, MADV_HUGEPAGE);
    begin_ = static_cast<char*>(p);
    pos_ = begin_ + used;
    end_ = begin_ + capacity;
  }

  static constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;

  char* begin_ = nullptr;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace corvale
