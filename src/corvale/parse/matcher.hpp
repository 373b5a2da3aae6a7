// The matching engine of the text grammar: one function per rule, in the order
// of the rule tables, with the return and backtrack entries that a
// backtracking PEG engine would hold counted at the points where it holds
// them, so acceptance, furthest failure, action order and stack limits are
// those of that engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "corvale/internal/failure.hpp"
#include "corvale/parse/byte_classes.hpp"
#include "corvale/parse/conversions.hpp"
#include "corvale/text/decimal_digits.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale {

struct MatchResult {
  bool success = false;
  std::size_t matchLen = 0;  // where matching stopped
  std::size_t matchMax = 0;  // the furthest failure
};

// Raises the rejection of a text that is not a document: "failed to parse
// Corvale:\n" and the text from the furthest failure on.
[[noreturn]] void failNotADocument(std::string_view text, std::size_t matchMax);

// Both stacks of the engine hold at most this many entries.
inline constexpr int kMatchStackLimit = 1024;

// Raises "<name> stack overflow, depth><limit>".
[[noreturn]] inline void failStackOverflow(std::string_view name, int limit) {
  std::string message(name);
  message += " stack overflow, depth>";
  message += std::to_string(limit);
  fail(message);
}

// The compounds whose openings an Actions may be told of.
enum class Compound : std::uint8_t { record, sequence, dictionary, set, embedded };

// Runs the grammar over one text. `Actions` receives each rule's action when
// the rule has matched, in the order the rules finish:
//   std::size_t height();  the mark a compound's action gets back
//   onRecord / onSequence / onDictionary / onSet (start, mark)
//   onEmbedded / onCompact (start)
//   onBoolean / onFloat / onDouble / onSignedInteger / onString / onRawBytes /
//   onHexBytes / onBase64Bytes / onSymbol (start, text)
// where start is the offset at which the rule's match began. Actions that
// also take onFloat / onDouble (start, text, DecimalParts) and
// onSignedInteger (start, text, IntegerParts) get those instead, with what
// the scan of the number found. Actions that also take
//   onOpen(Compound) and onAbandon()
// are told when a compound's opening bytes have matched ("<", "[", "{", "#{",
// "#!"), and each such opening is then followed by that compound's own action
// or, where the rule fails after all, by onAbandon, innermost first: an
// Actions that puts a compound's lead before its members can take it back.
// An action's failure passes through unchanged. Pushing an entry beyond either stack's
// limit raises its overflow message; a text that is not a document is
// reported in the result. The limits are parameters (run-time ones, so
// that tests at many limits do not each compile a matcher) only so that tests
// can make each stack overflow first. A matcher without `kFurthestFailure`
// keeps no furthest failure (its matchMax is 0) and otherwise runs alike,
// acceptance, stacks and actions: for a caller that, on a rejected text,
// matches it again to report where.
template <class Actions, bool kFurthestFailure = true>
class Matcher {
 public:
  Matcher(std::string_view text, Actions& actions, int returnLimit = kMatchStackLimit,
          int backtrackLimit = kMatchStackLimit)
      : s_(reinterpret_cast<const std::uint8_t*>(text.data())),
        n_(text.size()),
        actions_(actions),
        returnLimit_(returnLimit),
        backtrackLimit_(backtrackLimit) {}

  MatchResult match() {
    pos_ = 0;
    matchMax_ = 0;
    bool ok = document();
    return {ok, pos_, matchMax_};
  }

 private:
  using M = Matcher;

  // Return entries an invocation holds while the rule runs: one, and one more
  // for a rule with an action; an invocation in the final place of the
  // invoking rule's last alternative holds one fewer.
  static constexpr int kRule = 1;
  static constexpr int kActionRule = 2;
  static constexpr int kTailRule = 0;
  static constexpr int kTailActionRule = 1;

  // One invocation's return entries.
  class Invocation {
   public:
    Invocation(Matcher& m, int entries) : m_(m), entries_(entries) {
      m_.returnDepth_ += entries;
      if (m_.returnDepth_ > m_.returnLimit_) {
        m_.returnDepth_ -= entries;
        failStackOverflow("return", m_.returnLimit_);
      }
    }
    ~Invocation() { m_.returnDepth_ -= entries_; }
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;

   private:
    Matcher& m_;
    int entries_;
  };

  // One open alternative: an ordered choice's alternative other than its
  // last, one repetition of a repeated operand, or the operand of an
  // optional part or a not-predicate. Where that alternative or operand
  // starts with a byte test made in place, the entry is opened only after the
  // test has succeeded, and a lone byte test opens none.
  class Open {
   public:
    [[gnu::always_inline]] explicit Open(Matcher& m) : m_(m) {
      if (++m_.backtrackDepth_ > m_.backtrackLimit_) [[unlikely]] {
        --m_.backtrackDepth_;
        failStackOverflow("backtrace", m_.backtrackLimit_);
      }
    }
    [[gnu::always_inline]] ~Open() { --m_.backtrackDepth_; }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    Matcher& m_;
  };

  template <bool (Matcher::*rule)()>
  bool invoke(int entries) {
    Invocation entry(*this, entries);
    return (this->*rule)();
  }

  // --- byte tests: a failed test counts toward the furthest failure at the
  // offset of the byte it examined (the text's length at its end).

  void failedAt(std::size_t offset) {
    if constexpr (kFurthestFailure) {
      if (offset > matchMax_) matchMax_ = offset;
    }
  }

  bool byte(std::uint8_t c) {
    if (pos_ < n_ && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    failedAt(pos_);
    return false;
  }

  // A literal of two bytes fails at the first byte that differs.
  bool literal(std::uint8_t c1, std::uint8_t c2) {
    if (!byte(c1)) return false;
    if (byte(c2)) return true;
    --pos_;
    return false;
  }

  bool inClass(grammar::ByteClass c) {
    if (pos_ < n_ && grammar::inClass(s_[pos_], c)) {
      ++pos_;
      return true;
    }
    failedAt(pos_);
    return false;
  }

  // A run of class bytes, as a repetition of a lone class test: no entries,
  // and the test that ends it counts where it failed. The offset is kept in
  // a local so that the loop does not store it back at every byte.
  [[gnu::always_inline]] void runOf(grammar::ByteClass c) {
    std::size_t p = pos_;
    while (p < n_ && grammar::inClass(s_[p], c)) ++p;
    pos_ = p;
    failedAt(p);
  }

  // runOf(kStringChar), sixteen bytes at a time: StringChar is exactly the
  // bytes that the text writer leaves unescaped (a test holds the two
  // definitions to each other), and strings are most of many documents.
  void runOfStringChars() {
    const std::size_t p = detail::nextEscape(reinterpret_cast<const char*>(s_), pos_, n_);
    pos_ = p;
    failedAt(p);
  }

  // A not-predicate over a single class test: no entry; an operand that
  // matches counts toward the furthest failure where it ended.
  bool notInClass(grammar::ByteClass c) {
    if (pos_ < n_ && grammar::inClass(s_[pos_], c)) {
      failedAt(pos_ + 1);
      return false;
    }
    failedAt(pos_);
    return true;
  }

  std::string_view textOf(std::size_t from, std::size_t to) const {
    return {reinterpret_cast<const char*>(s_) + from, to - from};
  }

  // --- structure rules

  // Document: Value Ws !.
  // The start rule holds no return entry of its own; its Value does.
  bool document() {
    if (!invoke<&M::value>(kRule)) return false;
    wsRule();
    // !. : the operand is a lone byte test, so no entry.
    if (pos_ < n_) {
      failedAt(pos_ + 1);
      pos_ = 0;
      return false;
    }
    failedAt(n_);
    return true;
  }

  // Value: Ws ( Record / Collection / Atom / Embedded / Compact )
  //      / Ws "@" Value Value
  //      / Ws ";" ( !0x0A . )* 0x0A Value
  bool value() {
    DepthGuard level;
    const std::size_t origin = pos_;
    for (;;) {
      const std::size_t start = pos_;
      std::size_t afterWs;
      {
        Open alternative(*this);
        wsRule();
        afterWs = pos_;
        // Shortcut: Record begins with "<", Collection with "[", "{" or
        // "#", and Embedded and Compact with "#"; on any other byte each
        // fails at its first test, here. Skipping them leaves the same
        // furthest failure, and where their entries (at most 2 return and 1
        // backtrack entries above this point for Record, Embedded and
        // Compact, 3 and 2 for Collection) still fit, the same stacks.
        const int first = peek();
        const bool tryRecord = first == '<' || !room(2, 1);
        const bool tryCollection = first == '[' || first == '{' || first == '#' || !room(3, 2);
        const bool hash = first == '#' || !room(2, 1);
        if (!(tryRecord && tryCollection)) failedAt(pos_);
        if (tryRecord) {
          Open inner(*this);
          if (invoke<&M::record>(kActionRule)) return true;
        }
        if (tryCollection) {
          Open inner(*this);
          if (invoke<&M::collection>(kRule)) return true;
        }
        {
          Open inner(*this);
          if (invoke<&M::atom>(kRule)) return true;
        }
        if (hash) {
          {
            Open inner(*this);
            if (invoke<&M::embedded>(kActionRule)) return true;
          }
          if (invoke<&M::compact>(kActionRule)) return true;
        } else {
          failedAt(pos_);
        }
        pos_ = start;
      }
      // Shortcut: the other two alternatives take the same entries as the
      // first took before its Ws, so they cannot overflow here, and on a
      // byte other than "@" or ";" both fail where the first one's Ws
      // stopped.
      if (afterWs >= n_ || (s_[afterWs] != '@' && s_[afterWs] != ';')) {
        failedAt(afterWs);
        pos_ = origin;
        return false;
      }
      {
        Open alternative(*this);
        wsRule();
        if (byte('@') && invoke<&M::value>(kRule) && invoke<&M::value>(kRule)) return true;
        pos_ = start;
      }
      wsRule();
      if (!byte(';') || !commentToLineEnd()) {
        pos_ = origin;
        return false;
      }
      // The Value after a comment is the last alternative's final
      // invocation: it holds no entry, so it runs as the next round here and
      // any number of comments cost nothing.
    }
  }

  // ( !0x0A . )* 0x0A, which takes no backtrack entry. Each !0x0A that fails
  // its operand counts at the byte it examined; only the line feed's
  // (matched, one past it) or the end of the text can be the furthest.
  bool commentToLineEnd() {
    const void* lf = std::memchr(s_ + pos_, 0x0A, n_ - pos_);
    if (lf == nullptr) {
      failedAt(n_);
      return false;
    }
    pos_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - s_) + 1;
    failedAt(pos_);
    return true;
  }

  // An invocation of Value (one return entry) where the byte after the
  // whitespace ahead starts no alternative of Value but Atom's: not "<",
  // "[", "{", "#", "@" or ";". There Value's run is its first alternative's
  // Ws, every test before Atom failing at the byte after it, and Atom, with
  // Value's entries held around it: so much is done here directly, where
  // Value's own shortcuts would also be taken (its entries and theirs fit).
  // Value's nesting guard is left out with it: Atom does not nest.
  [[gnu::always_inline]] bool elementValue() { return elementValue(roomForElement()); }

  // The invocations of Value and Atom and Value's two open alternatives
  // (2 return and 2 backtrack entries) hold below each rule taken in an
  // element. Where the deepest of those rules fits above them, no check
  // there can fail, and it is made once: for every element and Ws of one
  // repetition of a compound's members, whose stacks are the same.
  bool roomForElement() const { return room(2 + 4, 2 + 3); }

  // elementValue where roomForElement() has answered `roomy` at these stacks.
  [[gnu::always_inline]] bool elementValue(bool roomy) {
    if (!roomy && !room(4, 3)) return invoke<&M::value>(kRule);
    const std::size_t origin = pos_;
    std::size_t p = origin;
    if (p == n_) return invoke<&M::value>(kRule);
    std::uint8_t start = kElementStart[s_[p]];
    if (start == kSpace) [[unlikely]] {
      do ++p;
      while (p < n_ && (start = kElementStart[s_[p]]) == kSpace);
      if (p == n_) return invoke<&M::value>(kRule);
    }
    const int first = s_[p];
    // A double quote, the commonest first byte (every key of a JSON-like
    // text), is a byte at which only Atom can match.
    if (first != 0x22) {
      if (start == kHash) return hashElement(origin, p);
      if (start == kOpen) return openElement(origin, p);
      if (start == kRecordOpen) return recordElement(origin, p);
      if (start != kAtomOnly) return invoke<&M::value>(kRule);
    }
    pos_ = p;
    failedAt(p);
    // A string, where String's entries (3 return and 3 backtrack entries
    // above Atom's) fit too: Atom's tests before String fail at this byte.
    // Its one-step path looks at neither stack, so the entries below it are
    // not pushed for it.
    if (first == 0x22 && (roomy || room(2 + 3, 2 + 3)) && stringInOnePass(p)) return true;
    // A symbol of ASCII bytes, where Symbol's entries (at most 4 return and
    // 3 backtrack entries above Atom's) fit: likewise up to Symbol.
    if (grammar::inClass(static_cast<std::uint8_t>(first), grammar::kLetter | grammar::kSymbolPunct) &&
        (roomy || room(2 + 4, 2 + 3)) && symbolInOnePass(p))
      return true;
    // A number, where Atom's entries for it fit too: Atom's tests before
    // the numbers fail at this byte, and after them only Symbol's, whose
    // NonAsciiChar predicate matches this ASCII byte and fails one past it.
    // The scan remembers the stacks' heights, with the entries below it.
    if ((first == '-' || grammar::inClass(static_cast<std::uint8_t>(first), grammar::kDigit)) &&
        (roomy || room(2 + 3, 2 + 2))) {
      if (numberInOnePass(2, 2)) return true;
      failedAt(pos_ + 1);
      return reset(origin);
    }
    // A byte that begins no atom, such as the bracket that closes the
    // compound, where Atom's entries fit (so it takes its own shortcuts):
    // Atom fails at it, and its Symbol's NonAsciiChar predicate matches it
    // and fails one past it.
    if (kBeginsNoAtom[static_cast<std::uint8_t>(first)] && (roomy || room(2 + 3, 2 + 2))) {
      failedAt(p + 1);
      return reset(origin);
    }
    Held held(*this, 2, 2);
    if (atom()) return true;
    return reset(origin);
  }

  static constexpr auto kBeginsNoAtom = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x80; ++b) {
      const auto c = static_cast<std::uint8_t>(b);
      t[c] = !grammar::inClass(c, grammar::kDigit | grammar::kLetter | grammar::kSymbolPunct) && c != '#' &&
             c != 0x22 && c != '-' && c != '|';
    }
    return t;
  }();

  // elementValue's way at "#", at p after the whitespace from origin, with
  // its conditions met. Before a byte other than "{", "!" or "=" only Atom
  // can match: Record and Collection's Sequence and Dictionary fail at the
  // "#", Set at the byte after it, and so do Embedded and Compact after
  // Atom.
  bool hashElement(std::size_t origin, std::size_t p) {
    if (p + 1 < n_ && (s_[p + 1] == '{' || s_[p + 1] == '!' || s_[p + 1] == '=')) return invoke<&M::value>(kRule);
    pos_ = p;
    failedAt(p + 1);
    Held held(*this, 2, 2);
    // A boolean or a base64 byte string, where the entries of Atom's
    // alternatives up to it (at most 3 return and 2 backtrack entries above
    // Atom's) fit: every test of those before it fails at the byte after
    // the "#".
    if (p + 1 < n_ && room(4, 4)) {
      const std::uint8_t second = s_[p + 1];
      if (second == 'f' || second == 't') {
        pos_ = p + 2;
        actions_.onBoolean(p, textOf(p, p + 2));
        return true;
      }
      if (second == '[' && base64InOnePass(p)) return true;
    }
    if (atom()) return true;
    return reset(origin);
  }

  // Base64Bytes' tests made in one pass from its "#" at `start`: the
  // failures on the way lie before the byte where the run of symbols and
  // whitespace stops, where the last ones fail. A text that the rule does
  // not match is left to it: false, with nothing changed.
  bool base64InOnePass(std::size_t start) {
    std::size_t p = start + 2;
    while (p < n_ && grammar::inClass(s_[p], grammar::kWsChar)) ++p;
    const std::size_t from = p;
    while (p < n_ && grammar::inClass(s_[p], grammar::kBase64Char)) {
      ++p;
      while (p < n_ && grammar::inClass(s_[p], grammar::kWsChar)) ++p;
    }
    if (p == n_ || s_[p] != ']') return false;
    failedAt(p);
    pos_ = p + 1;
    actions_.onBase64Bytes(start, textOf(from, p));
    return true;
  }

  // elementValue's way at "<": Record is tried, Collection fails at this
  // byte, and Atom is tried after Record as Value would, with Value's
  // entries held and its nesting guard.
  bool recordElement(std::size_t origin, std::size_t p) {
    DepthGuard level;
    pos_ = p;
    failedAt(p);
    {
      // The invocations of Value and Record (an action rule), and Value's
      // two open alternatives.
      Held held(*this, 3, 2);
      if (record()) return true;
    }
    Held held(*this, 2, 2);
    if (atom()) return true;
    return reset(origin);
  }

  // elementValue's way at "[" or "{": Record fails at it, Collection is
  // tried, and Atom after it as Value would, with Value's entries held and
  // its nesting guard.
  bool openElement(std::size_t origin, std::size_t p) {
    DepthGuard level;
    pos_ = p;
    failedAt(p);
    // The invocations of Value and of Collection or Atom, and Value's two
    // open alternatives.
    Held held(*this, 2, 2);
    if (collection()) return true;
    if (atom()) return true;
    return reset(origin);
  }

  // What a byte is where a Value starts: whitespace, a byte at which of
  // Value's alternatives only Atom's can match, "#", "[" or "{", "<", or
  // another.
  static constexpr std::uint8_t kOther = 0;
  static constexpr std::uint8_t kAtomOnly = 1;
  static constexpr std::uint8_t kSpace = 2;
  static constexpr std::uint8_t kHash = 3;
  static constexpr std::uint8_t kOpen = 4;
  static constexpr std::uint8_t kRecordOpen = 5;
  static constexpr auto kElementStart = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      t[static_cast<std::size_t>(b)] = grammar::inClass(static_cast<std::uint8_t>(b), grammar::kWsChar) ? kSpace : kAtomOnly;
    for (char c : {'@', ';'}) t[static_cast<unsigned char>(c)] = kOther;
    t['#'] = kHash;
    t['['] = t['{'] = kOpen;
    t['<'] = kRecordOpen;
    return t;
  }();

  // Entries held without a limit check, where room() has shown they fit.
  class Held {
   public:
    Held(Matcher& m, int returns, int backtracks) : m_(m), returns_(returns), backtracks_(backtracks) {
      m_.returnDepth_ += returns;
      m_.backtrackDepth_ += backtracks;
    }
    ~Held() {
      m_.returnDepth_ -= returns_;
      m_.backtrackDepth_ -= backtracks_;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Matcher& m_;
    int returns_;
    int backtracks_;
  };

  // An invocation of Ws (one return entry): its check only where the entry
  // might not fit, as Ws invokes nothing. Inlined: it runs between any two
  // tokens, mostly over a byte or two.
  [[gnu::always_inline]] void wsRule() { wsRule(false); }

  // wsRule where roomForElement() has answered `roomy` at these stacks: its
  // entry fits then.
  [[gnu::always_inline]] void wsRule(bool roomy) {
    if (roomy || returnDepth_ < returnLimit_) [[likely]]
      ws();
    else
      invoke<&M::ws>(kRule);
  }

  // Ws: WsChar*
  [[gnu::always_inline]] bool ws() {
    runOf(grammar::kWsChar);
    return true;
  }

  // Record: "<" Value Value* Ws ">"
  bool record() {
    const std::size_t start = pos_;
    const std::size_t mark = actions_.height();
    if (!byte('<')) return false;
    opened(Compound::record);
    if (!elementValue()) return abandon(start);
    for (;;) {
      Open repetition(*this);
      if (!elementValue(roomForElement())) break;
    }
    wsRule();
    if (!byte('>')) return abandon(start);
    actions_.onRecord(start, mark);
    return true;
  }

  // Collection: Sequence / Dictionary / Set
  // Shortcut: Sequence and Dictionary are skipped on a byte other than
  // their opening one, where their entries (2 return and 1 backtrack entries
  // above this point) still fit; either fails at that byte.
  bool collection() {
    const int first = peek();
    const bool all = !room(2, 1);
    if (!all) failedAt(pos_);
    if (all || first == '[') {
      Open alternative(*this);
      if (invoke<&M::sequence>(kActionRule)) return true;
    }
    if (all || first == '{') {
      Open alternative(*this);
      if (invoke<&M::dictionary>(kActionRule)) return true;
    }
    return invoke<&M::set>(kTailActionRule);
  }

  // Sequence: "[" Ws ( Value Ws )* "]"
  bool sequence() {
    const std::size_t start = pos_;
    const std::size_t mark = actions_.height();
    if (!byte('[')) return false;
    opened(Compound::sequence);
    wsRule();
    for (;;) {
      Open repetition(*this);
      const bool roomy = roomForElement();
      if (!elementValue(roomy)) break;
      wsRule(roomy);
    }
    if (!byte(']')) return abandon(start);
    actions_.onSequence(start, mark);
    return true;
  }

  // Dictionary: "{" Ws ( Value Ws ":" Ws Value Ws )* "}"
  bool dictionary() {
    const std::size_t start = pos_;
    const std::size_t mark = actions_.height();
    if (!byte('{')) return false;
    opened(Compound::dictionary);
    wsRule();
    for (;;) {
      Open repetition(*this);
      const std::size_t pair = pos_;
      const bool roomy = roomForElement();
      if (!elementValue(roomy)) break;
      if (roomy && pos_ < n_ && s_[pos_] == ':') [[likely]] {
        // The colon right after the key: Ws fails its first test on it.
        failedAt(pos_);
        ++pos_;
      } else {
        wsRule(roomy);
        if (!byte(':')) {
          pos_ = pair;
          break;
        }
      }
      // Ws before the value: where its entry fits, the value's own Ws,
      // which the element takes in place, takes the same bytes with the
      // same tests.
      if (!roomy) wsRule(roomy);
      if (!elementValue(roomy)) {
        pos_ = pair;
        break;
      }
      wsRule(roomy);
    }
    if (!byte('}')) return abandon(start);
    actions_.onDictionary(start, mark);
    return true;
  }

  // Set: "#{" Ws ( Value Ws )* "}"
  bool set() {
    const std::size_t start = pos_;
    const std::size_t mark = actions_.height();
    if (!literal('#', '{')) return false;
    opened(Compound::set);
    wsRule();
    for (;;) {
      Open repetition(*this);
      const bool roomy = roomForElement();
      if (!elementValue(roomy)) break;
      wsRule(roomy);
    }
    if (!byte('}')) return abandon(start);
    actions_.onSet(start, mark);
    return true;
  }

  // Embedded: "#!" Value
  bool embedded() {
    const std::size_t start = pos_;
    if (!literal('#', '!')) return false;
    opened(Compound::embedded);
    if (!invoke<&M::value>(kTailRule)) return abandon(start);
    actions_.onEmbedded(start);
    return true;
  }

  // Compact: "#=" Ws ByteString
  bool compact() {
    const std::size_t start = pos_;
    if (!literal('#', '=')) return false;
    wsRule();
    if (!invoke<&M::byteString>(kTailRule)) return reset(start);
    actions_.onCompact(start);
    return true;
  }

  // --- atom rules

  // Atom: Boolean / Float / Double / SignedInteger / String / ByteString / Symbol
  bool atom() {
    // Shortcut: Boolean and ByteString begin with "#", the numbers with "-"
    // or a digit, String with a double quote; on any other byte each fails
    // at its first test, here. Skipping them leaves the same furthest
    // failure, and where their entries (at most 3 return and 2 backtrack
    // entries above this point) still fit, the same stacks.
    const int first = peek();
    const bool all = !room(3, 2);
    const bool hash = all || first == '#';
    const bool number = all || first == '-' || (first >= 0 && grammar::inClass(static_cast<std::uint8_t>(first), grammar::kDigit));
    const bool quote = all || first == 0x22;
    // Symbol begins with a letter, a SymbolPunct byte, a byte from 0x80 up
    // or "|"; on another ASCII byte its NonAsciiChar predicate matches that
    // byte, so its furthest failure is one past it.
    const bool trySymbol = all || first < 0 || first >= 0x80 || first == '|' ||
                        grammar::inClass(static_cast<std::uint8_t>(first), grammar::kLetter | grammar::kSymbolPunct);
    if (!(hash && number && quote)) failedAt(pos_);
    if (hash) {
      Open alternative(*this);
      if (invoke<&M::boolean>(kActionRule)) return true;
    }
    if (number && !all) {
      if (numberInOnePass()) return true;
    } else if (number) {
      {
        Open alternative(*this);
        if (invoke<&M::floatRule>(kActionRule)) return true;
      }
      {
        Open alternative(*this);
        if (invoke<&M::doubleRule>(kActionRule)) return true;
      }
      {
        Open alternative(*this);
        if (invoke<&M::signedInteger>(kActionRule)) return true;
      }
    }
    if (quote) {
      Open alternative(*this);
      if (invoke<&M::string>(kActionRule)) return true;
    }
    if (hash) {
      Open alternative(*this);
      if (invoke<&M::byteString>(kRule)) return true;
    }
    if (!trySymbol) {
      failedAt(pos_ + 1);
      return false;
    }
    return invoke<&M::symbol>(kTailActionRule);
  }

  // Float / Double / SignedInteger where the entries of the three (3 return
  // and 2 backtrack entries above Atom's) fit: FloatText is scanned once,
  // and its outcome decides all three with the same failed tests as the
  // rule-by-rule run, which counts them in the first FloatText, then the
  // "f" of Float, and repeats nothing after it.
  // `heldReturns` and `heldBacktracks` are entries that the caller holds
  // below the scan without having pushed them.
  bool numberInOnePass(int heldReturns = 0, int heldBacktracks = 0) {
    const std::size_t start = pos_;
    memoAt_ = start;
    memoReturnDepth_ = returnDepth_ + heldReturns;
    memoBacktrackDepth_ = backtrackDepth_ + heldBacktracks;
    memoFloatEnd_ = memoIntegerEnd_ = kNoMatch;
    if (floatTextInOnePass(start)) {
      const std::size_t end = pos_;
      if (byte('f')) {
        floatAction(start, end);
        return true;
      }
      doubleAction(start, end);
      return true;
    }
    if (memoIntegerEnd_ == kNoMatch) return false;
    pos_ = memoIntegerEnd_;
    integerAction(start);
    return true;
  }

  // The number actions, with the scan's parts where the actions take them.
  // The double's is inlined into the one-pass scan and the integer's kept
  // out of it: so the commonest float path holds its registers.
  void floatAction(std::size_t start, std::size_t end) {
    if constexpr (requires { actions_.onFloat(start, textOf(start, end), memoFloatParts_); })
      actions_.onFloat(start, textOf(start, end), memoFloatParts_);
    else
      actions_.onFloat(start, textOf(start, end));
  }

  [[gnu::always_inline]] void doubleAction(std::size_t start, std::size_t end) {
    if constexpr (requires { actions_.onDouble(start, textOf(start, end), memoFloatParts_); })
      actions_.onDouble(start, textOf(start, end), memoFloatParts_);
    else
      actions_.onDouble(start, textOf(start, end));
  }

  [[gnu::noinline]] void integerAction(std::size_t start) {
    if constexpr (requires { actions_.onSignedInteger(start, textOf(start, pos_), memoIntegerParts_); }) {
      // The parts are those of the scan at this offset, or unknown.
      IntegerParts parts;
      if (start == memoAt_) parts = memoIntegerParts_;
      actions_.onSignedInteger(start, textOf(start, pos_), parts);
    } else {
      actions_.onSignedInteger(start, textOf(start, pos_));
    }
  }

  // Boolean: "#f" / "#t"
  bool boolean() {
    const std::size_t start = pos_;
    if (byte('#')) {
      Open alternative(*this);
      if (byte('f')) {
        actions_.onBoolean(start, textOf(start, pos_));
        return true;
      }
      pos_ = start;
    }
    if (!literal('#', 't')) return false;
    actions_.onBoolean(start, textOf(start, pos_));
    return true;
  }

  // Float: FloatText "f"
  bool floatRule() {
    const std::size_t start = pos_;
    if (!invoke<&M::floatText>(kRule)) return false;
    const std::size_t end = pos_;
    if (!byte('f')) return reset(start);
    floatAction(start, end);
    return true;
  }

  // Double: FloatText
  bool doubleRule() {
    const std::size_t start = pos_;
    if (!invoke<&M::floatText>(kTailRule)) return false;
    doubleAction(start, pos_);
    return true;
  }

  // SignedInteger: IntegerText
  bool signedInteger() {
    const std::size_t start = pos_;
    if (!invoke<&M::integerText>(kTailRule)) return false;
    integerAction(start);
    return true;
  }

  // FloatText: "-"? ( "0" / NonZeroDigit Digit* )
  //            ( "." Digit+ "e" ExpSign? Digit+ / "." Digit+ / "e" ExpSign? Digit+ )
  // Float, Double and SignedInteger match this text (or its integer part) at
  // the same offset one after the other. It runs no action and opens no
  // invocation, and its failed tests counted the first time, so the first
  // run's outcome stands for the repeats.
  bool floatText() {
    const std::size_t start = pos_;
    // A repeat never runs deeper than the first run did, so it cannot
    // overflow where that one did not; anything else is matched afresh.
    if (start == memoAt_ && returnDepth_ <= memoReturnDepth_ && backtrackDepth_ <= memoBacktrackDepth_)
      return recall(memoFloatEnd_);
    memoAt_ = start;
    memoReturnDepth_ = returnDepth_;
    memoBacktrackDepth_ = backtrackDepth_;
    memoFloatEnd_ = memoIntegerEnd_ = kNoMatch;
    memoFloatParts_ = {};
    memoIntegerParts_ = {};
    // Shortcut: the same tests in one pass, where the one backtrack entry
    // that the alternatives below open still fits.
    if (room(0, 1)) return floatTextInOnePass(start);
    byte('-');
    if (!byte('0')) {
      if (!inClass(grammar::kNonZeroDigit)) return reset(start);
      digits();
    }
    const std::size_t integerEnd = pos_;
    memoIntegerEnd_ = integerEnd;
    if (byte('.')) {
      Open alternative(*this);
      if (inClass(grammar::kDigit)) {
        digits();
        if (byte('e')) {
          inClass(grammar::kExpSign);
          if (inClass(grammar::kDigit)) return remember(digits());
        }
      }
      pos_ = integerEnd;
    }
    if (byte('.')) {
      Open alternative(*this);
      if (inClass(grammar::kDigit)) return remember(digits());
      pos_ = integerEnd;
    }
    if (byte('e')) {
      inClass(grammar::kExpSign);
      if (inClass(grammar::kDigit)) return remember(digits());
    }
    return reset(start);
  }

  // FloatText's tests made in one pass over the bytes, with the furthest
  // failure where the rule-by-rule run above puts it: every path past the
  // integer part fails a test at or beyond its end, so only the furthest
  // such test is counted, once. The digits are read by DecimalDigits, which
  // knows nothing of the grammar: "0" and the tests around each run are
  // here. Inlined: numbers are the bulk of many documents.
  [[gnu::always_inline]] bool floatTextInOnePass(std::size_t start) {
    const char* const text = reinterpret_cast<const char*>(s_);
    const char* const textEnd = text + n_;
    auto at = [text](const char* p) { return static_cast<std::size_t>(p - text); };
    auto isDigit = [textEnd](const char* p) {
      return p < textEnd && grammar::inClass(static_cast<std::uint8_t>(*p), grammar::kDigit);
    };
    // "-"? ( "0" / NonZeroDigit Digit* ), its digits read on the way.
    const char* p = text + start;
    const bool negative = p < textEnd && *p == '-';
    if (negative) ++p;
    DecimalDigits digits;
    if (p < textEnd && *p == '0') {
      ++p;
    } else if (p < textEnd && grammar::inClass(static_cast<std::uint8_t>(*p), grammar::kNonZeroDigit)) {
      p = digits.integer(text, p, textEnd);
    } else {
      failedAt(at(p));  // "0" and NonZeroDigit, where "-" failed too or after it
      return reset(start);
    }
    memoIntegerEnd_ = at(p);
    memoIntegerParts_ = {digits.mantissa(), digits.significantDigits(), negative, true};
    // "e" ExpSign? Digit+ from the "e" at `e`: where the exponent's digits
    // end, or nullptr, with nothing read; `far` becomes the test that failed
    // last.
    auto exponent = [&](const char* e, const char*& far) {
      const char* d = e + 1;
      bool expNegative = false;
      if (d < textEnd && grammar::inClass(static_cast<std::uint8_t>(*d), grammar::kExpSign))
        expNegative = *d++ == '-';  // else ExpSign failed at d
      if (!isDigit(d)) {
        far = d;
        return static_cast<const char*>(nullptr);
      }
      far = digits.exponent(text, d, textEnd, expNegative);
      return far;
    };
    const char* end = nullptr;
    const char* far = p;  // "." (both times) and "e" failed here
    if (p < textEnd && *p == '.') {
      if (!isDigit(p + 1)) {
        far = p + 1;  // Digit, in both alternatives that start with "."
      } else {
        // "." Digit+ matches whether or not an exponent follows.
        const char* const fraction = digits.fraction(text, p + 1, textEnd);
        end = far = fraction;  // Digit* and, without an exponent, "e"
        if (fraction < textEnd && *fraction == 'e') {
          if (const char* withExponent = exponent(fraction, far)) end = withExponent;
        }
      }
    } else if (p < textEnd && *p == 'e') {
      end = exponent(p, far);
    }
    failedAt(at(far));
    if (end == nullptr) return reset(start);
    memoFloatParts_ = digits.parts(negative);
    pos_ = at(end);
    return remember(pos_);
  }

  // IntegerText: "-"? ( "0" / NonZeroDigit Digit* )
  bool integerText() {
    const std::size_t start = pos_;
    if (start == memoAt_) return recall(memoIntegerEnd_);
    byte('-');
    if (!byte('0')) {
      if (!inClass(grammar::kNonZeroDigit)) return reset(start);
      digits();
    }
    return true;
  }

  // Digit*, after a first digit.
  std::size_t digits() {
    runOf(grammar::kDigit);
    return pos_;
  }

  // String: 0x22 Backslash? ( StringChar+ Backslash* )* 0x22
  bool string() {
    const std::size_t start = pos_;
    if (!byte(0x22)) return false;
    bool escaped;
    {
      Open optional(*this);
      escaped = invoke<&M::backslash>(kRule);
    }
    while (inClass(grammar::kStringChar)) {
      Open repetition(*this);
      runOfStringChars();
      for (;;) {
        Open inner(*this);
        if (!invoke<&M::backslash>(kRule)) break;
        escaped = true;
      }
    }
    if (!byte(0x22)) return reset(start);
    stringAction(start, escaped);
    return true;
  }

  // String's tests made in one pass from the opening quote at `start`, where
  // none of its entries can overflow. Every test that fails on the way lies
  // at or before the closing quote, where the last StringChar and Backslash
  // tests fail. A text that the rule does not match is left to it: false,
  // with nothing changed.
  [[gnu::always_inline]] bool stringInOnePass(std::size_t start) {
    const char* const text = reinterpret_cast<const char*>(s_);
    std::size_t c = start + 1;
    bool escaped = false;
    if (c < n_ && s_[c] == 0x5C) {
      ++c;
      escaped = true;
    } else {
      // The first run of StringChar bytes, none, one or more, as the loop
      // below would take it: most strings end with it.
      c = detail::nextEscapeNear(text, c, n_);
      if (c < n_ && s_[c] == 0x22) [[likely]]
        return stringClosedAt(start, c, false);
      while (c < n_ && s_[c] == 0x5C) {
        ++c;
        escaped = true;
      }
    }
    for (;;) {
      if (c >= n_) return false;
      if (s_[c] == 0x22) break;
      if (!grammar::inClass(s_[c], grammar::kStringChar)) return false;
      c = detail::nextEscapeNear(text, c, n_);
      while (c < n_ && s_[c] == 0x5C) {
        ++c;
        escaped = true;
      }
    }
    return stringClosedAt(start, c, escaped);
  }

  // The string from `start` to its closing quote at `close`, matched.
  [[gnu::always_inline]] bool stringClosedAt(std::size_t start, std::size_t close, bool escaped) {
    failedAt(close);
    pos_ = close + 1;
    stringAction(start, escaped);
    return true;
  }

  // Actions that take onString(start, text, escaped) are told whether a
  // backslash stands in the text: where none does, the string's bytes are
  // those between its quotes.
  [[gnu::always_inline]] void stringAction(std::size_t start, bool escaped) {
    if constexpr (requires { actions_.onString(start, textOf(start, pos_), escaped); })
      actions_.onString(start, textOf(start, pos_), escaped);
    else
      actions_.onString(start, textOf(start, pos_));
  }

  // Backslash: 0x5C
  bool backslash() { return byte(0x5C); }

  // ByteString: RawBytes / HexBytes / Base64Bytes
  bool byteString() {
    {
      Open alternative(*this);
      if (invoke<&M::rawBytes>(kActionRule)) return true;
    }
    {
      Open alternative(*this);
      if (invoke<&M::hexBytes>(kActionRule)) return true;
    }
    return invoke<&M::base64Bytes>(kTailActionRule);
  }

  // RawBytes: "#" 0x22 RawByteChar* 0x22
  bool rawBytes() {
    const std::size_t start = pos_;
    if (!byte('#')) return false;
    const std::size_t quote = pos_;
    if (!byte(0x22)) return reset(start);
    for (;;) {
      Open repetition(*this);
      if (!invoke<&M::rawByteChar>(kRule)) break;
    }
    if (!byte(0x22)) return reset(start);
    actions_.onRawBytes(start, textOf(quote, pos_));
    return true;
  }

  // RawByteChar: RawByte / Backslash ( EscapeTail / 0x22 / "x" Hex Hex )
  bool rawByteChar() {
    {
      Open alternative(*this);
      if (invoke<&M::rawByte>(kRule)) return true;
    }
    const std::size_t start = pos_;
    if (!invoke<&M::backslash>(kRule)) return false;
    {
      Open alternative(*this);
      if (invoke<&M::escapeTail>(kRule)) return true;
    }
    if (byte(0x22)) return true;
    if (byte('x') && inClass(grammar::kHex) && inClass(grammar::kHex)) return true;
    return reset(start);
  }

  // EscapeTail: 0x5C ( EscapeLetter / "u" Hex Hex Hex Hex )
  bool escapeTail() {
    const std::size_t start = pos_;
    if (!byte(0x5C)) return false;
    if (inClass(grammar::kEscapeLetter)) return true;
    if (byte('u') && inClass(grammar::kHex) && inClass(grammar::kHex) && inClass(grammar::kHex) &&
        inClass(grammar::kHex))
      return true;
    return reset(start);
  }

  // HexBytes: "#x" 0x22 Ws ( Hex Hex Ws )* 0x22
  bool hexBytes() {
    const std::size_t start = pos_;
    if (!literal('#', 'x')) return false;
    if (!byte(0x22)) return reset(start);
    wsRule();
    const std::size_t from = pos_;
    for (;;) {
      const std::size_t pair = pos_;
      if (!inClass(grammar::kHex)) break;
      Open repetition(*this);
      if (!inClass(grammar::kHex)) {
        pos_ = pair;
        break;
      }
      wsRule();
    }
    const std::size_t to = pos_;
    if (!byte(0x22)) return reset(start);
    actions_.onHexBytes(start, textOf(from, to));
    return true;
  }

  // Base64Bytes: "#[" Ws ( Base64Char Ws )* "]"
  bool base64Bytes() {
    const std::size_t start = pos_;
    if (!literal('#', '[')) return false;
    wsRule();
    const std::size_t from = pos_;
    if (room(1, 1)) {
      // Shortcut: the repetitions in one loop, where the entries of one (a
      // backtrack entry and an invocation) fit. Each test that failed on
      // the way lies before the byte that ends the loop, where the last one
      // fails.
      std::size_t p = pos_;
      while (p < n_ && grammar::inClass(s_[p], grammar::kBase64Char)) {
        ++p;
        while (p < n_ && grammar::inClass(s_[p], grammar::kWsChar)) ++p;
      }
      pos_ = p;
      failedAt(p);
    } else {
      for (;;) {
        Open repetition(*this);
        if (!invoke<&M::base64Char>(kRule)) break;
        wsRule();
      }
    }
    const std::size_t to = pos_;
    if (!byte(']')) return reset(start);
    actions_.onBase64Bytes(start, textOf(from, to));
    return true;
  }

  // Symbol: SymbolStart SymbolChar* / QuotedSymbol
  bool symbol() {
    const std::size_t start = pos_;
    {
      Open alternative(*this);
      if (invoke<&M::symbolStart>(kRule)) {
        symbolChars();
        actions_.onSymbol(start, textOf(start, pos_));
        return true;
      }
    }
    if (!invoke<&M::quotedSymbol>(kTailRule)) return false;
    actions_.onSymbol(start, textOf(start, pos_));
    return true;
  }

  // Symbol's tests made in one pass over a run of ASCII symbol bytes from
  // `start`, a Letter or SymbolPunct byte, where none of its entries can
  // overflow; a run that meets a byte from 0x80 up is left to the rule
  // (false, nothing changed). The tests that fail on the way lie at the end
  // of the run or one past it, where the NonAsciiChar predicate of the byte
  // that ends it matches that ASCII byte.
  [[gnu::always_inline]] bool symbolInOnePass(std::size_t start) {
    std::size_t p = start + 1;
    while (p < n_ && s_[p] < 0x80 && (grammar::inClass(s_[p], kAsciiSymbolChar) || s_[p] == '-')) ++p;
    if (p < n_ && s_[p] >= 0x80) return false;
    failedAt(p == n_ ? p : p + 1);
    pos_ = p;
    actions_.onSymbol(start, textOf(start, p));
    return true;
  }

  // SymbolChar*, after the SymbolStart.
  void symbolChars() {
    for (;;) {
      // Shortcut: ASCII SymbolChar bytes taken in one loop, where the
      // entries a SymbolChar on an ASCII byte pushes (2 return and 2
      // backtrack entries above this point) still fit. A digit, "-" or
      // SymbolPunct byte fails tests no further than one past it, which the
      // ASCII byte that ends the run (its NonAsciiChar predicate matches it)
      // or the end of the text passes; a byte from 0x80 up goes through the
      // rule.
      if (room(2, 2)) {
        std::size_t p = pos_;
        while (p < n_ && s_[p] < 0x80 && (grammar::inClass(s_[p], kAsciiSymbolChar) || s_[p] == '-')) ++p;
        pos_ = p;
        if (p == n_) {
          failedAt(p);
          return;
        }
        if (s_[p] < 0x80) {
          failedAt(p + 1);
          return;
        }
      }
      Open repetition(*this);
      if (!invoke<&M::symbolChar>(kRule)) return;
    }
  }

  static constexpr grammar::ByteClass kAsciiSymbolChar = grammar::kLetter | grammar::kSymbolPunct | grammar::kDigit;

  // QuotedSymbol: "|" QuotedSymbolChar* "|"
  // The bar is also a Utf8Char, so the run of characters takes the closing
  // bar with it and the rule never completes: a value that starts with "|"
  // is rejected, and the rejection quotes the text from where the run
  // stopped (the end of the text, or the first byte the run cannot take).
  // The text writer never writes symbols between bars, so nothing it
  // produces meets this.
  bool quotedSymbol() {
    const std::size_t start = pos_;
    if (!byte('|')) return false;
    for (;;) {
      Open repetition(*this);
      if (!invoke<&M::quotedSymbolChar>(kRule)) break;
    }
    if (!byte('|')) return reset(start);
    return true;
  }

  // QuotedSymbolChar: ( !EscapeTail Utf8Char ) / 0x22 / Backslash ( EscapeTail / "|" / "u" Hex )
  bool quotedSymbolChar() {
    const std::size_t start = pos_;
    {
      Open alternative(*this);
      bool escape;
      {
        Open predicate(*this);
        escape = invoke<&M::escapeTail>(kRule);
      }
      if (escape) {
        failedAt(pos_);  // the predicate's operand matched up to here
        pos_ = start;
      } else if (invoke<&M::utf8Char>(kRule)) {
        return true;
      }
    }
    if (byte(0x22)) return true;
    if (!invoke<&M::backslash>(kRule)) return false;
    {
      Open alternative(*this);
      if (invoke<&M::escapeTail>(kRule)) return true;
    }
    if (byte('|')) return true;
    if (byte('u') && inClass(grammar::kHex)) return true;
    return reset(start);
  }

  // SymbolStart: Letter / SymbolPunct / NonAsciiChar
  bool symbolStart() {
    if (inClass(grammar::kLetter)) return true;
    {
      Open alternative(*this);
      if (invoke<&M::symbolPunct>(kRule)) return true;
    }
    return invoke<&M::nonAsciiChar>(kTailRule);
  }

  // SymbolChar: Letter / SymbolPunct / NonAsciiChar / Digit / "-"
  bool symbolChar() {
    if (inClass(grammar::kLetter)) return true;
    {
      Open alternative(*this);
      if (invoke<&M::symbolPunct>(kRule)) return true;
    }
    {
      Open alternative(*this);
      if (invoke<&M::nonAsciiChar>(kRule)) return true;
    }
    if (inClass(grammar::kDigit)) return true;
    return byte('-');
  }

  // NonAsciiChar: !AsciiByte Utf8Char
  bool nonAsciiChar() {
    if (!notInClass(grammar::kAsciiByte)) return false;
    return invoke<&M::utf8Char>(kTailRule);
  }

  // Utf8Char: AsciiByte / Lead2 Cont / Lead3 Cont Cont / Lead4 Cont Cont Cont
  bool utf8Char() {
    if (inClass(grammar::kAsciiByte)) return true;
    const std::size_t start = pos_;
    if (inClass(grammar::kLead2)) {
      Open alternative(*this);
      if (inClass(grammar::kCont)) return true;
      pos_ = start;
    }
    if (inClass(grammar::kLead3)) {
      Open alternative(*this);
      if (inClass(grammar::kCont) && inClass(grammar::kCont)) return true;
      pos_ = start;
    }
    if (inClass(grammar::kLead4) && inClass(grammar::kCont) && inClass(grammar::kCont) &&
        inClass(grammar::kCont))
      return true;
    return reset(start);
  }

  // The three classes that are rules of their own: each test is an
  // invocation.
  bool rawByte() { return inClass(grammar::kRawByte); }
  bool base64Char() { return inClass(grammar::kBase64Char); }
  bool symbolPunct() { return inClass(grammar::kSymbolPunct); }

  // --- helpers

  // The byte at the offset, or -1 at the end of the text.
  int peek() const { return pos_ < n_ ? s_[pos_] : -1; }

  // Whether that many more entries fit on each stack: a shortcut skips
  // alternatives only where pushing their entries could not have overflowed.
  bool room(int returns, int backtracks) const {
    return returnDepth_ + returns <= returnLimit_ && backtrackDepth_ + backtracks <= backtrackLimit_;
  }

  // A failed rule leaves the offset where it began.
  bool reset(std::size_t start) {
    pos_ = start;
    return false;
  }

  static constexpr bool kTellsOpenings = requires(Actions& a) {
    a.onOpen(Compound::record);
    a.onAbandon();
  };

  void opened(Compound c) {
    if constexpr (kTellsOpenings) actions_.onOpen(c);
  }

  // A compound rule that fails after its opening bytes matched.
  bool abandon(std::size_t start) {
    if constexpr (kTellsOpenings) actions_.onAbandon();
    return reset(start);
  }

  bool remember(std::size_t end) {
    memoFloatEnd_ = end;
    return true;
  }

  bool recall(std::size_t end) {
    if (end == kNoMatch) return false;
    pos_ = end;
    return true;
  }

  static constexpr std::size_t kNoMatch = SIZE_MAX;

  const std::uint8_t* s_;
  std::size_t n_;
  Actions& actions_;
  const int returnLimit_;
  const int backtrackLimit_;
  std::size_t pos_ = 0;
  std::size_t matchMax_ = 0;
  int returnDepth_ = 0;
  int backtrackDepth_ = 0;
  // FloatText's outcome at memoAt_: where it and IntegerText end.
  std::size_t memoAt_ = kNoMatch;
  std::size_t memoFloatEnd_ = kNoMatch;
  std::size_t memoIntegerEnd_ = kNoMatch;
  int memoReturnDepth_ = 0;
  int memoBacktrackDepth_ = 0;
  // What the one-pass scan at memoAt_ found of the two numbers.
  DecimalParts memoFloatParts_;
  IntegerParts memoIntegerParts_;
};

}  // namespace corvale
