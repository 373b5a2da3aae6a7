#include "corvale/json/json_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "corvale/internal/failure.hpp"
#include "corvale/text/decimal_digits.hpp"
#include "corvale/text/decimal_to_double.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale {

namespace {

constexpr std::size_t kBufferSize = 8192;

constexpr std::string_view kValueExpected = "{";
constexpr std::string_view kKeyExpected = "string literal as key";
constexpr std::string_view kColonExpected = ":";
constexpr std::string_view kObjectEndExpected = "}";
constexpr std::string_view kArrayEndExpected = "]";
constexpr std::string_view kEndExpected = "EOF";

enum Token : unsigned char {
  tObjectOpen,
  tObjectClose,
  tArrayOpen,
  tArrayClose,
  tColon,
  tComma,
  tString,   // the node is in the reader's token node
  tScalar,   // number or keyword; the node likewise
  tInvalid,  // anything else, an unterminated or malformed string included
  tEnd,
};

// Bytes at which a string's plain run stops.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    stop[static_cast<unsigned char>('\r')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr StringStops kStringStops;

// The first byte from s on that ends a string's plain run, or end. Strings
// are most of a typical document's bytes, so eight are tested at a time:
// a byte equal to c leaves a zero byte in w ^ c, found by the borrow trick,
// whose lowest flag is always exact.
[[gnu::always_inline]] inline const char* findStringStop(const char* s, const char* end) {
#ifdef __SSE2__
  // Sixteen at a time where the vector unit is always there.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (end - s >= 16) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                                _mm_or_si128(_mm_cmpeq_epi8(w, cr), _mm_cmpeq_epi8(w, lf)));
    if (int mask = _mm_movemask_epi8(hits)) return s + std::countr_zero(static_cast<unsigned>(mask));
    s += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto zeroFlags = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    while (end - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, sizeof w);
      std::uint64_t flags = zeroFlags(w ^ (kOnes * '"')) | zeroFlags(w ^ (kOnes * '\\')) |
                            zeroFlags(w ^ (kOnes * '\r')) | zeroFlags(w ^ (kOnes * '\n'));
      if (flags) return s + (std::countr_zero(flags) >> 3);
      s += 8;
    }
  }
  while (s < end && !kStringStops.stop[static_cast<unsigned char>(*s)]) ++s;
  return s;
}

// The end of the run of spaces from s, eight bytes at a time: indentation is
// a large part of pretty-printed documents. Tabs and line breaks are left to
// the caller's loop.
const char* skipSpaces(const char* s, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, sizeof w);
      if (std::uint64_t other = w ^ 0x2020202020202020ull) return s + (std::countr_zero(other) >> 3);
      s += 8;
    }
  }
  while (s < end && *s == ' ') ++s;
  return s;
}

bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameByte(unsigned char c) { return isNameStart(c) || isDecimalDigit(static_cast<char>(c)); }

// The elements of the arrays being read, innermost last. Nodes move by their
// bytes, so the buffer grows with realloc (large ones are remapped, not
// copied) and a top-level array takes the buffer over as its block.
class NodeStack {
 public:
  // Below this many nodes a copy into an exact block is as cheap.
  static constexpr std::size_t kAdoptMinimum = 4096;

  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~JsonNode();
    std::free(data_);
  }

  std::size_t size() const { return size_; }
  void push(JsonNode&& node) {
    if (size_ == capacity_) grow();
    new (data_ + size_) JsonNode(std::move(node));
    ++size_;
  }
  // The array of the nodes from base on, which leave the stack.
  JsonNode popArray(std::size_t base, JsonArena* arena) {
    std::size_t n = size_ - base;
    if (base == 0 && n >= kAdoptMinimum) {
      // The whole buffer becomes the block, trimmed to its size: a huge
      // array is never held twice.
      void* block = std::realloc(static_cast<void*>(data_), n * sizeof(JsonNode));
      if (!block) block = data_;
      data_ = nullptr;
      size_ = capacity_ = 0;
      return JsonNode::adoptArray(static_cast<JsonNode*>(block), n);
    }
    JsonNode node = JsonNode::array(n, arena);
    auto items = node.items();
    // Moving a node is copying its bytes and nulling the source, so the
    // sources need no destruction once copied.
    if (n) std::memcpy(static_cast<void*>(items.data()), data_ + base, n * sizeof(JsonNode));
    size_ = base;
    return node;
  }

 private:
  void grow() {
    std::size_t capacity = capacity_ ? 2 * capacity_ : 256;
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(JsonNode));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<JsonNode*>(p);
    capacity_ = capacity;
  }

  JsonNode* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Reader {
 public:
  Reader(ByteSource& in, JsonArena* arena) : in_(in), arena_(arena), buf_(new char[kBufferSize]) {
    p_ = end_ = buf_.get();
  }

  JsonNode document() {
    skipByteOrderMark();
    JsonNode root = value(next());
    if (next() != tEnd) error(kEndExpected);
    return root;
  }

 private:
  // ---- input ----

  std::uint64_t position() const {
    return offset_ + static_cast<std::uint64_t>(p_ - buf_.get());
  }

  // Moves the unread bytes to the front and reads more after them. False
  // when no byte could be added: the source has ended or a NUL was met.
  bool refill() {
    if (ended_) return false;
    std::size_t unread = static_cast<std::size_t>(end_ - p_);
    offset_ += static_cast<std::uint64_t>(p_ - buf_.get());
    std::memmove(buf_.get(), p_, unread);
    p_ = buf_.get();
    end_ = p_ + unread;
    // Only a read of nothing ends the input: pipes deliver in pieces.
    std::size_t n = in_.read(buf_.get() + unread, kBufferSize - unread);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    if (const void* nul = std::memchr(end_, 0, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(nul) - end_);
      ended_ = true;
    }
    end_ += n;
    return n > 0;
  }

  // The byte at the reading position, or -1 at the end of input.
  int peek() {
    if (p_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*p_);
  }

  // True when at least n bytes are buffered from the reading position.
  bool ensure(std::size_t n) {
    while (static_cast<std::size_t>(end_ - p_) < n)
      if (!refill()) return false;
    return true;
  }

  void lineBreak() {
    ++line_;
    lineStart_ = position();
  }

  // After a CR: an LF right behind it belongs to the same line break.
  void afterCarriageReturn() {
    if (peek() == '\n') ++p_;
    lineBreak();
  }

  void skipByteOrderMark() {
    if (ensure(3) && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
      p_ += 3;
      lineStart_ = position();
    }
  }

  [[noreturn]] void error(std::string_view expected) {
    std::string message = "(";
    message += std::to_string(line_);
    message += ", ";
    message += std::to_string(position() - lineStart_);
    message += ") Error: ";
    message += expected;
    message += " expected";
    fail(message);
  }

  // ---- tokens ----

  // Inlined into the loops of array() and object(), with the integer's
  // quick path inside: a call for every token costs more than the code.
  [[gnu::always_inline]] Token next() {
    for (;;) {
      if (p_ == end_ && !refill()) return tEnd;
      unsigned char c = static_cast<unsigned char>(*p_);
      switch (c) {
        case ' ':
        case '\t':
          p_ = skipSpaces(p_ + 1, end_);
          continue;
        case '\n':
          ++p_;
          lineBreak();
          // Indentation follows most line breaks.
          p_ = skipSpaces(p_, end_);
          continue;
        case '\r':
          ++p_;
          afterCarriageReturn();
          continue;
        case '/':
          ++p_;
          if (!comment()) return tInvalid;
          continue;
        case '{': ++p_; return tObjectOpen;
        case '}': ++p_; return tObjectClose;
        case '[': ++p_; return tArrayOpen;
        case ']': ++p_; return tArrayClose;
        case ':': ++p_; return tColon;
        case ',': ++p_; return tComma;
        case '"': return string();
        case '-':
        case '.':
          return quickNumber() ? tScalar : number();
        default:
          if (isDecimalDigit(static_cast<char>(c))) return quickNumber() ? tScalar : number();
          if (isNameStart(c)) return name();
          ++p_;  // one byte that starts no token
          return tInvalid;
      }
    }
  }

  // After a slash: skips a comment and returns true, or returns false when
  // the slash starts none (it is then an invalid token of its own).
  [[gnu::noinline]] bool comment() {
    int c = peek();
    if (c == '/') {
      ++p_;
      // The line break itself is left to the whitespace rule.
      for (;;) {
        if (p_ == end_ && !refill()) return true;
        const char* stop = p_;
        while (stop < end_ && *stop != '\n' && *stop != '\r') ++stop;
        p_ = stop;
        if (stop < end_) return true;
      }
    }
    if (c != '*') return false;
    ++p_;
    for (;;) {
      if (p_ == end_ && !refill()) return true;  // runs to the end of input
      char b = *p_++;
      if (b == '*') {
        if (peek() == '/') {
          ++p_;
          return true;
        }
      } else if (b == '\n') {
        lineBreak();
      } else if (b == '\r') {
        afterCarriageReturn();
      }
    }
  }

  [[gnu::noinline]] Token name() {
    char head[6];
    std::size_t length = 0;
    for (;;) {
      if (p_ == end_ && !refill()) break;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (!isNameByte(c)) break;
      if (length < sizeof head) head[length] = static_cast<char>(c);
      ++length;
      ++p_;
    }
    std::string_view word(head, length < sizeof head ? length : sizeof head);
    if (length <= 5) {
      if (word == "null") {
        token_ = JsonNode::null();
        return tScalar;
      }
      if (word == "true" || word == "false") {
        token_ = JsonNode::boolean(word == "true");
        return tScalar;
      }
    }
    return tInvalid;
  }

  // Appends a run of digits to text_ and returns how many there were.
  std::size_t digits() {
    std::size_t count = 0;
    for (;;) {
      if (p_ == end_ && !refill()) return count;
      const char* s = skipDigits(buf_.get(), p_, end_);
      text_.append(p_, s);
      count += static_cast<std::size_t>(s - p_);
      p_ = s;
      if (s < end_) return count;
    }
  }

  // A number that lies whole in the buffer, with integer digits and either
  // an exponent with digits or none, becomes its node straight from the
  // buffer, its digits read once; anything else (a buffer boundary, an
  // integer out of range, a form that reads as a string) is left untouched
  // for number(). Leading zeros are counted as digits here, which only sends
  // a long run of them to number() or to the slower conversion; number()
  // passes over them. An integer is read here, a fraction or exponent out
  // of line.
  [[gnu::always_inline]] bool quickNumber() {
    const char* s = p_;
    const bool negative = *s == '-';
    if (negative) ++s;
    DecimalDigits digits;
    const char* const integerBegin = s;
    s = digits.integer(buf_.get(), s, end_);
    if (s == integerBegin || s == end_) return false;
    if (*s == '.' || *s == 'e' || *s == 'E')
      return quickFloat(s, digits.mantissa(), digits.significantDigits(), negative);
    std::int64_t v;
    if (!signedInRange(digits.mantissa(), digits.significantDigits(), negative, v)) return false;
    token_ = JsonNode::integer(v);
    p_ = s;
    return true;
  }

  // quickNumber() from the point or exponent mark at s, the integer digits
  // read into `mantissa`, `significant` of them.
  [[gnu::noinline]] bool quickFloat(const char* s, std::uint64_t mantissa, std::size_t significant, bool negative) {
    const char* const floor = buf_.get();
    DecimalDigits digits(mantissa, significant);
    if (*s == '.') {
      s = digits.fraction(floor, s + 1, end_);
      if (s == end_) return false;
    }
    if (*s == 'e' || *s == 'E') {
      ++s;
      bool expNegative = false;
      if (s < end_ && (*s == '+' || *s == '-')) expNegative = *s++ == '-';
      const char* const exponentBegin = s;
      s = digits.exponent(floor, s, end_, expNegative);
      if (s == exponentBegin || s == end_) return false;
    }
    const std::string_view text(p_, static_cast<std::size_t>(s - p_));
    token_ = JsonNode::number(decimalToDouble(text, digits.parts(negative)));
    p_ = s;
    return true;
  }

  // A number that quickNumber() left: collected byte by byte across buffer
  // refills, then classified. Out of line, so that the common path keeps a
  // small frame.
  [[gnu::noinline]] Token number() {
    text_.clear();
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      text_ += '-';
      ++p_;
    }
    std::size_t mantissa = 0;
    bool isFloat = false;
    if (peek() == '.') {
      // A fraction without integer digits reads as if a zero stood before it.
      text_ += "0.";
      ++p_;
      mantissa = 1;
      isFloat = true;
    } else {
      mantissa = digits();
      if (peek() == '.') {
        text_ += '.';
        ++p_;
        isFloat = true;
      }
    }
    mantissa += digits();
    std::size_t exponent = 0;
    bool hasExponent = false;
    int c = peek();
    if (c == 'e' || c == 'E') {
      hasExponent = isFloat = true;
      text_ += static_cast<char>(c);
      ++p_;
      c = peek();
      if (c == '+' || c == '-') {
        text_ += static_cast<char>(c);
        ++p_;
      }
      exponent = digits();
    }
    if (!isFloat) {
      std::int64_t v;
      if (mantissa > 0 && integerValue(negative, v)) {
        token_ = JsonNode::integer(v);
      } else {
        token_ = JsonNode::string(std::string_view(text_), arena_);
      }
    } else if (mantissa > 0 && (!hasExponent || exponent > 0)) {
      token_ = JsonNode::number(decimalToDouble(text_));
    } else {
      token_ = JsonNode::string(std::string_view(text_), arena_);
    }
    return tScalar;
  }

  // The value of text_ (an optional minus and at least one digit) when it
  // lies in the signed 64-bit range.
  bool integerValue(bool negative, std::int64_t& out) const {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    DecimalDigits digits;
    digits.integer(begin, DecimalDigits::leadingZeros(begin + (negative ? 1 : 0), end), end);
    return signedInRange(digits.mantissa(), digits.significantDigits(), negative, out);
  }

  // Reads the four hexadecimal digits of a \u escape, the u already read.
  // False when one is missing; reading then stands after the last accepted.
  bool hexEscape(std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int c = peek();
      int h = c < 0 ? -1 : hexDigitValue(static_cast<char>(c));
      if (h < 0) return false;
      cp = cp << 4 | static_cast<std::uint32_t>(h);
      ++p_;
    }
    return true;
  }

  // After a backslash inside a string: appends what the escape stands for.
  // False when the escape is malformed.
  bool escape() {
    int c = peek();
    if (c < 0) return false;  // the string is unterminated
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case '\'':
        text_ += static_cast<char>(c);
        break;
      case 'b': text_ += '\b'; break;
      case 'f': text_ += '\f'; break;
      case 'n': text_ += '\n'; break;
      case 'r': text_ += '\r'; break;
      case 't': text_ += '\t'; break;
      case 'v': text_ += '\v'; break;
      case 'u': {
        ++p_;
        std::uint32_t cp;
        // Most escapes lie whole in the buffer and are not half of a pair;
        // the rest, and every malformed one, take the digit-by-digit route.
        if (end_ - p_ >= 4 && fourHexDigits(p_, cp) && !isHighSurrogate(cp)) {
          p_ += 4;
          appendUtf8(text_, cp);
          return true;
        }
        if (!hexEscape(cp)) return false;
        if (isHighSurrogate(cp)) {
          if (!ensure(2) || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          std::uint32_t low;
          if (!hexEscape(low) || !isLowSurrogate(low)) return false;
          cp = surrogatePair(cp, low);
        }
        appendUtf8(text_, cp);
        return true;
      }
      default:
        // Not an escape: the backslash stands for itself and the byte after
        // it is read as if no backslash preceded it.
        text_ += '\\';
        return true;
    }
    ++p_;
    return true;
  }

  Token string() {
    ++p_;  // the opening quote
    // The common string lies whole in the buffer without escapes or line
    // breaks: make the node straight from the buffer.
    const char* s = findStringStop(p_, end_);
    if (s < end_ && *s == '"') {
      token_ = JsonNode::string(std::string_view(p_, static_cast<std::size_t>(s - p_)), arena_);
      p_ = s + 1;
      return tString;
    }
    text_.clear();
    for (;;) {
      if (p_ == end_ && !refill()) return tInvalid;  // unterminated
      // Escapes often follow one another: no run to look for between them.
      if (*p_ != '\\') {
        s = findStringStop(p_, end_);
        text_.append(p_, s);
        p_ = s;
        if (s == end_) continue;
      }
      char c = *p_++;
      if (c == '"') break;
      if (c == '\\') {
        if (!escape()) return tInvalid;
      } else if (c == '\n') {
        text_ += '\n';
        lineBreak();
      } else {  // a raw CR, or CR LF, is one CR
        text_ += '\r';
        afterCarriageReturn();
      }
    }
    token_ = JsonNode::string(std::string_view(text_), arena_);
    return tString;
  }

  // ---- grammar ----

  // The value that starts with token t.
  JsonNode value(Token t) {
    switch (t) {
      case tString:
      case tScalar:
        return std::move(token_);
      case tArrayOpen:
        return array();
      case tObjectOpen:
        return object();
      default:
        error(kValueExpected);
    }
  }

  JsonNode array() {
    DepthGuard guard;
    std::size_t base = nodes_.size();
    Token t = next();
    while (t != tArrayClose) {
      // A scalar goes from the token straight to its place.
      if (t == tString || t == tScalar) {
        nodes_.push(std::move(token_));
      } else {
        nodes_.push(value(t));
      }
      t = p_ != end_ && *p_ == ',' ? (++p_, tComma) : next();
      if (t == tComma) {
        t = next();  // one comma before the closing bracket is allowed
      } else if (t != tArrayClose) {
        error(kArrayEndExpected);
      }
    }
    return nodes_.popArray(base, arena_);
  }

  JsonNode object() {
    DepthGuard guard;
    JsonObjectBuilder builder(members_, members_.size());
    Token t = next();
    while (t != tObjectClose) {
      if (t != tString) error(kKeyExpected);
      JsonNode key = std::move(token_);
      // Compact documents put the colon and comma right after what precedes.
      if (p_ != end_ && *p_ == ':') {
        ++p_;
      } else if (next() != tColon) {
        error(kColonExpected);
      }
      Token vt = next();
      if (vt == tString || vt == tScalar) {
        builder.set(std::move(key), std::move(token_));
      } else {
        builder.set(std::move(key), value(vt));
      }
      t = p_ != end_ && *p_ == ',' ? (++p_, tComma) : next();
      if (t == tComma) {
        t = next();
      } else if (t != tObjectClose) {
        error(kObjectEndExpected);
      }
    }
    return builder.finish(arena_);
  }

  ByteSource& in_;
  JsonArena* arena_;  // where blocks come from, or nullptr for the heap
  std::unique_ptr<char[]> buf_;
  const char* p_;
  const char* end_;
  bool ended_ = false;
  std::uint64_t offset_ = 0;     // of buf_[0] in the input
  std::uint64_t line_ = 1;
  std::uint64_t lineStart_ = 0;  // input offset where the current line starts
  JsonNode token_;               // the node of the last string or scalar token
  std::string text_;             // bytes of a token that is being collected
  NodeStack nodes_;
  JsonMemberStack members_;
};

// Closes the stream however reading ends.
struct CloseOnExit {
  ByteSource& in;
  ~CloseOnExit() { in.close(); }
};

}  // namespace

JsonNode readJsonDocument(ByteSource& in, JsonArena* arena) {
  CloseOnExit closer{in};
  Reader reader(in, arena);
  return reader.document();
}

}  // namespace corvale
