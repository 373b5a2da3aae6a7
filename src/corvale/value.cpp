#include "corvale/value.hpp"

#include <cstring>
#include <new>

#include "corvale/internal/failure.hpp"

namespace corvale {

static_assert(sizeof(Corvale) <= 40, "values stay small: collections hold millions of them");

namespace {
enum class Storage { Trivial, Big, Str, Seq, Dict };

Storage storageOf(CorvaleKind k) {
  switch (k) {
    case ckBigInteger: return Storage::Big;
    case ckString:
    case ckByteString:
    case ckSymbol: return Storage::Str;
    case ckRecord:
    case ckSequence:
    case ckSet: return Storage::Seq;
    case ckDictionary: return Storage::Dict;
    default: return Storage::Trivial;
  }
}

// Levels of nesting that a teardown frees by plain recursion, and never more
// than the thread's nesting bound, which its stack is known to hold. Deeper
// than this the rest of the tree is taken apart with a worklist on the heap,
// so freeing a value never exhausts the stack, however it was built (values
// built by moves are not bounded by the DepthGuard of the walks).
constexpr int kRecursiveTeardownDepth = 256;
// Per thread: each thread frees its own values on its own stack.
thread_local int tTeardownDepth = 0;

bool hasNested(const Corvale& v) {
  switch (v.kind()) {
    case ckRecord:
    case ckSequence:
    case ckSet: return !v.elements().empty();
    case ckDictionary: return !v.entries().empty();
    default: return false;
  }
}
}  // namespace

void Corvale::destroy() noexcept {
  switch (storageOf(kind_)) {
    case Storage::Seq:
    case Storage::Dict:
      if ((tTeardownDepth >= kRecursiveTeardownDepth || tTeardownDepth >= nestingBound()) && hasNested(*this)) {
        teardownDeep();
        return;
      }
      ++tTeardownDepth;
      destroyPayload();
      --tTeardownDepth;
      return;
    default: destroyPayload();
  }
}

void Corvale::destroyPayload() noexcept {
  switch (storageOf(kind_)) {
    case Storage::Big: p_.big.~BigInteger(); break;
    case Storage::Str: p_.str.~basic_string(); break;
    case Storage::Seq: p_.seq.~vector(); break;
    case Storage::Dict: p_.dict.~vector(); break;
    case Storage::Trivial: break;
  }
}

// Moves every child of v that has children of its own onto the worklist,
// leaving v with leaves and emptied compounds only.
void Corvale::spillNested(Corvale& v, std::vector<Corvale>& work) {
  if (v.kind_ == ckDictionary) {
    for (auto& e : v.p_.dict) {
      if (hasNested(e.key)) work.push_back(std::move(e.key));
      if (hasNested(e.value)) work.push_back(std::move(e.value));
    }
  } else {
    for (auto& e : v.p_.seq)
      if (hasNested(e)) work.push_back(std::move(e));
  }
}

void Corvale::teardownDeep() noexcept {
  std::vector<Corvale> work;
  try {
    spillNested(*this, work);
    while (!work.empty()) {
      Corvale v = std::move(work.back());
      work.pop_back();
      spillNested(v, work);
    }  // each v is freed here, holding no grandchildren any more
  } catch (const std::bad_alloc&) {
    // No memory for the worklist: what is left is freed by recursion.
  }
  destroyPayload();
}

void Corvale::copyFrom(const Corvale& o) {
  switch (storageOf(o.kind_)) {
    case Storage::Big: new (&p_.big) BigInteger(o.p_.big); break;
    case Storage::Str: new (&p_.str) std::string(o.p_.str); break;
    case Storage::Seq: {
      DepthGuard guard;
      new (&p_.seq) std::vector<Corvale>(o.p_.seq);
      break;
    }
    case Storage::Dict: {
      DepthGuard guard;
      new (&p_.dict) std::vector<DictEntry>(o.p_.dict);
      break;
    }
    case Storage::Trivial:
      std::memcpy(static_cast<void*>(&p_), static_cast<const void*>(&o.p_), sizeof(double));
      break;
  }
  kind_ = o.kind_;
  embedded_ = o.embedded_;
}

Corvale::Corvale(const Corvale& other) { copyFrom(other); }

Corvale& Corvale::operator=(const Corvale& other) {
  if (this != &other) {
    Corvale copy(other);  // copy first: `other` may live inside this value
    destroy();
    takeFrom(copy);
  }
  return *this;
}

Corvale toSymbol(std::string_view name) { return Corvale::symbol(std::string(name)); }

}  // namespace corvale
