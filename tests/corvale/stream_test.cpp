// Byte streams: the buffered sink keeps bytes in order across spills and
// direct blocks, and the descriptor forms report system errors with their
// fixed messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/stream.hpp"

namespace corvale {
namespace {

// Remembers every block handed to drain(), so both the bytes and the way they
// were handed over can be checked.
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(std::size_t capacity) : ByteSink(capacity) {}
  std::vector<std::string> drains;
  std::string all() const {
    std::string s;
    for (const auto& d : drains) s += d;
    return s;
  }

 protected:
  void drain(const char* data, std::size_t n) override { drains.emplace_back(data, n); }
};

// Runs `steps` against a sink: a step of one character is a put(), any other a
// write() of that text.
void feed(ByteSink& sink, const std::vector<std::string>& steps) {
  for (const auto& s : steps) {
    if (s.size() == 1) sink.put(static_cast<std::uint8_t>(s[0]));
    else sink.write(s);
  }
}

// Puts and writes of every size relative to the free room and the capacity
// come out in order, none lost or doubled, and no drained block is empty.
TEST(ByteSink, KeepsBytesInOrderAcrossSpills) {
  const struct {
    const char* name;
    std::size_t capacity;
    std::vector<std::string> steps;
  } cases[] = {
      {"puts filling the buffer exactly", 4, {"a", "b", "c", "d"}},
      {"puts one past the buffer", 4, {"a", "b", "c", "d", "e"}},
      {"write that fits the free room exactly", 4, {"a", "bcd"}},
      {"write one byte over the free room", 4, {"a", "bcde"}},
      {"write as large as the buffer", 4, {"abcd", "ef"}},
      {"write larger than the buffer after a put", 4, {"a", "bcdefghij", "k"}},
      {"empty write", 4, {"ab", "", "c"}},
      {"capacity one", 1, {"a", "bc", "d", "efg"}},
      {"capacity zero is taken as one", 0, {"a", "bc", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(c.capacity);
    feed(sink, c.steps);
    sink.flush();
    std::string expected;
    for (const auto& s : c.steps) expected += s;
    EXPECT_EQ(sink.all(), expected);
    for (const auto& d : sink.drains) EXPECT_FALSE(d.empty());
    sink.flush();  // nothing left: a second flush hands over nothing
    EXPECT_EQ(sink.all(), expected);
  }
}

// Output that fits the buffer stays there until flushed: the driver relies on
// this to report a write error only at the final flush of a small output.
TEST(ByteSink, HoldsSmallOutputUntilFlushed) {
  RecordingSink sink(8);
  feed(sink, {"a", "bcdef", "gh"});
  EXPECT_TRUE(sink.drains.empty());
  sink.flush();
  EXPECT_EQ(sink.drains, std::vector<std::string>{"abcdefgh"});
}

TEST(StringSink, CollectsEverythingWritten) {
  StringSink sink;
  std::string big(10'000, 'q');
  sink.put('<');
  sink.write(big);
  sink.put('>');
  EXPECT_EQ(sink.str(), "<" + big + ">");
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
