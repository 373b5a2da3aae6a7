// Every recursive walk of the library, each on input nested to a chosen depth
// in each way its input can nest: for the tests that run them on small
// stacks and on many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/order.hpp"
#include "corvale/parse/text_to_binary.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"
#include "corvale/value.hpp"

namespace corvale::test {

// The ways a value nests: each compound, and each place in it.
enum class Nest { sequence, set, dictionaryValue, dictionaryKey, recordField, recordLabel, embedded };

inline const char* nestName(Nest n) {
  switch (n) {
    case Nest::sequence: return "sequence";
    case Nest::set: return "set";
    case Nest::dictionaryValue: return "dictionary value";
    case Nest::dictionaryKey: return "dictionary key";
    case Nest::recordField: return "record field";
    case Nest::recordLabel: return "record label";
    case Nest::embedded: return "embedded sequence";
  }
  return "?";
}

// A value nested `depth` compounds deep around the integer 1. Built by moves,
// so building it walks nothing.
inline Corvale nestedValue(Nest how, int depth) {
  Corvale v = Corvale::integer(1);
  for (int i = 0; i < depth; ++i) {
    std::vector<Corvale> one;
    one.push_back(std::move(v));
    switch (how) {
      case Nest::sequence: v = Corvale::sequence(std::move(one)); break;
      case Nest::embedded:
        v = Corvale::sequence(std::move(one));
        v.setEmbedded(true);
        break;
      case Nest::set: v = Corvale::setOfSorted(std::move(one)); break;
      case Nest::recordLabel: v = Corvale::record(std::move(one)); break;
      case Nest::recordField:
        one.push_back(Corvale::symbol("r"));
        v = Corvale::record(std::move(one));
        break;
      case Nest::dictionaryValue:
      case Nest::dictionaryKey: {
        std::vector<DictEntry> entry;
        if (how == Nest::dictionaryValue) entry.push_back(DictEntry{Corvale::string("k"), std::move(one[0])});
        else entry.push_back(DictEntry{std::move(one[0]), Corvale::integer(2)});
        v = Corvale::dictionaryOfSorted(std::move(entry));
        break;
      }
    }
  }
  return v;
}

inline std::string encoded(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

inline JsonNode readJson(const std::string& text) {
  StringSource source(text);
  return readJsonDocument(source);
}

// A walk over one input, made ready on the calling thread (which walks
// nothing deeper than the input's own building and encoding), run as often as
// wanted on any thread. It returns what it produced, or the message it
// failed with.
using Run = std::function<std::string()>;

struct Walk {
  std::string name;
  int depth;
  Run run;
};

// Every walk, on input nested `depth` levels in each way it can take. The
// text parser has fixed limits of its own a few hundred levels down, so it
// is given at most `parserDepth` levels.
inline std::vector<Walk> walks(int depth, int parserDepth) {
  std::vector<Walk> out;
  const Nest all[] = {Nest::sequence,    Nest::set,         Nest::dictionaryValue, Nest::dictionaryKey,
                      Nest::recordField, Nest::recordLabel, Nest::embedded};
  for (Nest how : all) {
    const std::string in = std::string(" in ") + nestName(how);
    auto value = std::make_shared<const Corvale>(nestedValue(how, depth));
    auto twin = std::make_shared<const Corvale>(nestedValue(how, depth));
    auto bytes = std::make_shared<const std::string>(encoded(*value));
    out.push_back({"binary writer" + in, depth, [value] { return encoded(*value); }});
    out.push_back({"text writer" + in, depth, [value] { return toText(*value); }});
    out.push_back({"equality" + in, depth, [value, twin] {
                     return std::string(*value == *twin ? "equal" : "unequal");
                   }});
    out.push_back({"order" + in, depth, [value, twin] {
                     return std::string(*value < *twin || *twin < *value ? "ordered" : "unordered");
                   }});
    out.push_back({"copy and free" + in, depth, [value] {
                     Corvale copy = *value;
                     return std::string(copy.kind() == value->kind() ? "copied" : "changed");
                   }});
    out.push_back({"binary reader" + in, depth, [bytes] {
                     Corvale v = decodeCorvale(*bytes);
                     return std::string(v.kind() == ckBoolean ? "boolean" : "compound");
                   }});
    out.push_back({"direct text writer" + in, depth, [bytes] {
                     const BinaryShape shape = scanBinary(*bytes, ScanTarget::text);
                     if (!shape.plain) return std::string("not plain");
                     StringSink sink;
                     writeBinaryAsText(sink, *bytes, shape);
                     return sink.str();
                   }});
    if (how == Nest::sequence || how == Nest::dictionaryValue) {
      out.push_back({"value to JSON" + in, depth, [value] {
                       std::optional<JsonNode> tree = corvaleTo(*value);
                       return tree ? writeJsonCompact(*tree) : std::string("no JSON form");
                     }});
      out.push_back({"direct JSON writer" + in, depth, [bytes] {
                       StringSink sink;
                       if (!binaryToJson(sink, *bytes)) return std::string("not plain");
                       return sink.str();
                     }});
    }
  }
  {
    // Dictionaries whose keys come out of order, each in the first value of
    // the next: the direct writers take each one's members in key order,
    // wherever they lie, a call deeper for each level.
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "\xB7\xB1\x01" "c";
    nested += '\x91';
    for (int i = 0; i < depth; ++i) nested += "\xB1\x01" "a\x91\x84";
    auto bytes = std::make_shared<const std::string>(std::move(nested));
    out.push_back({"direct text writer in unsorted dictionary", depth, [bytes] {
                     const BinaryShape shape = scanBinary(*bytes, ScanTarget::text);
                     if (!shape.plain) return std::string("not plain");
                     StringSink sink;
                     writeBinaryAsText(sink, *bytes, shape);
                     return sink.str();
                   }});
    out.push_back({"direct JSON writer in unsorted dictionary", depth, [bytes] {
                     StringSink sink;
                     if (!binaryToJson(sink, *bytes)) return std::string("not plain");
                     return sink.str();
                   }});
  }
  for (bool objects : {false, true}) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
    text += "1";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    const std::string in = objects ? " in object" : " in array";
    auto json = std::make_shared<const std::string>(text);
    auto tree = std::make_shared<const JsonNode>(readJson(text));
    out.push_back({"JSON reader and writer" + in, depth, [json] { return writeJsonCompact(readJson(*json)); }});
    out.push_back({"JSON to value" + in, depth, [json] { return encoded(toCorvale(readJson(*json))); }});
    out.push_back({"direct JSON to binary" + in, depth, [tree] {
                     StringSink sink;
                     writeJsonAsCorvale(sink, *tree);
                     return sink.str();
                   }});
    out.push_back({"JSON text straight to binary" + in, depth, [json] {
                     StringSource source(*json);
                     StringSink sink;
                     writeJsonTextAsCorvale(sink, source);
                     return sink.str();
                   }});
  }
  {
    // Every level's keys last to first: each object is put in order.
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"z\":" + std::to_string(i) + ",\"k\":";
    text += "1";
    for (int i = 0; i < depth; ++i) text += "}";
    auto json = std::make_shared<const std::string>(text);
    out.push_back({"JSON text straight to binary, keys reordered", depth, [json] {
                     StringSource source(*json);
                     StringSink sink;
                     writeJsonTextAsCorvale(sink, source);
                     return sink.str();
                   }});
  }
  // The set's members come out of order at every level: each is put in
  // order when it closes.
  for (const char* open : {"[", "{k: ", "#{2 "}) {
    std::string text;
    for (int i = 0; i < parserDepth; ++i) text += open;
    text += "1";
    text += std::string(static_cast<std::size_t>(parserDepth), *open == '[' ? ']' : '}');
    auto doc = std::make_shared<const std::string>(text);
    const std::string in = *open == '[' ? "sequence" : *open == '{' ? "dictionary" : "set";
    out.push_back({"text parser in " + in, parserDepth, [doc] { return encoded(parseCorvale(*doc)); }});
    out.push_back({"text parser straight to binary in " + in, parserDepth, [doc] {
                     StringSink sink;
                     if (!encodeTextDirectly(sink, *doc)) return std::string("left to the built way");
                     return sink.str();
                   }});
  }
  return out;
}

}  // namespace corvale::test
