// The text syntax's writer: one compact line per value.
#pragma once

#include <string>

#include "corvale/value.hpp"

namespace corvale {

// Appends the text form of the value to out.
void concat(std::string& out, const Corvale& value);

// The text form of the value (the `$` of the text syntax).
std::string toText(const Corvale& value);

}  // namespace corvale
