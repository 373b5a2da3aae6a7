// Byte streams: a buffered sink that the writers emit into, a source that the
// JSON reader pulls from, and their file-descriptor forms over stdin/stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale {

// Buffered output. put() and write() are cheap; the bytes reach their
// destination through drain(), which raises on failure. Only flush() (and
// the writes that spill) report: a destructor never throws, so a sink that
// sends its bytes somewhere flushes what is left in its own destructor, best
// effort, and a caller who must know that every byte arrived calls flush()
// first.
class ByteSink {
 public:
  explicit ByteSink(std::size_t capacity = 1 << 16);
  // Cannot flush: the destination is the derived sink's, already gone here.
  virtual ~ByteSink() noexcept = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void put(std::uint8_t b) {
    if (pos_ == buf_.size()) spill();
    buf_[pos_++] = static_cast<char>(b);
  }
  void write(const void* data, std::size_t n);
  void write(std::string_view s) { write(s.data(), s.size()); }
  // Hands every buffered byte to drain().
  void flush();

 protected:
  virtual void drain(const char* data, std::size_t n) = 0;
  // flush() with any failure dropped, for a derived sink's destructor.
  void flushBestEffort() noexcept;

 private:
  void spill();
  std::vector<char> buf_;
  std::size_t pos_ = 0;
};

// Collects the output in memory (tests, fuzzers, benchmarks).
class StringSink : public ByteSink {
 public:
  StringSink() : ByteSink(4096) {}
  // Everything written so far.
  const std::string& str() {
    flush();
    return out_;
  }

 protected:
  void drain(const char* data, std::size_t n) override { out_.append(data, n); }

 private:
  std::string out_;
};

// Writes to a file descriptor; a write the system does not complete raises
// CorvaleError(failureMessage). Bytes still buffered when it is destroyed are
// written then, and a failure there is dropped.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, std::string failureMessage) : fd_(fd), message_(std::move(failureMessage)) {}
  ~FdSink() noexcept override { flushBestEffort(); }

 protected:
  void drain(const char* data, std::size_t n) override;

 private:
  int fd_;
  std::string message_;
};

// Incremental input: read() returns up to n bytes, 0 at the end of input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buf, std::size_t n) = 0;
  virtual void close() {}
};

// Reads a file descriptor; a read error raises CorvaleError("errno: N `text`").
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::size_t read(char* buf, std::size_t n) override;
  void close() override;

 private:
  int fd_;
};

// Serves a string (tests, fuzzers), optionally in pieces of at most `chunk`
// bytes so that buffer refills can be exercised.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view data, std::size_t chunk = SIZE_MAX)
      : data_(data), chunk_(chunk) {}
  std::size_t read(char* buf, std::size_t n) override;

 private:
  std::string_view data_;
  std::size_t chunk_;
};

// All of a file descriptor's input up to its end; read errors as FdSource.
std::string readAll(int fd);

// A block of input held in memory of its own, which grows in place while it
// is read: the pages move, the bytes are not copied, so a large input never
// needs room for itself twice. Freed with the object.
class InputBlock {
 public:
  InputBlock() = default;
  InputBlock(InputBlock&& other) noexcept;
  InputBlock& operator=(InputBlock&& other) noexcept;
  ~InputBlock();

  std::string_view bytes() const { return {data_, size_}; }
  // Gives the whole pages before `offset` back to the system, for a reader
  // that has moved past them: the bytes there read as zeros afterwards.
  void release(std::size_t offset);

 private:
  friend InputBlock readAllInPlace(int fd);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What readAll reads, in an InputBlock; read errors as FdSource, memory that
// cannot be had as std::bad_alloc.
InputBlock readAllInPlace(int fd);

// The message of a failed system call: "errno: N `text`".
std::string errnoMessage(int err);

}  // namespace corvale
