// One block of memory that a whole encoding is built in before any of it is
// let out, with the in-place calls of the byte sink (room, cursor, commit,
// put, write) so that the binary forms are written into it by the same code
// as into a sink. Unlike a sink it keeps everything, can be read back, cut
// back and rearranged, and grows in place: the pages move, the bytes are not
// copied, and no byte is cleared before it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvale/stream.hpp"

namespace corvale {

class OutputBlock {
 public:
  static constexpr std::size_t kMaxRoom = ByteSink::kMaxRoom;

  // Address space for about `expected` bytes is taken at once; untouched
  // pages cost nothing. Memory that cannot be had raises std::bad_alloc.
  explicit OutputBlock(std::size_t expected);
  ~OutputBlock();
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) [[unlikely]]
      grow(n);
    return pos_;
  }
  char* cursor() const { return pos_; }
  void commit(char* end) { pos_ = end; }
  void put(std::uint8_t b) {
    room(1);
    *pos_++ = static_cast<char>(b);
  }
  void write(const void* data, std::size_t n) {
    room(n);
    copy(pos_, static_cast<const char*>(data), n);
    pos_ += n;
  }

  // n bytes from `from` to `to`, neither read nor written beyond. Most
  // strings, keys and members are short: two overlapping words, no call.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }

  // Pointers into the block hold only until it next grows; offsets hold.
  char* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(pos_ - begin_); }
  // Drops the bytes from `size` on.
  void truncate(std::size_t size) { pos_ = begin_ + size; }
  // Room for n bytes after the end, to stage bytes in before they are moved
  // back below the end; what is there is not part of the block.
  char* spare(std::size_t n) { return room(n); }

 private:
  void grow(std::size_t n);

  char* begin_ = nullptr;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace corvale
