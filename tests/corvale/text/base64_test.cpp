// Base64 both ways: the padding the writer puts on the last group, the
// decoder's alphabets, spacing and messages, and the writer's text read back.
#include "corvale/text/base64.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/text.hpp"
#include "corvale/value.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

using test::hexOf;

void expectFailure(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const CorvaleError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// Three bytes a group of four symbols; a last group of one or two bytes
// completed with "=".
TEST(Base64, PadsTheLastGroup) {
  const struct {
    std::string bytes;
    const char* text;
  } kCases[] = {
      {"", ""},
      {std::string(1, '\0'), "AA=="},
      {std::string(2, '\0'), "AAA="},
      {std::string(3, '\0'), "AAAA"},
      {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
      {std::string("foob\x01", 5), "Zm9vYgE="},
      {std::string("fooba\x01", 6), "Zm9vYmEB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string out = "<";
    appendBase64(out, c.bytes);
    EXPECT_EQ(out, std::string("<") + c.text);
  }
}

// Padding and trailing spacing dropped, spacing allowed before each group,
// a single leftover symbol dropped, low bits of the last symbol ignored.
TEST(DecodeBase64, DecodesBothAlphabets) {
  const struct { const char* text; const char* bytes; } kCases[] = {
      {"", ""},
      {"AQI=", "01 02"},
      {"AQ==", "01"},
      {"A-_", "03 EF"},
      {"A", ""},
      {"AA", "00"},
      {"AAAA\nAAAA", "00 00 00 00 00 00"},
      {"AAAA\r\n AAAA", "00 00 00 00 00 00"},
      {"AAAA\t", "00 00 00"},   // the tab is the single leftover symbol
      {"AAAA,", "00 00 00"},
      {"AAAAA", "00 00 00"},
      {"aGkh", "68 69 21"},
      {"+/+/", "FB FF BF"},
      {"-_-_", "FB FF BF"},
      {"AR==", "01"},           // low bits of R fall outside the byte
      {"AQJ", "01 02"},
      {"AQ== \n ", "01"},
      {"AQ=\n=", "01"},
      {"AQ \n", "01"},
      {"/w==", "FF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexOf(decodeBase64(c.text)), c.bytes);
  }
}

// The first byte from the left that is no symbol where one is decoded, with
// its offset in the text; a group that spacing pushes past the end, and
// padding with no symbols, have messages of their own.
TEST(DecodeBase64, ReportsBadBytesWithTheirOffsets) {
  const struct { const char* name; std::string text; const char* message; } kCases[] = {
      {"space inside a group", "AQ I=", "Invalid base64 format character ` ` (ord 32) at location 2."},
      {"comma inside a group", "AA,AA", "Invalid base64 format character `,` (ord 44) at location 2."},
      {"padding inside", "A=AA", "Invalid base64 format character `=` (ord 61) at location 1."},
      {"first offender wins", "A,=A", "Invalid base64 format character `,` (ord 44) at location 1."},
      {"tab before a group", "AAAA\tAAAA", "Invalid base64 format character `\t` (ord 9) at location 4."},
      {"comma before a group", "AAAA,AAAA", "Invalid base64 format character `,` (ord 44) at location 4."},
      {"space inside a tail", "AAAA AA==", "Invalid base64 format character ` ` (ord 32) at location 4."},
      {"line feed inside a tail", "AAAAA\nA", "Invalid base64 format character `\n` (ord 10) at location 5."},
      {"padding after the stripped end, read by a group", "AAAA AAA=",
       "Invalid base64 format character `=` (ord 61) at location 8."},
      {"byte above 0x7F", "AAA\xFF", "Invalid base64 format character `\xFF` (ord 255) at location 3."},
      {"group past the end", "AAAA AAA", "Invalid base64 format: group at location 5 runs past the end of the text."},
      {"bad byte before the end of a cut group", "AAAA A,A",
       "Invalid base64 format character `,` (ord 44) at location 6."},
      {"padding only", "==", "Invalid base64 format: padding without symbols"},
      {"padding and spacing", "= \n=\r", "Invalid base64 format: padding without symbols"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    expectFailure([&] { decodeBase64(c.text); }, c.message);
  }
}

// The writer's base64 of any bytes decodes back to them, at every length
// around the group boundaries and around the writer's own blocks (192 bytes
// a block).
TEST(DecodeBase64, ReadsBackTheWritersByteStrings) {
  std::mt19937 rng(7);
  std::vector<std::size_t> lengths;
  for (std::size_t len = 1; len <= 67; ++len) lengths.push_back(len);
  for (std::size_t len : {190u, 191u, 192u, 193u, 194u, 383u, 384u, 385u, 5000u}) lengths.push_back(len);
  for (std::size_t len : lengths) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    bytes[0] = '\0';  // outside the raw byte set, so the writer uses base64
    const std::string text = toText(Corvale::byteString(bytes));
    ASSERT_EQ(text.substr(0, 2), "#[");
    ASSERT_EQ(text.back(), ']');
    EXPECT_EQ(hexOf(decodeBase64(std::string_view(text).substr(2, text.size() - 3))), hexOf(bytes));
  }
}



}  // namespace
}  // namespace corvale
