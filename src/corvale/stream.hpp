// Byte streams: a buffered sink that the writers emit into, a source that the
// JSON reader pulls from, and their file-descriptor forms over stdin/stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvale {

namespace detail {

// Runs of up to sixteen bytes, which most forms and most runs between escapes
// are, as two overlapping words (or halves, or bytes): no call into the
// library, and neither side is touched past n.
inline void copyShort(char* to, const char* from, std::size_t n) {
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

}  // namespace detail

// Buffered output: the one layer that every writer emits into, whatever the
// destination. A writer's small forms cost no call: put() and write() copy
// into the buffer inline (short runs as overlapping words), and a form of a
// few bytes can be built in place, through room() and commit(). A block at
// least as large as the buffer goes to the destination straight from where it
// lies, after what is buffered. The bytes reach the destination through
// drain() when the buffer fills and on flush().
//
// A failure part way (a write the destination refuses, or a writer that stops
// in the middle of a value) leaves every byte written before it either at the
// destination or still in the sink: nothing is dropped. A caller that wants
// those bytes delivered after a failure calls flush() (StringSink::str()
// does). A destructor never throws, so a sink that sends its bytes somewhere
// flushes what is left in its own destructor, best effort; a caller who must
// know that every byte arrived calls flush() first.
class ByteSink {
 public:
  // The most that room() can promise: the text of any number, or any form
  // of the binary syntax apart from the bytes it carries.
  static constexpr std::size_t kMaxRoom = 64;
  // The buffer's size; a capacity below kMaxRoom is raised to it.
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 17;

  explicit ByteSink(std::size_t capacity = kDefaultCapacity);
  // Cannot flush: the destination is the derived sink's, already gone here.
  virtual ~ByteSink() noexcept = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void put(std::uint8_t b) {
    if (pos_ == end_) spill();
    *pos_++ = static_cast<char>(b);
  }
  void write(const void* data, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - pos_)) {
      detail::copyShort(pos_, static_cast<const char*>(data), n);
      pos_ += n;
      return;
    }
    writeLong(static_cast<const char*>(data), n);
  }
  void write(std::string_view s) { write(s.data(), s.size()); }

  // In place: room(n) makes sure that n bytes (at most kMaxRoom) fit from the
  // returned cursor on; the writer stores up to n bytes there and passes the
  // end of what it stored to commit(). cursor() is where the next byte goes,
  // within room already made.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) spill();
    return pos_;
  }
  char* cursor() const { return pos_; }
  void commit(char* end) { pos_ = end; }
  // The end of the buffer: room before it needs no spill.
  char* limit() const { return end_; }

  // Hands every buffered byte to drain().
  void flush() {
    if (pos_ != begin_) spill();
  }

 protected:
  virtual void drain(const char* data, std::size_t n) = 0;
  // flush() with any failure dropped, for a derived sink's destructor.
  void flushBestEffort() noexcept;

 private:
  void spill();
  void writeLong(const char* data, std::size_t n);

  std::unique_ptr<char[]> buffer_;
  char* begin_;
  char* pos_;
  char* end_;
};

// A writer's own cursor into a sink's buffer, for a run of many small pieces.
// Held in a local of the writer, its position stays in a register, where the
// sink's own (reached through the sink, and so stored and loaded again around
// every byte written, since a byte may alias anything) costs a round trip
// through memory per piece. The same calls as the sink's, and std::string's
// append and push_back for the spellings written for any output.
//
// While a cursor is out nothing else writes to the sink; done() hands the
// position back. Each call that may throw (a spill, a long write) hands it
// back first, so a failure drops nothing. A copy stands at the same position:
// a piece written out of line (outOfLine) goes through a copy, so that the
// writer's local never has its address taken, which would send it back to
// memory.
class SinkCursor {
 public:
  explicit SinkCursor(ByteSink& sink) : sink_(&sink), pos_(sink.cursor()), limit_(sink.limit()) {}

  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - pos_) < n) pos_ = refill(*sink_, pos_, n);
    return pos_;
  }
  char* cursor() const { return pos_; }
  void commit(char* end) { pos_ = end; }

  void put(std::uint8_t b) {
    if (pos_ == limit_) pos_ = refill(*sink_, pos_, 1);
    *pos_++ = static_cast<char>(b);
  }
  void write(const void* data, std::size_t n) {
    if (n <= static_cast<std::size_t>(limit_ - pos_)) {
      detail::copyShort(pos_, static_cast<const char*>(data), n);
      pos_ += n;
      return;
    }
    pos_ = writeLong(*sink_, pos_, static_cast<const char*>(data), n);
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  void append(const char* data, std::size_t n) { write(data, n); }
  void push_back(char c) { put(static_cast<std::uint8_t>(c)); }

  // write(cursor) run out of line on a copy of this cursor, carrying on
  // where it left off: for long or rare pieces, whose code would only crowd
  // the writer's loop.
  template <class F>
  void outOfLine(F&& write) {
    pos_ = runOutOfLine(sink_, pos_, limit_, write);
  }

  // The position handed back to the sink, which may then be written to
  // directly; a cursor made afterwards takes up from there.
  void done() const { sink_->commit(pos_); }
  ByteSink& sink() const { return *sink_; }

 private:
  [[gnu::noinline]] static char* refill(ByteSink& sink, char* pos, std::size_t n) {
    sink.commit(pos);
    return sink.room(n);
  }
  [[gnu::noinline]] static char* writeLong(ByteSink& sink, char* pos, const char* data, std::size_t n) {
    sink.commit(pos);
    sink.write(data, n);
    return sink.cursor();
  }
  // The copy is made on the far side of the call, from the three words in
  // registers: a cursor passed by value goes through the stack, and its
  // wide reload there waits on the narrower stores just made (about a sixth
  // of the text walk's time on short symbols).
  template <class F>
  [[gnu::noinline]] static char* runOutOfLine(ByteSink* sink, char* pos, char* limit, F& write) {
    SinkCursor copy(sink, pos, limit);
    write(copy);
    return copy.pos_;
  }
  SinkCursor(ByteSink* sink, char* pos, char* limit) : sink_(sink), pos_(pos), limit_(limit) {}

  ByteSink* sink_;
  char* pos_;
  char* limit_;
};

// Collects the output in memory: in a string of its own, or appended to the
// caller's. Its destructor flushes, so the caller's string holds everything
// written once the sink is gone, a failure part way included.
class StringSink : public ByteSink {
 public:
  // Small: tests and fuzzers make one for every value they write.
  static constexpr std::size_t kCapacity = 4096;

  StringSink() : ByteSink(kCapacity), out_(&own_) {}
  explicit StringSink(std::string& out) : ByteSink(kCapacity), out_(&out) {}
  ~StringSink() noexcept override {
    if (out_ != &own_) flushBestEffort();
  }
  // Everything written so far (after what the string held before).
  const std::string& str() {
    flush();
    return *out_;
  }

 protected:
  void drain(const char* data, std::size_t n) override { out_->append(data, n); }

 private:
  std::string own_;
  std::string* out_;
};

// Writes to a file descriptor; a write the system does not complete raises
// CorvaleError(failureMessage). Bytes still buffered when it is destroyed are
// written then, and a failure there is dropped.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, std::string failureMessage, std::size_t capacity = kDefaultCapacity)
      : ByteSink(capacity), fd_(fd), message_(std::move(failureMessage)) {}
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
// needs room for itself twice. A regular file is mapped instead of read.
// Freed with the object.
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
  char* base_ = nullptr;  // the mapping, which starts up to a page before the bytes
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // of the mapping
  bool mapped_ = false;       // a file's pages rather than anonymous memory
};

// What readAll reads, in an InputBlock; read errors as FdSource, memory that
// cannot be had as std::bad_alloc. A regular file is mapped from the
// descriptor's offset to its end (the offset is then left at the end, as
// reading leaves it); a file cut short while it is mapped raises SIGBUS where
// its lost pages are read.
InputBlock readAllInPlace(int fd);

// The message of a failed system call: "errno: N `text`".
std::string errnoMessage(int err);

}  // namespace corvale
