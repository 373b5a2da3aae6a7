// What the binary reader offers inside the library beside decodeCorvale.
#pragma once

#include <string_view>

#include "corvale/value.hpp"

namespace corvale {

// The value that decodeCorvale reads from the bytes, with every set left
// empty: its members are read, checked and dropped. Reads, fails and stops
// exactly as decodeCorvale does. A set has no JSON form whatever it holds,
// and neither has a value that keeps one; a set in a dictionary's key leaves
// that dictionary without one whichever keys the emptied sets then merge,
// and a set in a value that a later key replaces goes with it either way.
// So this value has a JSON form exactly when the full one has, and is then
// that very value: the JSON way of the built path never builds a set to
// learn that it has none.
Corvale decodeForJsonForm(std::string_view bytes);

}  // namespace corvale
