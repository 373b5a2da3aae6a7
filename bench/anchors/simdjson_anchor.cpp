// Anchor for the JSON reader: simdjson's DOM parser on standard input, as a
// user would call it for one document. "parse" only parses; "minify" parses
// and writes the DOM serializer's compact text, with one write.
//
//   simdjson_anchor parse|minify < doc.json
#include <simdjson.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads all of standard input into a padded string, sized from the file when
// standard input is one.
bool readInput(simdjson::padded_string& out) {
  struct stat st {};
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
    simdjson::padded_string buf(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = read(0, buf.data() + got, buf.size() - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    out = std::move(buf);
    return true;
  }
  std::string all;
  char chunk[1 << 16];
  for (ssize_t n; (n = read(0, chunk, sizeof chunk)) != 0;) {
    if (n < 0) return false;
    all.append(chunk, static_cast<size_t>(n));
  }
  out = simdjson::padded_string(all);
  return true;
}

bool writeAll(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(1, s.data(), s.size());
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool minify = argc > 1 && std::strcmp(argv[1], "minify") == 0;
  simdjson::padded_string input;
  if (!readInput(input)) {
    std::fputs("cannot read standard input\n", stderr);
    return 1;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(input).get(doc)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  if (minify) {
    std::string text = simdjson::minify(doc);
    text += '\n';
    if (!writeAll(text)) return 1;
  }
  return 0;
}
