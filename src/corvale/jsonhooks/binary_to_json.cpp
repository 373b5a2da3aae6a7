// The binary syntax walked once, each form written as the JSON writer writes
// the node that the conversion would make of it.
#include "corvale/jsonhooks/binary_to_json.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/load.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/json_hooks.hpp"

namespace corvale {

namespace {

constexpr std::uint8_t kEnd = 0x84;
constexpr std::uint8_t kEmbeddedMark = 0x86;

class Emitter {
 public:
  Emitter(JsonTextWriter& out, std::string_view bytes, std::span<const std::size_t> rebuild)
      : out_(out),
        bytes_(bytes),
        base_(reinterpret_cast<const unsigned char*>(bytes.data())),
        p_(base_),
        end_(base_ + bytes.size()),
        rebuild_(rebuild) {}

  void run() {
    value();
    if (next_ != rebuild_.size()) notPlain();
  }

 private:
  // The scan vouched for every byte; only a broken contract gets here.
  [[noreturn]] static void notPlain() {
    failAssertion("scanBinary(bytes, ScanTarget::json).plain",
                  "bytes that the JSON scan does not find plain");
  }

  std::uint8_t take() {
    if (p_ == end_) notPlain();
    return *p_++;
  }
  std::uint8_t peek() {
    if (p_ == end_) notPlain();
    return *p_;
  }
  const unsigned char* block(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(end_ - p_)) notPlain();
    const unsigned char* at = p_;
    p_ += n;
    return at;
  }
  // A plain length has at most nine groups, so it is below 2^63.
  std::uint64_t length() {
    std::uint64_t n = 0;
    for (unsigned shift = 0; shift < 63; shift += 7) {
      const std::uint8_t c = take();
      n |= std::uint64_t(c & 0x7F) << shift;
      if (c < 0x80) return n;
    }
    notPlain();
  }
  std::string_view text() {
    const std::uint64_t n = length();
    return {reinterpret_cast<const char*>(block(n)), static_cast<std::size_t>(n)};
  }

  // One value: scalars are written in place, so that the members of a
  // compound cost no call; only compounds recurse.
  [[gnu::always_inline]] void value() {
    std::uint8_t lead = take();
    while (lead == kEmbeddedMark) lead = take();  // the flag plays no part
    if (lead == 0xB5) {
      sequence();
    } else if (lead == 0xB7) {
      dictionary();
    } else {
      scalar(lead);
    }
  }

  [[gnu::always_inline]] void scalar(std::uint8_t lead) {
    switch (lead) {
      case 0x80:
      case 0x81:
        out_.boolean(lead == 0x81);
        return;
      case 0x82:
        out_.number(static_cast<double>(binary_load::float32At(block(4))));
        return;
      case 0x83:
        out_.number(binary_load::float64At(block(8)));
        return;
      case 0xB1:
        out_.string(text());
        return;
      case 0xB3:
        symbol(text());
        return;
      default:
        if ((lead & 0xF0) == 0x90) {
          out_.integer(lead <= 0x9C ? lead - 0x90 : lead - 0xA0);
          return;
        }
        if (lead >= 0xA0 && lead <= 0xA7) {  // 9 bytes and more are big integers
          const std::size_t n = (lead & 0x0F) + 1u;
          out_.integer(binary_load::signedAt(block(n), n));
          return;
        }
        notPlain();
    }
  }

  void symbol(std::string_view name) {
    if (name == "null") {
      out_.null();
    } else if (name == "true" || name == "false") {
      out_.boolean(name == "true");
    } else {
      notPlain();
    }
  }

  [[gnu::noinline]] void sequence() {
    DepthGuard guard;
    out_.put('[');
    bool first = true;
    while (peek() != kEnd) {
      if (!first) out_.put(',');
      first = false;
      value();
    }
    ++p_;
    out_.put(']');
  }

  [[gnu::noinline]] void dictionary() {
    const std::size_t at = static_cast<std::size_t>(p_ - base_) - 1;
    if (next_ < rebuild_.size() && rebuild_[next_] <= at) {
      if (rebuild_[next_] < at) notPlain();  // a listed offset that is no dictionary
      rebuilt(at);
      return;
    }
    DepthGuard guard;
    out_.put('{');
    bool first = true;
    while (peek() != kEnd) {
      if (!first) out_.put(',');
      first = false;
      // Keys in order and unmarked: a marked key would meet its unmarked
      // twin in one member, so its dictionary is one of those built.
      if (take() != 0xB1) notPlain();
      out_.string(text());
      out_.put(':');
      value();
    }
    ++p_;
    out_.put('}');
  }

  // A dictionary whose entries the builder puts in another order (or whose
  // keys meet in one member): built and converted, as the tree path does,
  // from its lead byte on.
  void rebuilt(std::size_t at) {
    BinaryInput in(bytes_.substr(at));
    std::optional<JsonNode> tree = corvaleTo(decodeCorvale(in));
    if (!tree) notPlain();
    out_.node(*tree);
    const std::size_t after = at + static_cast<std::size_t>(in.position());
    p_ = base_ + after;
    while (next_ < rebuild_.size() && rebuild_[next_] < after) ++next_;
  }

  JsonTextWriter out_;
  std::string_view bytes_;
  const unsigned char* const base_;
  const unsigned char* p_;
  const unsigned char* const end_;
  std::span<const std::size_t> rebuild_;
  std::size_t next_ = 0;  // the first listed offset not yet passed
};

}  // namespace

void writeJsonFromBinary(JsonTextWriter& out, std::string_view bytes,
                         std::span<const std::size_t> rebuild) {
  Emitter(out, bytes, rebuild).run();
}

bool binaryToJson(ByteSink& sink, std::string_view bytes) {
  const BinaryShape shape = scanBinary(bytes, ScanTarget::json);
  if (!shape.plain) return false;
  JsonTextWriter out(sink);
  writeJsonFromBinary(out, bytes.substr(0, shape.end), shape.rebuild);
  return true;
}

}  // namespace corvale
