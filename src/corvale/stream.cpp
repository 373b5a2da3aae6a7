#include "corvale/stream.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <sys/stat.h>

#include "corvale/internal/failure.hpp"

namespace corvale {

namespace {

// How far ahead of its reads a growing input block is faulted in.
constexpr std::size_t kPopulateAhead = std::size_t{1} << 20;

// A descriptor left non-blocking by whoever shares it (a parent process, the
// other end of a pipeline) reports EAGAIN when it is merely not ready: wait
// for it instead of failing. True when the call should be retried.
bool waitedUntilReady(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

ByteSink::ByteSink(std::size_t capacity)
    : buffer_(new char[capacity < kMaxRoom ? kMaxRoom : capacity]),
      begin_(buffer_.get()),
      pos_(begin_),
      end_(begin_ + (capacity < kMaxRoom ? kMaxRoom : capacity)) {}

void ByteSink::spill() {
  // Emptied before the drain: a drain that fails does not leave its bytes to
  // be handed over a second time.
  const std::size_t n = static_cast<std::size_t>(pos_ - begin_);
  pos_ = begin_;
  drain(begin_, n);
}

void ByteSink::writeLong(const char* data, std::size_t n) {
  flush();
  if (n >= static_cast<std::size_t>(end_ - begin_)) {
    drain(data, n);  // large blocks go straight through
  } else {
    std::memcpy(pos_, data, n);
    pos_ += n;
  }
}

void ByteSink::flushBestEffort() noexcept {
  try {
    flush();
  } catch (...) {
  }
}

void FdSink::drain(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0 && (errno == EINTR || waitedUntilReady(fd_, POLLOUT))) continue;
    if (w <= 0) fail(message_);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::string errnoMessage(int err) {
  return "errno: " + std::to_string(err) + " `" + std::strerror(err) + "`";
}

std::size_t FdSource::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR && !waitedUntilReady(fd_, POLLIN)) fail(errnoMessage(errno));
  }
}

void FdSource::close() {}  // stdin stays open for the process; nothing to release

std::size_t StringSource::read(char* buf, std::size_t n) {
  std::size_t k = std::min({n, chunk_, data_.size()});
  std::memcpy(buf, data_.data(), k);
  data_.remove_prefix(k);
  return k;
}

std::string readAll(int fd) {
  constexpr std::size_t kChunk = 1 << 20;
  // `out` is the buffer and `used` the part of it read so far. Each byte of
  // the buffer is zeroed once, when the buffer is extended, and never again:
  // a pipe hands over 64 KiB a read, far less than a chunk.
  std::string out;
  std::size_t used = 0;
  struct stat st;
  // A regular file fits in one buffer; its last byte is for the read that
  // sees the end.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    // A chunk more at a time: the string's own capacity still grows
    // geometrically, and no more than a chunk is zeroed ahead of need.
    if (used == out.size()) out.resize(used + kChunk);
    ssize_t r = ::read(fd, out.data() + used, out.size() - used);
    if (r < 0) {
      if (errno == EINTR || waitedUntilReady(fd, POLLIN)) continue;
      fail(errnoMessage(errno));
    }
    if (r == 0) {
      out.resize(used);
      return out;
    }
    used += static_cast<std::size_t>(r);
  }
}

InputBlock::InputBlock(InputBlock&& other) noexcept
    : base_(other.base_), data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
  other.base_ = other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.mapped_ = false;
}

InputBlock& InputBlock::operator=(InputBlock&& other) noexcept {
  if (this != &other) {
    InputBlock taken(std::move(other));
    std::swap(base_, taken.base_);
    std::swap(data_, taken.data_);
    std::swap(size_, taken.size_);
    std::swap(capacity_, taken.capacity_);
    std::swap(mapped_, taken.mapped_);
  }
  return *this;
}

InputBlock::~InputBlock() {
  if (data_) ::munmap(base_, capacity_);
}

void InputBlock::release(std::size_t offset) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages of the mapping, all of them before the offset.
  const std::size_t lead = static_cast<std::size_t>(data_ - base_);
  const std::size_t whole = (lead + (offset < size_ ? offset : size_)) / page * page;
  if (whole == 0) return;
  // Advice only, so nothing is reported if it is refused. A file's pages
  // would come back from the file if they were dropped; fresh anonymous
  // pages in their place read as zeros and cost nothing until touched.
  if (mapped_) {
    ::mmap(base_, whole, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  } else {
    ::madvise(base_, whole, MADV_DONTNEED);
  }
}

namespace {

// A regular file from the descriptor's offset to its end, mapped instead of
// read: its pages are the page cache's own, so there is nothing to allocate,
// zero or copy (for a cached file of 88 MB, about 15 ms of system time instead
// of 75). The offset is left at the end, where reading would leave it.
// False, with nothing changed, where mapping does not serve: the file is
// empty by its size (as /proc files are), the descriptor is not readable (the
// read then reports why), or the file grew after its size was taken (the
// reading takes it to its new end).
bool mapFile(int fd, const struct stat& st, char*& base, std::size_t& length, std::size_t& lead) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= st.st_size) return false;
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const off_t from = at / page * page;
  const auto len = static_cast<std::size_t>(st.st_size - from);
  void* p = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, from);
  if (p == MAP_FAILED) return false;
  char probe;
  if (::pread(fd, &probe, 1, st.st_size) != 0 || ::lseek(fd, st.st_size, SEEK_SET) < 0) {
    ::munmap(p, len);
    return false;
  }
  base = static_cast<char*>(p);
  length = len;
  lead = static_cast<std::size_t>(at - from);
  return true;
}

}  // namespace

InputBlock readAllInPlace(int fd) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto roundUp = [page](std::size_t n) { return (n + page - 1) / page * page; };
  InputBlock block;
  // Anything but a mappable file starts at a megabyte and doubles. Untouched
  // pages of the mapping cost nothing.
  std::size_t capacity = std::size_t(1) << 20;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    std::size_t length, lead;
    if (mapFile(fd, st, block.base_, length, lead)) {
      block.data_ = block.base_ + lead;
      block.size_ = length - lead;
      block.capacity_ = length;
      block.mapped_ = true;
      return block;
    }
    // One block, with room for the read that sees the end; every page will
    // be read into, so they are faulted in at once.
    capacity = roundUp(static_cast<std::size_t>(st.st_size) + 1);
    flags |= MAP_POPULATE;
  }
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  block.base_ = block.data_ = static_cast<char*>(p);
  block.capacity_ = capacity;
  // Pages read into from a pipe are faulted in a megabyte at a time, ahead
  // of the reads, where a fault for each would cost several times as much
  // (the writer waits meanwhile). Advice only; a file's block is populated
  // whole already.
#ifdef MADV_POPULATE_WRITE
  bool ahead = !(flags & MAP_POPULATE);
  std::size_t populated = 0;
#endif
  for (;;) {
    if (block.size_ == block.capacity_) {
      void* q = ::mremap(block.data_, block.capacity_, 2 * block.capacity_, MREMAP_MAYMOVE);
      if (q == MAP_FAILED) throw std::bad_alloc();
      block.base_ = block.data_ = static_cast<char*>(q);
      block.capacity_ *= 2;
    }
#ifdef MADV_POPULATE_WRITE
    if (ahead && block.size_ >= populated && block.size_ >= kPopulateAhead) {
      const std::size_t n = std::min(kPopulateAhead, block.capacity_ - block.size_) / page * page;
      populated = block.size_ / page * page;
      if (n > 0) {
        // A system without the advice refuses it every time: asked once.
        if (::madvise(block.data_ + populated, n, MADV_POPULATE_WRITE) == 0) {
          populated += n;
        } else {
          ahead = false;
        }
      }
    }
#endif
    ssize_t r = ::read(fd, block.data_ + block.size_, block.capacity_ - block.size_);
    if (r < 0) {
      if (errno == EINTR || waitedUntilReady(fd, POLLIN)) continue;
      fail(errnoMessage(errno));
    }
    if (r == 0) return block;
    block.size_ += static_cast<std::size_t>(r);
  }
}

}  // namespace corvale
