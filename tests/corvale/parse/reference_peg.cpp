/*
 * Builds a grammar as a table of expression trees and matches a text against it by recursive
 * descent. The constructor fills one slot per rule and then marks tail invocations, so the marks
 * depend on finished trees. A match starts at the Document rule; eval walks the nodes, looks up
 * rule references by index and passes operands that may be retried through evalOperand. One Run
 * carries the position, both simulated stack depths, the captures and the action log. Exceeding a
 * depth limit throws Overflow, which ends the run and becomes the result's error message.
 */
#include "reference_peg.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace corvale::testing {

namespace {

// The enumerators index rules_, and kRuleCount sizes that table, so it must stay last. A new rule
// needs a define call too, since the tail pass dereferences the expression in each slot.
enum R {
  Document, Value, Ws, Record, Collection, Sequence, Dictionary, Set, Embedded, Compact,
  Atom, Boolean, Float, Double, SignedInteger, FloatText, IntegerText, String, Backslash,
  ByteString, RawBytes, RawByteChar, EscapeTail, HexBytes, Base64Bytes, Symbol, SymbolStart,
  SymbolChar, NonAsciiChar, Utf8Char, QuotedSymbol, QuotedSymbolChar, RawByte, Base64Char, SymbolPunct,
  kRuleCount
};

bool between(std::uint8_t b, int lo, int hi) { return b >= lo && b <= hi; }
bool oneOf(std::uint8_t b, std::string_view set) { return set.find(static_cast<char>(b)) != std::string_view::npos; }

// The byte classes, written out again from their definitions.
bool wsChar(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20 || b == 0x2C; }
bool digit(std::uint8_t b) { return between(b, '0', '9'); }
bool nonZeroDigit(std::uint8_t b) { return between(b, '1', '9'); }
bool expSign(std::uint8_t b) { return b == '+' || b == '-'; }
// Bytes from 0x80 up pass, so a string's UTF-8 is not checked here, while control bytes such as a
// line feed end the run.
bool stringChar(std::uint8_t b) { return b >= 0x20 && b != '"' && b != '\\'; }
bool rawByte(std::uint8_t b) { return b == 0x14 || b == 0x15 || between(b, '#', '[') || between(b, ']', '~'); }
bool escapeLetter(std::uint8_t b) { return oneOf(b, "\"\\bfnrt{|"); }
bool hex(std::uint8_t b) { return digit(b) || between(b, 'A', 'F') || between(b, 'a', 'f'); }
bool letter(std::uint8_t b) { return between(b, 'A', 'Z') || between(b, 'a', 'z'); }
bool base64Char(std::uint8_t b) { return letter(b) || digit(b) || oneOf(b, "+-/=_"); }
bool symbolPunct(std::uint8_t b) { return oneOf(b, "!$%&*+./=?^_~"); }
bool asciiByte(std::uint8_t b) { return b < 0x80; }
// 0xC0 and 0xC1 are left out because they could only lead overlong forms of ASCII characters.
bool lead2(std::uint8_t b) { return between(b, 0xC2, 0xDF); }
bool lead3(std::uint8_t b) { return between(b, 0xE0, 0xEF); }
bool lead4(std::uint8_t b) { return between(b, 0xF0, 0xF4); }
bool cont(std::uint8_t b) { return between(b, 0x80, 0xBF); }

struct Overflow : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

struct ReferencePeg::Run {
  std::string_view text;
  std::size_t pos = 0;
  // The furthest offset at which anything failed. Backtracking moves pos back but never lowers
  // this.
  std::size_t matchMax = 0;
  int returnDepth = 0;
  int backtrackDepth = 0;
  int returnLimit = 1024;
  int backtrackLimit = 1024;
  std::vector<std::string> log;
  // The span that a capture inside each rule in progress recorded.
  std::vector<std::pair<std::size_t, std::size_t>> captures;

  void failedAt(std::size_t offset) {
    if (offset > matchMax) matchMax = offset;
  }
  // The limit itself is still allowed: with 1024, depth 1024 passes and 1025 throws. A tail call
  // of a rule without an action adds zero entries.
  void pushReturn(int entries) {
    returnDepth += entries;
    if (returnDepth > returnLimit)
      throw Overflow("return stack overflow, depth>" + std::to_string(returnLimit));
  }
  void pushBacktrack() {
    if (++backtrackDepth > backtrackLimit)
      throw Overflow("backtrace stack overflow, depth>" + std::to_string(backtrackLimit));
  }
};

ReferencePeg::ExprPtr ReferencePeg::lit(std::string bytes) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Lit;
  e->bytes = std::move(bytes);
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::cls(std::function<bool(std::uint8_t)> pred) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Cls;
  e->cls = std::move(pred);
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::any() {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Any;
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::seq(std::vector<ExprPtr> items) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Seq;
  e->items = std::move(items);
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::alt(std::vector<ExprPtr> items) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Alt;
  e->items = std::move(items);
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::star(ExprPtr operand) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Star;
  e->items = {std::move(operand)};
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::plus(ExprPtr operand) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Plus;
  e->items = {std::move(operand)};
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::opt(ExprPtr operand) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Opt;
  e->items = {std::move(operand)};
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::neg(ExprPtr operand) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Not;
  e->items = {std::move(operand)};
  return e;
}
// Holds the rule's index and not its tree, which lets rules refer to themselves and to rules
// defined later. Each call makes a new node, so marking one mention as a tail call leaves other
// mentions of the rule alone.
ReferencePeg::ExprPtr ReferencePeg::ref(int rule) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Ref;
  e->rule = rule;
  return e;
}
ReferencePeg::ExprPtr ReferencePeg::capture(ExprPtr operand) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Capture;
  e->items = {std::move(operand)};
  return e;
}

void ReferencePeg::define(int rule, std::string name, bool hasAction, ExprPtr expr) {
  rules_[static_cast<std::size_t>(rule)] = Rule{std::move(name), std::move(expr), hasAction};
}

// The table gets its full size first because define assigns by index.
ReferencePeg::ReferencePeg() : rules_(kRuleCount) {
  const std::string lf = "\n";
  // Takes everything up to a line feed, without the line feed itself. Value then demands that
  // byte, so a comment cut off by the end of the text fails.
  auto comment = star(seq({neg(lit(lf)), any()}));
  comment->noEntry = true;

  // The not-predicate over any byte succeeds only at the end of the text, which rejects trailing
  // content.
  define(Document, "Document", false, seq({ref(Value), ref(Ws), neg(any())}));
  // Each alternative skips whitespace for itself, since a failed one puts the position back before
  // it. The closing reference in the comment alternative is a tail call, so comments in a row add
  // no return entries.
  define(Value, "Value", false,
         alt({seq({ref(Ws), alt({ref(Record), ref(Collection), ref(Atom), ref(Embedded), ref(Compact)})}),
              seq({ref(Ws), lit("@"), ref(Value), ref(Value)}),
              seq({ref(Ws), lit(";"), comment, lit(lf), ref(Value)})}));
  define(Ws, "Ws", false, star(cls(wsChar)));
  // The whitespace before the closing bracket needs its own step: the last, failing try at a Value
  // gives back what it skipped.
  define(Record, "Record", true, seq({lit("<"), ref(Value), star(ref(Value)), ref(Ws), lit(">")}));
  define(Collection, "Collection", false, alt({ref(Sequence), ref(Dictionary), ref(Set)}));
  define(Sequence, "Sequence", true,
         seq({lit("["), ref(Ws), star(seq({ref(Value), ref(Ws)})), lit("]")}));
  define(Dictionary, "Dictionary", true,
         seq({lit("{"), ref(Ws),
              star(seq({ref(Value), ref(Ws), lit(":"), ref(Ws), ref(Value), ref(Ws)})), lit("}")}));
  define(Set, "Set", true, seq({lit("#{"), ref(Ws), star(seq({ref(Value), ref(Ws)})), lit("}")}));
  define(Embedded, "Embedded", true, seq({lit("#!"), ref(Value)}));
  define(Compact, "Compact", true, seq({lit("#="), ref(Ws), ref(ByteString)}));

  // Order decides here. If SignedInteger came before Double, "[1.5]" would read as the integer 1
  // followed by the symbol ".5", and if Double came before Float, "1.5f" would lose its suffix.
  define(Atom, "Atom", false,
         alt({ref(Boolean), ref(Float), ref(Double), ref(SignedInteger), ref(String), ref(ByteString),
              ref(Symbol)}));
  define(Boolean, "Boolean", true, alt({lit("#f"), lit("#t")}));
  // The capture leaves out the suffix, so "1.5f" logs "Float@0:1.5".
  define(Float, "Float", true, seq({capture(ref(FloatText)), lit("f")}));
  define(Double, "Double", true, ref(FloatText));
  define(SignedInteger, "SignedInteger", true, ref(IntegerText));
  // A fraction or an exponent is required, so "12" fails here and falls through to SignedInteger.
  define(FloatText, "FloatText", false,
         seq({opt(lit("-")), alt({lit("0"), seq({cls(nonZeroDigit), star(cls(digit))})}),
              alt({seq({lit("."), plus(cls(digit)), lit("e"), opt(cls(expSign)), plus(cls(digit))}),
                   seq({lit("."), plus(cls(digit))}),
                   seq({lit("e"), opt(cls(expSign)), plus(cls(digit))})})}));
  // A leading zero stands alone, so "[007]" holds three integers: 0, 0 and 7.
  define(IntegerText, "IntegerText", false,
         seq({opt(lit("-")), alt({lit("0"), seq({cls(nonZeroDigit), star(cls(digit))})})}));
  // A backslash is taken by itself without looking at the next byte, so escapes are not checked at
  // this stage.
  define(String, "String", true,
         seq({lit("\""), opt(ref(Backslash)), star(seq({plus(cls(stringChar)), star(ref(Backslash))})),
              lit("\"")}));
  define(Backslash, "Backslash", false, lit("\\"));
  define(ByteString, "ByteString", false, alt({ref(RawBytes), ref(HexBytes), ref(Base64Bytes)}));
  define(RawBytes, "RawBytes", true,
         seq({lit("#"), capture(seq({lit("\""), star(ref(RawByteChar)), lit("\"")}))}));
  define(RawByteChar, "RawByteChar", false,
         alt({ref(RawByte),
              seq({ref(Backslash),
                   alt({ref(EscapeTail), lit("\""), seq({lit("x"), cls(hex), cls(hex)})})})}));
  define(EscapeTail, "EscapeTail", false,
         seq({lit("\\"), alt({cls(escapeLetter),
                              seq({lit("u"), cls(hex), cls(hex), cls(hex), cls(hex)})})}));
  // The two digits of a pair must touch; whitespace may stand only around pairs. The capture keeps
  // whitespace between them, so #x"01 02" logs "01 02".
  define(HexBytes, "HexBytes", true,
         seq({lit("#x"), lit("\""), ref(Ws), capture(star(seq({cls(hex), cls(hex), ref(Ws)}))),
              lit("\"")}));
  define(Base64Bytes, "Base64Bytes", true,
         seq({lit("#["), ref(Ws), capture(star(seq({ref(Base64Char), ref(Ws)}))), lit("]")}));
  define(Symbol, "Symbol", true,
         alt({seq({ref(SymbolStart), star(ref(SymbolChar))}), ref(QuotedSymbol)}));
  define(SymbolStart, "SymbolStart", false, alt({cls(letter), ref(SymbolPunct), ref(NonAsciiChar)}));
  define(SymbolChar, "SymbolChar", false,
         alt({cls(letter), ref(SymbolPunct), ref(NonAsciiChar), cls(digit), lit("-")}));
  // The predicate shuts out Utf8Char's ASCII alternative, which would otherwise let any ASCII byte
  // into a symbol.
  define(NonAsciiChar, "NonAsciiChar", false, seq({neg(cls(asciiByte)), ref(Utf8Char)}));
  define(Utf8Char, "Utf8Char", false,
         alt({cls(asciiByte), seq({cls(lead2), cls(cont)}), seq({cls(lead3), cls(cont), cls(cont)}),
              seq({cls(lead4), cls(cont), cls(cont), cls(cont)})}));
  define(QuotedSymbol, "QuotedSymbol", false, seq({lit("|"), star(ref(QuotedSymbolChar)), lit("|")}));
  define(QuotedSymbolChar, "QuotedSymbolChar", false,
         alt({seq({neg(ref(EscapeTail)), ref(Utf8Char)}), lit("\""),
              seq({ref(Backslash), alt({ref(EscapeTail), lit("|"), seq({lit("u"), cls(hex)})})})}));
  define(RawByte, "RawByte", false, cls(rawByte));
  define(Base64Char, "Base64Char", false, cls(base64Char));
  define(SymbolPunct, "SymbolPunct", false, cls(symbolPunct));

  // An invocation in the final place of a rule's last alternative is a tail
  // invocation.
  for (Rule& rule : rules_) {
    // Only the outermost alternation is opened. A rule whose last sequence ends in a nested
    // alternation, such as RawByteChar, gets no tail mark.
    ExprPtr last = rule.expr->kind == Kind::Alt ? rule.expr->items.back() : rule.expr;
    ExprPtr final = last->kind == Kind::Seq ? last->items.back() : last;
    while (final->kind == Kind::Capture) final = final->items[0];
    if (final->kind == Kind::Ref) final->tail = true;
  }
}

bool ReferencePeg::test(Run& run, const ExprPtr& e) {
  switch (e->kind) {
    // Compares only the first byte, so "#{" passes on "#t" and is refused later by eval.
    case Kind::Lit: return run.pos < run.text.size() && run.text[run.pos] == e->bytes[0];
    case Kind::Cls:
      return run.pos < run.text.size() && e->cls(static_cast<std::uint8_t>(run.text[run.pos]));
    case Kind::Any: return run.pos < run.text.size();
    default: return false;
  }
}

// An alternative other than the last, a repetition, or the operand of an
// optional part or a not-predicate: one backtrack entry while it is tried,
// taken only after a leading in-place byte test has passed, and none for a
// lone byte test.
bool ReferencePeg::evalOperand(Run& run, const ExprPtr& e) {
  ExprPtr inner = e;
  while (inner->kind == Kind::Capture) inner = inner->items[0];
  const bool single = inner->kind == Kind::Cls || inner->kind == Kind::Any ||
                      (inner->kind == Kind::Lit && inner->bytes.size() == 1);
  if (single) return eval(run, e);
  ExprPtr first = inner;
  // Walks down to what would be matched first. It stops at a reference, a repetition, an optional
  // part or a predicate, for which no cheap test exists, so those take an entry even when the next
  // byte cannot match.
  for (;;) {
    while (first->kind == Kind::Capture) first = first->items[0];
    if (first->kind == Kind::Seq || first->kind == Kind::Plus) {
      first = first->items[0];
      continue;
    }
    break;
  }
  const bool inPlace = first->kind == Kind::Lit || first->kind == Kind::Cls || first->kind == Kind::Any;
  if (inPlace && !test(run, first)) {
    // Records the same offset that eval would have, so skipping the attempt does not change
    // matchMax.
    run.failedAt(run.pos);
    return false;
  }
  run.pushBacktrack();
  bool ok = eval(run, e);
  --run.backtrackDepth;
  return ok;
}

// On success pos stands after the match; on failure it is back at start, and the callers that try
// something else rely on that. Log lines are not rolled back: those written inside an attempt that
// fails later remain.
bool ReferencePeg::eval(Run& run, const ExprPtr& e) {
  const std::size_t start = run.pos;
  const std::size_t n = run.text.size();
  switch (e->kind) {
    case Kind::Lit:
      for (std::size_t i = 0; i < e->bytes.size(); ++i) {
        if (start + i >= n || run.text[start + i] != e->bytes[i]) {
          // The offset is that of the differing byte, so "#=" tried on "#t" records start + 1.
          run.failedAt(start + i);
          return false;
        }
      }
      run.pos = start + e->bytes.size();
      return true;
    case Kind::Cls:
    case Kind::Any:
      if (test(run, e)) {
        ++run.pos;
        return true;
      }
      run.failedAt(start);
      return false;
    case Kind::Seq:
      for (const ExprPtr& item : e->items) {
        if (!eval(run, item)) {
          run.pos = start;
          return false;
        }
      }
      return true;
    case Kind::Alt:
      for (std::size_t i = 0; i + 1 < e->items.size(); ++i)
        if (evalOperand(run, e->items[i])) return true;
      // The last alternative takes no backtrack entry, as nothing is left to fall back to.
      return eval(run, e->items.back());
    case Kind::Plus:
      // The first item is required, so its failure is the failure of the whole; further items are
      // handled as in Star.
      if (!eval(run, e->items[0])) return false;
      [[fallthrough]];
    case Kind::Star:
      for (;;) {
        const std::size_t before = run.pos;
        bool ok = e->noEntry ? eval(run, e->items[0]) : evalOperand(run, e->items[0]);
        // An operand that matches without consuming would otherwise repeat forever.
        if (!ok || run.pos == before) break;
      }
      return true;
    case Kind::Opt:
      // The result can be ignored because a failed operand has already restored the position.
      evalOperand(run, e->items[0]);
      return true;
    case Kind::Not:
      if (evalOperand(run, e->items[0])) {
        // Recorded after the operand's match and before the reset. For "5 xyz" the end-of-text
        // check in Document starts at 2, consumes the x and records 3.
        run.failedAt(run.pos);
        run.pos = start;
        return false;
      }
      return true;
    case Kind::Capture:
      if (!eval(run, e->items[0])) return false;
      // References inside the operand have popped their own entries by now, so the back entry
      // belongs to the rule that contains this capture.
      run.captures.back() = {start, run.pos};
      return true;
    case Kind::Ref: {
      const Rule& rule = rules_[static_cast<std::size_t>(e->rule)];
      // One entry for the call and one for an action, less one for a tail call. Each nested
      // Sequence thus costs four: one for Value, one for Collection and two for Sequence.
      const int entries = 1 + (rule.hasAction ? 1 : 0) - (e->tail ? 1 : 0);
      run.pushReturn(entries);
      run.captures.push_back({start, start});
      bool ok = eval(run, rule.expr);
      // Logged after the body, so inner actions come first: "[1]" gives "SignedInteger@1:1" and
      // then "Sequence@0".
      if (ok && rule.hasAction) {
        std::string line = rule.name + "@" + std::to_string(start);
        const bool compound = e->rule == Record || e->rule == Sequence || e->rule == Dictionary ||
                              e->rule == Set || e->rule == Embedded || e->rule == Compact;
        if (!compound) {
          // These rules log their captured part; the other non-compound ones log everything they
          // matched, so a String keeps its quotes.
          const bool captured = e->rule == Float || e->rule == RawBytes || e->rule == HexBytes ||
                                e->rule == Base64Bytes;
          auto [from, to] = captured ? run.captures.back() : std::pair{start, run.pos};
          line += ":" + std::string(run.text.substr(from, to - from));
        }
        run.log.push_back(std::move(line));
      }
      run.captures.pop_back();
      run.returnDepth -= entries;
      return ok;
    }
  }
  return false;
}

// All changing state lives in the local Run, so one instance can match many texts. After an
// overflow success stays false, while matchMax and the log still show how far the run got.
ReferenceResult ReferencePeg::match(std::string_view text, int returnLimit, int backtrackLimit) {
  Run run;
  run.text = text;
  run.returnLimit = returnLimit;
  run.backtrackLimit = backtrackLimit;
  ReferenceResult result;
  try {
    // The start rule itself holds no return entry.
    run.captures.push_back({0, 0});
    result.success = eval(run, rules_[Document].expr);
  } catch (const Overflow& e) {
    result.error = e.what();
  }
  result.matchMax = run.matchMax;
  result.log = std::move(run.log);
  return result;
}

}  // namespace corvale::testing
