#include "corvale/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace corvale {

namespace {

// "%.{precision}g" of a finite double; std::to_chars in general format is
// specified to print exactly what printf does in the C locale.
std::size_t formatG(char* buf, std::size_t cap, double d, int precision) {
  auto r = std::to_chars(buf, buf + cap, d, std::chars_format::general, precision);
  return static_cast<std::size_t>(r.ptr - buf);
}

void finish(std::string& out, const char* buf, std::size_t n) {
  out.append(buf, n);
  // A decimal comma cannot come out of to_chars; only the ".0" rule is left.
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] == '.' || buf[i] == 'e') return;
  out += ".0";
}

bool appendNonFinite(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void appendDouble(std::string& out, double d) {
  if (appendNonFinite(out, d)) return;
  char buf[40];
  std::size_t n = formatG(buf, sizeof buf, d, 16);
  double back = 0;
  std::from_chars(buf, buf + n, back);
  if (std::memcmp(&back, &d, sizeof d) != 0) n = formatG(buf, sizeof buf, d, 17);
  finish(out, buf, n);
}

void appendFloat(std::string& out, float f) {
  double d = f;
  if (appendNonFinite(out, d)) return;
  char buf[40];
  finish(out, buf, formatG(buf, sizeof buf, d, 16));
}

double decimalToDouble(std::string_view text) {
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return d;
  // from_chars leaves the value unset when the result leaves the finite
  // range; strtod rounds those cases (infinity, subnormal, zero) correctly.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(bytes.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x0B: out += "\\u000b"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(bytes.data() + runStart, bytes.size() - runStart);
}

}  // namespace corvale
