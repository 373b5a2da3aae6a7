// Anchor for the two JSON jobs as a performance-minded user would assemble
// them from libraries: "to-msgpack" parses JSON with simdjson's DOM parser and
// packs it with msgpack-c into one buffer, written at once; "to-json" unpacks
// MessagePack with msgpack-c and walks the object into one JSON string.
//
//   msgpack_anchor to-msgpack < doc.json > doc.msgpack
//   msgpack_anchor to-json < doc.msgpack > doc.json
#include <msgpack.hpp>
#include <simdjson.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Converts one document per run between JSON and MessagePack, from descriptor 0 to descriptor 1.
// Each direction reads its whole input first, builds a parsed tree, then walks that tree
// recursively (pack one way, appendJson the other) into a single memory buffer. Only a finished
// buffer goes to writeAll, so input that fails to parse or convert leaves standard output empty.
// The tree refers to storage held by the parser or the object handle, which must therefore outlive
// the walk.
template <class Buffer>
bool readInto(Buffer& buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(0, buf.data() + got, size - got);
    // A return of 0 here means the input ended before size bytes arrived, so it counts as failure
    // just like an error.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// All of standard input, sized from the file when standard input is one.
bool readInput(std::string& out) {
  struct stat st {};
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
    out.resize(static_cast<size_t>(st.st_size));
    return readInto(out, out.size());
  }
  char chunk[1 << 16];
  // Without a known size, only a read of 0 marks the end, so here it is success and a negative
  // result is the failure.
  for (ssize_t n; (n = read(0, chunk, sizeof chunk)) != 0;) {
    if (n < 0) return false;
    out.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

bool writeAll(const char* p, size_t size) {
  while (size > 0) {
    ssize_t n = write(1, p, size);
    if (n <= 0) return false;
    // write may accept fewer bytes than asked: if 60 of 100 go out, the next call starts at byte
    // 60 with 40 left.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

using Packer = msgpack::packer<msgpack::sbuffer>;

// MessagePack containers carry a count and no end mark, so each header must be followed by exactly
// that many items. {"a":[1,2]} becomes a map header of 1, a string header of 1, the byte a, an
// array header of 2, then 1 and 2.
void pack(Packer& pk, simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array a = e.get_array().value_unsafe();
      pk.pack_array(static_cast<uint32_t>(a.size()));
      for (simdjson::dom::element x : a) pack(pk, x);
      break;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object o = e.get_object().value_unsafe();
      pk.pack_map(static_cast<uint32_t>(o.size()));
      for (simdjson::dom::key_value_pair kv : o) {
        pk.pack_str(static_cast<uint32_t>(kv.key.size()));
        pk.pack_str_body(kv.key.data(), static_cast<uint32_t>(kv.key.size()));
        pack(pk, kv.value);
      }
      break;
    }
    case simdjson::dom::element_type::INT64: pk.pack_int64(e.get_int64().value_unsafe()); break;
    // simdjson reports this type only for integers too large for a signed 64-bit value.
    case simdjson::dom::element_type::UINT64: pk.pack_uint64(e.get_uint64().value_unsafe()); break;
    case simdjson::dom::element_type::DOUBLE: pk.pack_double(e.get_double().value_unsafe()); break;
    case simdjson::dom::element_type::STRING: {
      std::string_view s = e.get_string().value_unsafe();
      pk.pack_str(static_cast<uint32_t>(s.size()));
      pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
      break;
    }
    case simdjson::dom::element_type::BOOL:
      if (e.get_bool().value_unsafe()) pk.pack_true(); else pk.pack_false();
      break;
    case simdjson::dom::element_type::NULL_VALUE: pk.pack_nil(); break;
  }
}

void appendString(std::string& out, const char* p, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < size; ++i) {
    // Where char is signed, a UTF-8 byte of 0x80 or more would be negative, pass the control test
    // below and index kHex out of range.
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: out += "\\u00"; out += kHex[c >> 4]; out += kHex[c & 15];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

template <class T>
void appendNumber(std::string& out, T value) {
  // The longest 64-bit integer takes 20 characters and the shortest round-trip form of a double at
  // most 24, so to_chars has room. It adds no terminator, hence the append by range.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// False when the value has no JSON form (binary, extension).
bool appendJson(std::string& out, const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL: out += "null"; return true;
    case msgpack::type::BOOLEAN: out += o.via.boolean ? "true" : "false"; return true;
    case msgpack::type::POSITIVE_INTEGER: appendNumber(out, o.via.u64); return true;
    case msgpack::type::NEGATIVE_INTEGER: appendNumber(out, o.via.i64); return true;
    case msgpack::type::FLOAT32:
    // msgpack-c widens a 32-bit float into f64 when unpacking, so both types read the same member.
    case msgpack::type::FLOAT64: appendNumber(out, o.via.f64); return true;
    case msgpack::type::STR: appendString(out, o.via.str.ptr, o.via.str.size); return true;
    case msgpack::type::ARRAY:
      out += '[';
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        if (i) out += ',';
        if (!appendJson(out, o.via.array.ptr[i])) return false;
      }
      out += ']';
      return true;
    case msgpack::type::MAP:
      out += '{';
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const msgpack::object_kv& kv = o.via.map.ptr[i];
        // JSON keys must be strings, so a map such as {1: true} fails the whole conversion. Text
        // already appended stays in out, and the caller drops it.
        if (kv.key.type != msgpack::type::STR) return false;
        if (i) out += ',';
        appendString(out, kv.key.via.str.ptr, kv.key.via.str.size);
        out += ':';
        if (!appendJson(out, kv.val)) return false;
      }
      out += '}';
      return true;
    default: return false;
  }
}

int toMsgpack() {
  struct stat st {};
  simdjson::padded_string input;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
    // simdjson reads past the end of the text, so the file goes straight into a buffer with
    // padding, sparing the copy that the other branch makes.
    simdjson::padded_string buf(static_cast<size_t>(st.st_size));
    if (!readInto(buf, buf.size())) return 1;
    input = std::move(buf);
  } else {
    std::string all;
    if (!readInput(all)) return 1;
    input = simdjson::padded_string(all);
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(input).get(doc)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  msgpack::sbuffer out;
  Packer pk(out);
  pack(pk, doc);
  return writeAll(out.data(), out.size()) ? 0 : 1;
}

int toJson() {
  std::string input;
  if (!readInput(input)) return 1;
  // The handle owns the zone holding the unpacked arrays and maps, so it is declared outside the
  // try block to live through appendJson.
  msgpack::object_handle oh;
  try {
    oh = msgpack::unpack(input.data(), input.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::string out;
  if (!appendJson(out, oh.get())) {
    std::fputs("no JSON form\n", stderr);
    return 1;
  }
  out += '\n';
  return writeAll(out.data(), out.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "to-msgpack") == 0) return toMsgpack();
  if (argc > 1 && std::strcmp(argv[1], "to-json") == 0) return toJson();
  std::fputs("usage: msgpack_anchor to-msgpack|to-json\n", stderr);
  // Status 2 marks a wrong command line, while 1 marks a failed conversion.
  return 2;
}
