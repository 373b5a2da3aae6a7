// Each argument is a JSON document: the program shows it in the binary
// syntax, reads those bytes back, and shows the value in the text syntax and
// as JSON again. A document that is not JSON is reported on standard error
// with the library's message, and the status is 1.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "corvale/corvale.hpp"

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02x" : " %02x", b);
    out += digits;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Deeply nested documents need the stack the nesting bound allows for.
  corvale::reserveStackForNesting();
  std::cout << "corvale " << corvale::kVersion << '\n';
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      const corvale::Corvale value = corvale::fromJson(argv[i]);
      const std::string bytes = corvale::toBinary(value);
      const corvale::Corvale back = corvale::fromBinary(bytes);
      std::cout << "binary: " << hex(bytes) << '\n';
      std::cout << "text:   " << corvale::toText(back) << '\n';
      const std::optional<std::string> json = corvale::toJson(back);
      std::cout << "json:   " << (json ? *json : "(no JSON form)") << '\n';
      std::cout << "same:   " << (back == value ? "yes" : "no") << '\n';
    } catch (const corvale::CorvaleError& e) {
      std::cerr << "not JSON: " << argv[i] << ": " << e.what() << '\n';
      status = 1;
    }
  }
  return status;
}
