// The escapes of the text syntax, appended to a string.
#include "corvale/text/escapes.hpp"

namespace corvale {

void appendEscaped(std::string& out, std::string_view bytes) { escapeInto(out, bytes); }

}  // namespace corvale
