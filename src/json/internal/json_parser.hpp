// The JSON reader's lexer and grammar, over a builder that decides what a
// document becomes: a tree (json_reader.cpp) or the binary syntax written
// straight from the tokens (jsonhooks/json_to_binary.cpp). Both share every
// rule of the dialect and every message, and pay for no call per token: the
// builder is a template parameter, not an interface.
//
// A builder provides:
//   using Value;        what a value leaves for its container
//   using ArrayFrame;   state of an open array, on the parser's stack
//   using ObjectFrame;  likewise for an object
//   using Key;          what a member's key leaves until its value is read
//   Value scalar(Token t, const ScalarToken& s);  t is a scalar token
//   ArrayFrame arrayBegin();
//   void item(ArrayFrame&, Value&&);
//   Value arrayEnd(ArrayFrame&);
//   ObjectFrame objectBegin();
//   Key key(ObjectFrame&, std::string_view);  the view lives until the next token
//   void member(ObjectFrame&, Key&&, Value&&);
//   Value objectEnd(ObjectFrame&);
//
// A string's text, a key's or a tString scalar's, is followed by at least
// kTextPadding readable bytes (of no meaning): a builder may copy or load
// words across its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "corvale/internal/failure.hpp"
#include "corvale/json/internal/json_scan.hpp"
#include "corvale/stream.hpp"
#include "corvale/text/decimal_digits.hpp"
#include "corvale/text/decimal_to_double.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale::jsonparse {

// The reader's buffer: the most it asks its source for at once. Large enough
// that a read call is rare beside the bytes it brings, small enough to stay
// in the nearer caches.
inline constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// Readable bytes after the text of every string token.
inline constexpr std::size_t kTextPadding = 16;

inline constexpr std::string_view kValueExpected = "{";
inline constexpr std::string_view kKeyExpected = "string literal as key";
inline constexpr std::string_view kColonExpected = ":";
inline constexpr std::string_view kObjectEndExpected = "}";
inline constexpr std::string_view kArrayEndExpected = "]";
inline constexpr std::string_view kEndExpected = "EOF";

enum Token : unsigned char {
  tObjectOpen,
  tObjectClose,
  tArrayOpen,
  tArrayClose,
  tColon,
  tComma,
  // The scalars, tString to tNumberText; their payload is in the ScalarToken.
  tString,      // text
  tNull,
  tFalse,
  tTrue,
  tInteger,     // integer
  tFloat,       // number
  tNumberText,  // a number token that reads as the string of its text
  tInvalid,     // anything else, an unterminated or malformed string included
  tEnd,
};

constexpr bool isScalar(Token t) { return t >= tString && t <= tNumberText; }

// The payload of the last scalar token; text lives until the next token.
struct ScalarToken {
  std::string_view text;
  std::int64_t integer = 0;
  double number = 0;
};

inline bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isNameByte(unsigned char c) { return isNameStart(c) || isDecimalDigit(static_cast<char>(c)); }

// The most an escape, or a line break, writes: a code point's UTF-8.
inline constexpr std::size_t kEscapeRoom = 4;

// The bytes of a string being collected, written through a cursor that its
// owner keeps: room is asked for ahead, so that a byte is a store. Past the
// room lie kTextPadding bytes more.
class CollectedText {
 public:
  char* begin() const { return data_.get(); }
  // The cursor `to`, with room for n bytes after it; the bytes before it
  // kept.
  [[gnu::always_inline]] char* room(char* to, std::size_t n) {
    if (static_cast<std::size_t>(capacity_ - (to - data_.get())) >= n) [[likely]]
      return to;
    return grow(to, n);
  }

 private:
  [[gnu::noinline]] char* grow(char* to, std::size_t n) {
    const auto used = static_cast<std::size_t>(to - data_.get());
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - used < n) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity + kTextPadding]());
    if (used != 0) std::memcpy(data.get(), data_.get(), used);
    data_ = std::move(data);
    capacity_ = static_cast<std::ptrdiff_t>(capacity);
    return data_.get() + used;
  }

  std::unique_ptr<char[]> data_;
  std::ptrdiff_t capacity_ = 0;
};

template <class Builder>
class Parser {
 public:
  using Value = typename Builder::Value;

  Parser(ByteSource& in, Builder& builder)
      : in_(in), b_(builder), buf_(new char[kBufferSize + kTextPadding]()) {
    p_ = end_ = buf_.get();
  }

  Value document() {
    skipByteOrderMark();
    Value root = value(next());
    if (next() != tEnd) error(kEndExpected);
    return root;
  }

 private:
  // ---- input ----

  std::uint64_t position() const { return offset_ + static_cast<std::uint64_t>(p_ - buf_.get()); }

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

  [[noreturn, gnu::noinline]] void error(std::string_view expected) {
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
      // Strings are the commonest token (every key is one): tested before
      // the table of the rest.
      if (c == '"') return string();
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
        case '.': {
          Token t = quickNumber();
          return t != tInvalid ? t : number();
        }
        default:
          if (isDecimalDigit(static_cast<char>(c))) {
            Token t = quickNumber();
            return t != tInvalid ? t : number();
          }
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

  // The keywords, whole in the buffer with the byte after them: four or
  // five bytes compared at once, inline in the token loop; anything else
  // out of line.
  [[gnu::always_inline]] Token name() {
    if (end_ - p_ >= 6) {
      std::uint32_t w;
      std::memcpy(&w, p_, 4);
      auto is = [w](const char* word) {
        std::uint32_t k;
        std::memcpy(&k, word, 4);
        return w == k;
      };
      if (is("null") && !isNameByte(static_cast<unsigned char>(p_[4]))) return p_ += 4, tNull;
      if (is("true") && !isNameByte(static_cast<unsigned char>(p_[4]))) return p_ += 4, tTrue;
      if (is("fals") && p_[4] == 'e' && !isNameByte(static_cast<unsigned char>(p_[5]))) return p_ += 5, tFalse;
    }
    return otherName();
  }

  // A name that name() did not take: a keyword across a refill, or none.
  [[gnu::noinline]] Token otherName() {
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
      if (word == "null") return tNull;
      if (word == "true") return tTrue;
      if (word == "false") return tFalse;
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
  // an exponent with digits or none, becomes its token straight from the
  // buffer, its digits read once; anything else (a buffer boundary, an
  // integer out of range, a form that reads as a string) is left untouched
  // for number(), and tInvalid returned. Leading zeros are counted as digits
  // here, which only sends a long run of them to number() or to the slower
  // conversion; number() passes over them. An integer is read here, a
  // fraction or exponent out of line.
  [[gnu::always_inline]] Token quickNumber() {
    const char* s = p_;
    const bool negative = *s == '-';
    if (negative) ++s;
    DecimalDigits digits;
    const char* const integerBegin = s;
    s = digits.integer(buf_.get(), s, end_);
    if (s == integerBegin || s == end_) return tInvalid;
    if (*s == '.' || *s == 'e' || *s == 'E')
      return quickFloat(s, digits.mantissa(), digits.significantDigits(), negative);
    if (!signedInRange(digits.mantissa(), digits.significantDigits(), negative, scalar_.integer)) return tInvalid;
    p_ = s;
    return tInteger;
  }

  // quickNumber() from the point or exponent mark at s, the integer digits
  // read into `mantissa`, `significant` of them.
  [[gnu::noinline]] Token quickFloat(const char* s, std::uint64_t mantissa, std::size_t significant, bool negative) {
    const char* const floor = buf_.get();
    DecimalDigits digits(mantissa, significant);
    if (*s == '.') {
      s = digits.fraction(floor, s + 1, end_);
      if (s == end_) return tInvalid;
    }
    if (*s == 'e' || *s == 'E') {
      ++s;
      bool expNegative = false;
      if (s < end_ && (*s == '+' || *s == '-')) expNegative = *s++ == '-';
      const char* const exponentBegin = s;
      s = digits.exponent(floor, s, end_, expNegative);
      if (s == exponentBegin || s == end_) return tInvalid;
    }
    const std::string_view text(p_, static_cast<std::size_t>(s - p_));
    scalar_.number = decimalToDouble(text, digits.parts(negative));
    p_ = s;
    return tFloat;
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
      if (mantissa > 0 && integerValue(negative, scalar_.integer)) return tInteger;
    } else if (mantissa > 0 && (!hasExponent || exponent > 0)) {
      scalar_.number = decimalToDouble(text_);
      return tFloat;
    }
    scalar_.text = text_;
    return tNumberText;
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

  // What a backslash and the byte after it stand for, where that is one
  // byte: 0 for the rest (a \u escape, or a byte that starts no escape).
  struct OneByteEscapes {
    char to[256] = {};
    constexpr OneByteEscapes() {
      for (char c : {'"', '\\', '/', '\''}) to[static_cast<unsigned char>(c)] = c;
      to[static_cast<unsigned char>('b')] = '\b';
      to[static_cast<unsigned char>('f')] = '\f';
      to[static_cast<unsigned char>('n')] = '\n';
      to[static_cast<unsigned char>('r')] = '\r';
      to[static_cast<unsigned char>('t')] = '\t';
      to[static_cast<unsigned char>('v')] = '\v';
    }
  };
  static constexpr OneByteEscapes kOneByteEscapes{};

  // After a backslash inside a string: writes what the escape stands for at
  // `to` (room for four bytes made) and moves it past. False when the escape
  // is malformed.
  bool escape(char*& to) {
    int c = peek();
    if (c < 0) return false;  // the string is unterminated
    if (const char one = kOneByteEscapes.to[c]) {
      *to++ = one;
      ++p_;
      return true;
    }
    if (c != 'u') {
      // Not an escape: the backslash stands for itself and the byte after
      // it is read as if no backslash preceded it.
      *to++ = '\\';
      return true;
    }
    // A \u escape that collectString() did not take whole: near the end of
    // the buffer, half of a pair, or malformed; digit by digit.
    ++p_;
    std::uint32_t cp;
    if (!hexEscape(cp)) return false;
    if (isHighSurrogate(cp)) {
      if (!ensure(2) || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      std::uint32_t low;
      if (!hexEscape(low) || !isLowSurrogate(low)) return false;
      cp = surrogatePair(cp, low);
    }
    to = putUtf8(to, cp);
    return true;
  }

  [[gnu::always_inline]] Token string() {
    ++p_;  // the opening quote
    // The common string lies whole in the buffer without escapes or line
    // breaks: its text is a view of the buffer.
    const char* s = findStringStop(p_, end_);
    if (s < end_ && *s == '"') [[likely]] {
      scalar_.text = std::string_view(p_, static_cast<std::size_t>(s - p_));
      p_ = s + 1;
      return tString;
    }
    return collectString(s);
  }

  // A string that string() could not take as a view: its plain run up to s
  // is copied, and the rest collected across escapes, line breaks and
  // refills, written through a cursor into collected_.
  [[gnu::noinline]] Token collectString(const char* s) {
    char* to = collected_.room(collected_.begin(), static_cast<std::size_t>(s - p_) + kEscapeRoom);
    std::memcpy(to, p_, static_cast<std::size_t>(s - p_));
    to += s - p_;
    p_ = s;
    for (;;) {
      if (p_ == end_ && !refill()) return tInvalid;  // unterminated
      // Escapes often follow one another: no run to look for between them.
      if (*p_ != '\\') {
        s = findStringStop(p_, end_);
        const auto n = static_cast<std::size_t>(s - p_);
        to = collected_.room(to, n + kEscapeRoom);
        std::memcpy(to, p_, n);
        to += n;
        p_ = s;
        if (s == end_) continue;
      } else {
        to = collected_.room(to, kEscapeRoom);
      }
      char c = *p_++;
      if (c == '"') break;
      if (c == '\\') {
        // The one-byte escapes and a \u escape of one code point, whole in
        // the buffer, without the checks of the general route.
        if (end_ - p_ >= 5) [[likely]] {
          if (const char one = kOneByteEscapes.to[static_cast<unsigned char>(*p_)]) {
            *to++ = one;
            ++p_;
            continue;
          }
          std::uint32_t cp;
          if (*p_ == 'u' && fourHexDigits(p_ + 1, cp) && !isHighSurrogate(cp)) {
            p_ += 5;
            to = putUtf8(to, cp);
            continue;
          }
        }
        if (!escape(to)) return tInvalid;
      } else if (c == '\n') {
        *to++ = '\n';
        lineBreak();
      } else {  // a raw CR, or CR LF, is one CR
        *to++ = '\r';
        afterCarriageReturn();
      }
    }
    scalar_.text = std::string_view(collected_.begin(), static_cast<std::size_t>(to - collected_.begin()));
    return tString;
  }

  // ---- grammar ----

  // The value that starts with token t.
  Value value(Token t) {
    if (isScalar(t)) return b_.scalar(t, scalar_);
    if (t == tArrayOpen) return array();
    if (t == tObjectOpen) return object();
    error(kValueExpected);
  }

  // After a value inside a compound: the next token, taking a comma that
  // follows at once without the whole token loop (compact documents put it
  // right after what precedes).
  [[gnu::always_inline]] Token afterItem() {
    if (p_ != end_ && *p_ == ',') {
      ++p_;
      return tComma;
    }
    return next();
  }

  [[gnu::noinline]] Value array() {
    DepthGuard guard;
    typename Builder::ArrayFrame frame = b_.arrayBegin();
    Token t = next();
    while (t != tArrayClose) {
      // A scalar goes from the token straight to its place; the numbers of
      // number arrays each by a call whose kind is known where it is made.
      if (t == tString) {
        b_.item(frame, b_.scalar(tString, scalar_));
      } else if (t == tFloat) {
        b_.item(frame, b_.scalar(tFloat, scalar_));
      } else if (t == tInteger) {
        b_.item(frame, b_.scalar(tInteger, scalar_));
      } else if (isScalar(t)) {
        b_.item(frame, b_.scalar(t, scalar_));
      } else {
        b_.item(frame, value(t));
      }
      t = afterItem();
      if (t == tComma) {
        t = next();  // one comma before the closing bracket is allowed
      } else if (t != tArrayClose) {
        error(kArrayEndExpected);
      }
    }
    return b_.arrayEnd(frame);
  }

  [[gnu::noinline]] Value object() {
    DepthGuard guard;
    typename Builder::ObjectFrame frame = b_.objectBegin();
    Token t = next();
    while (t != tObjectClose) {
      if (t != tString) error(kKeyExpected);
      typename Builder::Key key = b_.key(frame, scalar_.text);
      if (p_ != end_ && *p_ == ':') {
        ++p_;
      } else if (next() != tColon) {
        error(kColonExpected);
      }
      Token vt = next();
      if (isScalar(vt)) {
        b_.member(frame, std::move(key), b_.scalar(vt, scalar_));
      } else {
        b_.member(frame, std::move(key), value(vt));
      }
      t = afterItem();
      if (t == tComma) {
        t = next();
      } else if (t != tObjectClose) {
        error(kObjectEndExpected);
      }
    }
    return b_.objectEnd(frame);
  }

  ByteSource& in_;
  Builder& b_;
  std::unique_ptr<char[]> buf_;
  const char* p_;
  const char* end_;
  bool ended_ = false;
  std::uint64_t offset_ = 0;     // of buf_[0] in the input
  std::uint64_t line_ = 1;
  std::uint64_t lineStart_ = 0;  // input offset where the current line starts
  ScalarToken scalar_;           // the payload of the last scalar token
  std::string text_;             // bytes of a number that is being collected
  CollectedText collected_;      // and of a string
};

// Closes the stream however reading ends.
struct CloseOnExit {
  ByteSource& in;
  ~CloseOnExit() { in.close(); }
};

// One document from `in` through `builder`: the root's Value. Failures as
// readJsonDocument's; the stream is closed on every path.
template <class Builder>
typename Builder::Value parseDocument(ByteSource& in, Builder& builder) {
  CloseOnExit closer{in};
  Parser<Builder> parser(in, builder);
  return parser.document();
}

}  // namespace corvale::jsonparse
