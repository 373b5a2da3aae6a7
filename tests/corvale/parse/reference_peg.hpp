// A slow, table-driven PEG interpreter of the text grammar with the generic
// stack accounting of a backtracking engine: the yardstick that the
// hand-written matcher is compared against. The rules are transcribed from
// the grammar's rule tables as expression trees, and the accounting is
// derived from the trees' shapes, not from the hand-written code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::testing {

struct ReferenceResult {
  bool success = false;
  std::size_t matchMax = 0;
  std::string error;             // an overflow message, empty when none
  std::vector<std::string> log;  // "Action@start" or "Action@start:text"
};

class ReferencePeg {
 public:
  ReferencePeg();
  ReferenceResult match(std::string_view text, int returnLimit = 1024, int backtrackLimit = 1024);

 private:
  struct Expr;
  using ExprPtr = std::shared_ptr<Expr>;
  enum class Kind { Lit, Cls, Any, Seq, Alt, Star, Plus, Opt, Not, Ref, Capture };
  struct Expr {
    Kind kind;
    std::string bytes;                        // Lit
    std::function<bool(std::uint8_t)> cls;    // Cls
    std::vector<ExprPtr> items;               // Seq, Alt; the operand of the others
    int rule = -1;                            // Ref
    bool tail = false;                        // Ref: final element of the last alternative
    bool noEntry = false;                     // Star: the comment's search for its line feed
  };
  struct Rule {
    std::string name;
    ExprPtr expr;
    bool hasAction = false;
  };

  ExprPtr lit(std::string bytes);
  ExprPtr cls(std::function<bool(std::uint8_t)> pred);
  ExprPtr any();
  ExprPtr seq(std::vector<ExprPtr> items);
  ExprPtr alt(std::vector<ExprPtr> items);
  ExprPtr star(ExprPtr e);
  ExprPtr plus(ExprPtr e);
  ExprPtr opt(ExprPtr e);
  ExprPtr neg(ExprPtr e);
  ExprPtr ref(int rule);
  ExprPtr capture(ExprPtr e);
  void define(int rule, std::string name, bool hasAction, ExprPtr expr);

  // Matching state of one run.
  struct Run;
  bool eval(Run& run, const ExprPtr& e);
  bool evalOperand(Run& run, const ExprPtr& e);
  bool test(Run& run, const ExprPtr& e);

  std::vector<Rule> rules_;
};

}  // namespace corvale::testing
