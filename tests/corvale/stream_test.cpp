// Byte streams: the buffered sink keeps bytes in order across spills and
// direct blocks, and the descriptor forms report system errors with their
// fixed messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/stream.hpp"

namespace corvale {
namespace {

// Remembers every block handed to drain(), so both the bytes and the way they
// were handed over can be checked; refuses the first `refusals` drains.
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(std::size_t capacity, int refusals = 0) : ByteSink(capacity), refusals_(refusals) {}
  std::vector<std::string> drains;
  std::vector<const char*> from;  // where each block was handed over from

 protected:
  void drain(const char* data, std::size_t n) override {
    if (refusals_ > 0) {
      --refusals_;
      throw CorvaleError("refused");
    }
    drains.emplace_back(data, n);
    from.push_back(data);
  }

 private:
  int refusals_;
};

// Bytes that differ from their neighbours, so that a piece out of place or
// doubled shows.
std::string pattern(std::size_t n, std::size_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((from + i) * 131 + (from + i) / 251);
  return s;
}

// How a piece goes into the sink: one put() per byte, one write(), or in
// place, through room() and commit(), kMaxRoom bytes at most at a time.
enum class Way { put, write, inPlace };

void give(ByteSink& sink, Way way, std::string_view piece) {
  switch (way) {
    case Way::put:
      for (char c : piece) sink.put(static_cast<std::uint8_t>(c));
      break;
    case Way::write:
      sink.write(piece);
      break;
    case Way::inPlace:
      while (!piece.empty()) {
        const std::size_t n = std::min(piece.size(), ByteSink::kMaxRoom);
        char* at = sink.room(n);
        std::memcpy(at, piece.data(), n);
        sink.commit(at + n);
        piece.remove_prefix(n);
      }
      break;
  }
}

// The three destinations, each collecting what it is given: a string of the
// sink's own, the caller's string after what it held, and a file.
struct Destination {
  const char* name;
  std::size_t capacity;  // the sink's buffer
  std::function<std::string(const std::function<void(ByteSink&)>&)> deliver;
};

std::vector<Destination> destinations() {
  auto fileOf = [](std::size_t capacity) {
    return [capacity](const std::function<void(ByteSink&)>& feed) {
      char path[] = "/tmp/corvale_stream_test_XXXXXX";
      const int fd = mkstemp(path);
      unlink(path);
      {
        FdSink sink(fd, "cannot write to stream", capacity);
        feed(sink);
        sink.flush();
      }
      lseek(fd, 0, SEEK_SET);
      std::string got = readAll(fd);
      close(fd);
      return got;
    };
  };
  return {
      {"own string", StringSink::kCapacity,
       [](const std::function<void(ByteSink&)>& feed) {
         StringSink sink;
         feed(sink);
         return sink.str();
       }},
      {"caller's string", StringSink::kCapacity,
       [](const std::function<void(ByteSink&)>& feed) {
         std::string out = "held";
         {
           StringSink sink(out);
           feed(sink);
           sink.flush();
         }
         return out.substr(0, 4) == "held" ? out.substr(4) : "lost what the string held";
       }},
      {"file, smallest buffer", ByteSink::kMaxRoom, fileOf(ByteSink::kMaxRoom)},
      {"file, buffer of 4096", 4096, fileOf(4096)},
  };
}

// Every way of giving a piece, for every size of piece around the sizes the
// fast path handles (the overlapping words) and the buffer's own, after
// enough bytes to leave every room around the buffer's end: each comes out
// in order, none lost or doubled, through every destination.
TEST(ByteSink, FastAndSlowPathsKeepBytesInOrder) {
  for (const Destination& d : destinations()) {
    const std::size_t c = d.capacity;
    std::vector<std::size_t> before = {0, 1, c / 2};
    for (std::size_t left : {ByteSink::kMaxRoom + 1, ByteSink::kMaxRoom, std::size_t{17}, std::size_t{16},
                             std::size_t{9}, std::size_t{8}, std::size_t{4}, std::size_t{1}, std::size_t{0}})
      if (left <= c) before.push_back(c - left);
    before.push_back(c + 1);
    const std::size_t pieces[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64, 65, c - 1, c, c + 1, 2 * c + 5};
    for (Way way : {Way::put, Way::write, Way::inPlace}) {
      for (std::size_t b : before) {
        for (std::size_t n : pieces) {
          SCOPED_TRACE(std::string(d.name) + ", way " + std::to_string(static_cast<int>(way)) + ", " +
                       std::to_string(n) + " bytes after " + std::to_string(b));
          const std::string head = pattern(b), piece = pattern(n, b), tail = pattern(3, b + n);
          const std::string got = d.deliver([&](ByteSink& sink) {
            sink.write(head);
            give(sink, way, piece);
            give(sink, Way::put, tail);
          });
          ASSERT_TRUE(got == head + piece + tail) << got.size() << " bytes delivered";
        }
      }
    }
  }
}

// How the bytes are handed over: in blocks no larger than the buffer, none
// empty, except a block at least as large as the buffer, which goes straight
// through whole once what was buffered before it has gone.
TEST(ByteSink, HandsOverFullBlocksAndLargeOnesWhole) {
  const std::size_t c = 256;
  RecordingSink sink(c);
  const std::string small = pattern(100), large = pattern(c, 100), larger = pattern(3 * c + 1, 100 + c);
  sink.write(small);
  sink.write(large);
  sink.write(small);
  sink.write(small);
  sink.write(small);  // does not fit the room left: the buffer goes first
  sink.write(larger);
  sink.flush();
  ASSERT_EQ(sink.drains, (std::vector<std::string>{small, large, small + small, small, larger}));
  EXPECT_EQ(sink.from[1], large.data());  // not copied on the way
  EXPECT_EQ(sink.from[4], larger.data());
}

// Output that fits the buffer stays there until flushed: the driver relies on
// this to report a write error only at the final flush of a small output.
TEST(ByteSink, HoldsSmallOutputUntilFlushed) {
  RecordingSink sink(ByteSink::kMaxRoom);
  const std::string all = pattern(ByteSink::kMaxRoom);
  sink.put(static_cast<std::uint8_t>(all[0]));
  sink.write(all.substr(1, 20));
  give(sink, Way::inPlace, all.substr(21));
  EXPECT_TRUE(sink.drains.empty());
  sink.flush();
  EXPECT_EQ(sink.drains, std::vector<std::string>{all});
  sink.flush();  // nothing left: a second flush hands over nothing
  EXPECT_EQ(sink.drains.size(), 1u);
}

// room(n) hands over what is buffered only when fewer than n bytes are left,
// so a form built in place never straddles two blocks; a capacity below the
// largest room is raised to it.
TEST(ByteSink, RoomSpillsOnlyWhenTheFormWouldNotFit) {
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, ByteSink::kMaxRoom, std::size_t{100}}) {
    SCOPED_TRACE(capacity);
    const std::size_t c = std::max(capacity, ByteSink::kMaxRoom);
    for (std::size_t n = 1; n <= ByteSink::kMaxRoom; ++n) {
      RecordingSink sink(capacity);
      const std::string head = pattern(c - n);
      sink.write(head);
      char* at = sink.room(n);
      EXPECT_TRUE(sink.drains.empty()) << "room for " << n << " with " << n << " left";
      std::memset(at, 'x', n);
      sink.commit(at + n);
      at = sink.room(1);
      ASSERT_EQ(sink.drains, std::vector<std::string>{head + std::string(n, 'x')});
      EXPECT_EQ(at, sink.cursor());
      sink.commit(at);  // nothing stored: nothing more to hand over
      sink.flush();
      EXPECT_EQ(sink.drains.size(), 1u);

      RecordingSink fuller(capacity);
      fuller.write(head + "y");
      fuller.room(n);
      EXPECT_EQ(fuller.drains, std::vector<std::string>{head + "y"}) << "room for " << n << " with " << n - 1 << " left";
    }
  }
}

// A refused hand-over leaves the sink empty, not holding bytes to send a
// second time: after a destination fails part way, what follows is what the
// next flush delivers, and nothing before it is repeated.
TEST(ByteSink, ARefusedBlockIsNotHandedOverAgain) {
  RecordingSink sink(ByteSink::kMaxRoom, 1);
  sink.write(pattern(ByteSink::kMaxRoom));
  EXPECT_THROW(sink.put('x'), CorvaleError);  // the put that needed room: not taken
  sink.flush();
  EXPECT_TRUE(sink.drains.empty());
  sink.write("ab");
  sink.flush();
  EXPECT_EQ(sink.drains, std::vector<std::string>{"ab"});
}

TEST(StringSink, CollectsEverythingWritten) {
  StringSink sink;
  std::string big(10'000, 'q');
  sink.put('<');
  sink.write(big);
  sink.put('>');
  EXPECT_EQ(sink.str(), "<" + big + ">");
}

// Over the caller's string, the bytes still buffered reach it when the sink
// goes away, as they would after a writer failed part way.
TEST(StringSink, AppendsToTheCallersStringByTheEnd) {
  std::string out = "<";
  {
    StringSink sink(out);
    sink.write("abc");
    EXPECT_EQ(out, "<");  // still buffered
  }
  EXPECT_EQ(out, "<abc");
}

// Pieces of at most `chunk` bytes, then 0 at the end, however large the
// reader's buffer.
TEST(StringSource, ServesPiecesThenEnd) {
  StringSource source("abcdefg", 3);
  char buf[16];
  std::vector<std::string> pieces;
  for (std::size_t n; (n = source.read(buf, sizeof buf)) != 0;) pieces.emplace_back(buf, n);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(source.read(buf, sizeof buf), 0u);
  StringSource small("abcdefg");
  EXPECT_EQ(small.read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "ab");
}

void expectFailure(void (*action)(int), int fd, const std::string& message) {
  try {
    action(fd);
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const CorvaleError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(ErrnoMessage, NamesTheNumberAndText) {
  EXPECT_EQ(errnoMessage(2), "errno: 2 `No such file or directory`");
  EXPECT_EQ(errnoMessage(21), "errno: 21 `Is a directory`");
}

// A temporary file holding `content`, opened for reading; removed at once.
int fileWith(const std::string& content) {
  char path[] = "/tmp/corvale_stream_test_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  unlink(path);
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Both ways of reading all of a descriptor: into a string, and into a block
// that grows in place.
std::string readAllInPlaceCopy(int fd) { return std::string(readAllInPlace(fd).bytes()); }
std::string (*const kReaders[])(int) = {readAll, readAllInPlaceCopy};

// A file or a pipe, empty, small or several read chunks long, comes back
// whole; an unreadable descriptor raises the system's error.
TEST(ReadAll, ReadsToTheEnd) {
  std::string big(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  for (auto* reader : kReaders) {
    for (const std::string& content : {std::string(), std::string("x"), big}) {
      SCOPED_TRACE(content.size());
      int fd = fileWith(content);
      EXPECT_TRUE(reader(fd) == content);
      close(fd);
    }
    // A pipe: its size is unknown up front, reads come in pieces of at most
    // what the pipe holds, and the buffer grows several times.
    for (const std::string& content : {std::string(50'000, 'p'), big}) {
      SCOPED_TRACE(content.size());
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      std::thread writer([&] {
        for (std::size_t at = 0; at < content.size();) {
          ssize_t w = ::write(p[1], content.data() + at, content.size() - at);
          if (w <= 0) break;
          at += static_cast<std::size_t>(w);
        }
        close(p[1]);
      });
      std::string got = reader(p[0]);
      writer.join();
      close(p[0]);
      EXPECT_TRUE(got == content) << "read " << got.size() << " bytes of " << content.size();
    }
  }
}

// Pages given back before an offset read as zeros; everything from the page
// that holds the offset on is kept.
TEST(ReadAll, ReleasedPagesLeaveTheRestIntact) {
  std::string content(3 * (1 << 20) + 5, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(1 + i % 251);
  int fd = fileWith(content);
  InputBlock block = readAllInPlace(fd);
  close(fd);
  const std::size_t at = content.size() / 2 + 123;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  block.release(at);
  const std::string_view bytes = block.bytes();
  ASSERT_EQ(bytes.size(), content.size());
  const std::size_t kept = at / page * page;
  EXPECT_TRUE(bytes.substr(kept) == std::string_view(content).substr(kept));
  EXPECT_EQ(bytes.substr(0, kept).find_first_not_of('\0'), std::string_view::npos);
  block.release(content.size() + page);  // past the end: all whole pages
  EXPECT_TRUE(bytes.substr(content.size() / page * page) ==
              std::string_view(content).substr(content.size() / page * page));
}

// A file is taken from where its descriptor stands, which a process sharing
// it may have moved (to any byte, a page boundary included, or to its end),
// and the descriptor is left at the end, as reading it would leave it.
TEST(ReadAll, TakesAFileFromItsOffsetAndLeavesItAtItsEnd) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::string content(3 * page + 100, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 251);
  for (auto* reader : kReaders) {
    for (std::size_t at : {std::size_t(1), page - 1, page, 2 * page + 7, content.size() - 1, content.size()}) {
      SCOPED_TRACE(at);
      int fd = fileWith(content);
      ASSERT_EQ(lseek(fd, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
      EXPECT_TRUE(reader(fd) == std::string_view(content).substr(at));
      EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
      close(fd);
    }
  }
  // Released pages of a file taken from an offset: the bytes after the
  // released pages are still the file's.
  int fd = fileWith(content);
  lseek(fd, static_cast<off_t>(page + 5), SEEK_SET);
  InputBlock block = readAllInPlace(fd);
  close(fd);
  block.release(2 * page);
  const std::string_view rest = std::string_view(content).substr(page + 5);
  ASSERT_EQ(block.bytes().size(), rest.size());
  const std::size_t kept = 3 * page - (page + 5);  // the first byte of the first page kept
  EXPECT_TRUE(block.bytes().substr(kept) == rest.substr(kept));
  EXPECT_EQ(block.bytes().substr(0, kept).find_first_not_of('\0'), std::string_view::npos);
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_TEST_UNDER_ASAN 1
#endif
#endif

// The mapping's one hazard, which the program's SIGBUS handler reports: a
// file that another process cuts short loses the pages under the reader.
TEST(ReadAllDeathTest, AFileCutShortUnderItsMappingRaisesSigbus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#ifdef CORVALE_TEST_UNDER_ASAN
  // AddressSanitizer takes the signal itself and reports it in its words.
  const std::function<bool(int)> died = testing::ExitedWithCode(1);
  const char* const message = "BUS";
#else
  const std::function<bool(int)> died = testing::KilledBySignal(SIGBUS);
  const char* const message = "";
#endif
  EXPECT_EXIT(
      {
        int fd = fileWith(std::string(4 * page, 'b'));
        InputBlock block = readAllInPlace(fd);
        if (ftruncate(fd, 0) != 0) std::exit(2);
        const volatile char* p = block.bytes().data();
        std::exit(p[2 * page] == 'b' ? 0 : 3);
      },
      died, message);
}

TEST(ReadAll, ReportsReadErrors) {
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  expectFailure([](int fd) { readAll(fd); }, dir, "errno: 21 `Is a directory`");
  expectFailure([](int fd) { readAllInPlace(fd); }, dir, "errno: 21 `Is a directory`");
  expectFailure([](int fd) {
    char c;
    FdSource(fd).read(&c, 1);
  }, dir, "errno: 21 `Is a directory`");
  close(dir);
  int writeOnly = open("/dev/null", O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  expectFailure([](int fd) { readAll(fd); }, writeOnly, "errno: 9 `Bad file descriptor`");
  expectFailure([](int fd) { readAllInPlace(fd); }, writeOnly, "errno: 9 `Bad file descriptor`");
  close(writeOnly);
  // A regular file open for writing only cannot be mapped either: the read
  // says why.
  char path[] = "/tmp/corvale_stream_test_XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "abc", 3), 3);
  close(file);
  int writeOnlyFile = open(path, O_WRONLY);
  unlink(path);
  ASSERT_GE(writeOnlyFile, 0);
  expectFailure([](int fd) { readAll(fd); }, writeOnlyFile, "errno: 9 `Bad file descriptor`");
  expectFailure([](int fd) { readAllInPlace(fd); }, writeOnlyFile, "errno: 9 `Bad file descriptor`");
  close(writeOnlyFile);
}

// The sink's own message, for a full device and for a pipe whose reader has
// gone (with SIGPIPE ignored, the write itself fails).
TEST(FdSink, ReportsWriteErrorsWithItsMessage) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  expectFailure([](int fd) {
    FdSink sink(fd, "cannot write to stream");
    sink.write("abc");
    sink.flush();
  }, full, "cannot write to stream");
  close(full);

  auto* old = signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  expectFailure([](int fd) {
    FdSink sink(fd, "some message");
    sink.put('x');
    sink.flush();
  }, p[1], "some message");
  close(p[1]);
  signal(SIGPIPE, old);
}

// A sink whose destination refuses its last bytes, gone without a flush,
// drops them quietly: a destructor that threw would end the process.
TEST(FdSink, DestructorDropsAFailureAtTheEnd) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_NO_THROW({
    FdSink sink(full, "cannot write to stream");
    sink.write("abc");
  });
  close(full);
}

TEST(FdSink, DeliversBytesInOrder) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    FdSink sink(p[1], "unused");
    sink.put('[');
    sink.write(std::string(30'000, 'm'));  // less than the pipe holds: no reader is needed yet
    sink.put(']');
    sink.flush();
  }
  close(p[1]);
  EXPECT_EQ(readAll(p[0]), "[" + std::string(30'000, 'm') + "]");
  close(p[0]);
}

}  // namespace
}  // namespace corvale
