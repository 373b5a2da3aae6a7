// The binary syntax: its reader and its writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/stream.hpp"
#include "corvale/value.hpp"

namespace corvale {

// A forward-only byte input for the reader: either a cursor over bytes held
// in memory, or a buffer refilled from a ByteSource. Single-byte operations
// are inline and make no virtual call; a refill happens only when the buffer
// is used up.
class BinaryInput {
 public:
  // Reads `bytes`, which must outlive the input.
  explicit BinaryInput(std::string_view bytes) noexcept;
  // Pulls from `source` as needed; bytes pulled but not yet taken stay in
  // this input's buffer, so successive values can be read from it.
  explicit BinaryInput(ByteSource& source, std::size_t bufferSize = 1 << 16);
  BinaryInput(const BinaryInput&) = delete;
  BinaryInput& operator=(const BinaryInput&) = delete;

  // The next byte, taken. Raises "cannot read from stream" at the end.
  std::uint8_t take() {
    if (p_ == end_ && !refill()) endOfInput();
    return *p_++;
  }
  // The next byte, left in place. Raises "cannot read from stream" at the end.
  std::uint8_t peek() {
    if (p_ == end_ && !refill()) endOfInput();
    return *p_;
  }
  // Takes the next byte into b, or returns false at the end of the input.
  bool tryTake(std::uint8_t& b) {
    if (p_ == end_ && !refill()) return false;
    b = *p_++;
    return true;
  }
  // Appends up to n bytes to out: fewer, without failing, when the input
  // ends first. Memory grows with the bytes actually taken, not with n.
  void takeBlock(std::string& out, std::uint64_t n);
  // Exactly n bytes into dst; raises "cannot read from stream" when fewer
  // remain.
  void takeExact(unsigned char* dst, std::size_t n);

  // The number of bytes taken so far.
  std::uint64_t position() const { return consumedBefore_ + static_cast<std::uint64_t>(p_ - start_); }

 private:
  bool refill();
  [[noreturn]] static void endOfInput();

  const unsigned char* start_;
  const unsigned char* p_;
  const unsigned char* end_;
  ByteSource* source_ = nullptr;
  std::vector<char> buffer_;
  std::uint64_t consumedBefore_ = 0;
};

// One value from the start of the bytes; whatever follows it is ignored.
// Malformed input raises "invalid Corvale stream", input that ends where a
// byte is due "cannot read from stream".
Corvale decodeCorvale(std::string_view bytes);
Corvale decodeCorvale(const std::vector<std::uint8_t>& bytes);

// One value from the current position of the input, which is left just after
// it. Same failures as above.
Corvale decodeCorvale(BinaryInput& in);

// The varint at the current position: at most 11 groups, each placed at its
// shift taken modulo 64 (so values beyond 63 bits wrap); an input that ends
// inside it ends it there, as if the missing byte were 0x00.
std::int64_t readVarint(BinaryInput& in);

// Raises "invalid Corvale stream" unless the condition holds.
void assertStream(bool condition);

// The encoding of the value, emitted as the value is walked; a failure part
// way leaves the bytes written so far in the sink. A negative big integer or a
// record without a label fails an assertion.
void write(ByteSink& out, const Corvale& value);

// n (never negative) as an unsigned base-128 varint, least significant group
// first.
void writeVarint(ByteSink& out, std::int64_t n);

// The m low-order bytes of v, most significant first; bytes beyond the eighth
// repeat the sign.
void write(ByteSink& out, std::uint8_t m, std::int64_t v);

}  // namespace corvale
