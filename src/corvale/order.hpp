// Equality, the total order of values, and the sorted collections built by it.
#pragma once

#include <vector>

#include "corvale/value.hpp"

namespace corvale {

// Kinds and embedded flags must agree; floats compare as IEEE numbers (a NaN
// equals nothing, -0.0 equals 0.0); a signed and a big integer never equal.
bool operator==(const Corvale& x, const Corvale& y);

// True when x sorts before y: unflagged before embedded, then by kind ordinal
// (the two integer kinds compared numerically), then by payload. Not a strict
// weak ordering where NaNs or nested big integers are involved.
bool operator<(const Corvale& x, const Corvale& y);

// Sorted set insertion: v goes before the first member it sorts before, or at
// the end. Equal members are kept side by side.
void incl(Corvale& set, const Corvale& v);
void incl(Corvale& set, Corvale&& v);

// The []= of a dictionary: a new entry before the first key that `key` sorts
// before, unless an equal key comes first, whose value is then replaced (the
// key stays as it was).
void setEntry(Corvale& dict, const Corvale& key, const Corvale& value);
void setEntry(Corvale& dict, Corvale&& key, Corvale&& value);

// The set that incl of each member, in the given order, into an empty set
// builds, member for member, in O(n log n) comparisons: a stable sort of
// positions where the order is a strict weak ordering on the members (by
// radix on plain scalars, NaNs of a float kind placed by rule), otherwise an
// exact placement in O(t log n) for t scalars and brackets in all members.
// Never the quadratic walk; each value moves once.
Corvale buildSet(std::vector<Corvale> members);

// The dictionary that setEntry of each pair, in the given order, into an empty
// dictionary builds, entry for entry: an equal key met later replaces the
// value and keeps the first key. Same costs as buildSet, over the keys.
Corvale buildDictionary(std::vector<DictEntry> entries);

// True when v holds something that can make incomparability non-transitive
// among values like it: a NaN anywhere, or a big integer in the signed 64-bit
// range below the top level (it may sit opposite a signed integer of the same
// number). The builders place such members exactly instead of sorting them.
bool mayBreakOrder(const Corvale& v);

}  // namespace corvale
