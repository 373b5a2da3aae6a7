// The public decimal-to-binary corpus in tests/data/numbers: each line's
// decimal text and the binary64 it rounds to. Read by the tests of the
// decimal conversion and of the text syntax's number tokens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace corvale::test {

struct CorpusLine {
  std::string text;
  std::uint64_t bits64;
};

inline const char* const kDecimalCorpusFiles[] = {
    "exhaustive-float16.txt", "freetype-2-7.txt",  "google-wuffs.txt",
    "lemire-fast-float.txt",  "more-test-cases.txt", "tencent-rapidjson.txt",
};

// The lines of one corpus file; a missing file or an unreadable line fails
// the calling test.
inline std::vector<CorpusLine> readDecimalCorpus(const std::string& name) {
  const std::string path = std::string(CORVALE_TEST_DATA) + "/numbers/data/" + name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "decimal corpus missing: " << path;
    return {};
  }
  std::vector<CorpusLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    // "HHHH HHHHHHHH HHHHHHHHHHHHHHHH text": binary16, binary32, binary64.
    if (line.size() < 31 || line[4] != ' ' || line[13] != ' ' || line[30] != ' ') {
      ADD_FAILURE() << name << ": unreadable line " << line;
      continue;
    }
    lines.push_back({line.substr(31), std::stoull(line.substr(14, 16), nullptr, 16)});
  }
  return lines;
}

}  // namespace corvale::test
