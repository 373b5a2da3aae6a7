// Short builders for writing values in test tables, and a structural identity
// check that tells apart what == cannot: NaN payloads, -0.0 from 0.0, a signed
// from a big integer of one number.
#pragma once

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "corvale/order.hpp"
#include "corvale/value.hpp"

namespace corvale::testing {

inline Corvale Bool(bool b) { return Corvale::boolean(b); }
inline Corvale F32(float f) { return Corvale::float32(f); }
inline Corvale F64(double d) { return Corvale::float64(d); }
inline Corvale Int(std::int64_t i) { return Corvale::integer(i); }
inline Corvale Big(std::int64_t i) { return Corvale::bigInteger(initBigInt(i)); }
inline Corvale BigDec(const std::string& digits) {
  return Corvale::bigInteger(BigInteger::fromDecimal(digits));
}
inline Corvale Str(std::string s) { return Corvale::string(std::move(s)); }
inline Corvale Bytes(std::string s) { return Corvale::byteString(std::move(s)); }
inline Corvale Sym(std::string s) { return Corvale::symbol(std::move(s)); }
inline Corvale Seq(std::vector<Corvale> e = {}) { return Corvale::sequence(std::move(e)); }
// Label first here, as it reads; the value holds it last.
inline Corvale Rec(Corvale label, std::vector<Corvale> fields = {}) {
  fields.push_back(std::move(label));
  return Corvale::record(std::move(fields));
}
// Members in the given order, unsorted on purpose where a test wants that.
inline Corvale RawSet(std::vector<Corvale> members = {}) {
  return Corvale::setOfSorted(std::move(members));
}
inline Corvale RawDict(std::vector<std::pair<Corvale, Corvale>> entries = {}) {
  std::vector<DictEntry> out;
  for (auto& [k, v] : entries) out.push_back(DictEntry{std::move(k), std::move(v)});
  return Corvale::dictionaryOfSorted(std::move(out));
}
inline Corvale Emb(Corvale v) {
  v.setEmbedded(true);
  return v;
}

inline float nanF(std::uint32_t payload = 0x400000u, bool negative = false) {
  return std::bit_cast<float>((negative ? 0x80000000u : 0u) | 0x7F800000u | payload);
}
inline double nanD(std::uint64_t payload = 0x8000000000000ull, bool negative = false) {
  return std::bit_cast<double>((negative ? 0x8000000000000000ull : 0ull) |
                               0x7FF0000000000000ull | payload);
}

// Same kind, flag and payload down to the bits; compounds member for member.
inline bool identical(const Corvale& a, const Corvale& b) {
  if (a.kind() != b.kind() || a.embedded() != b.embedded()) return false;
  switch (a.kind()) {
    case ckBoolean: return a.asBool() == b.asBool();
    case ckFloat: return std::bit_cast<std::uint32_t>(a.asFloat()) == std::bit_cast<std::uint32_t>(b.asFloat());
    case ckDouble: return std::bit_cast<std::uint64_t>(a.asDouble()) == std::bit_cast<std::uint64_t>(b.asDouble());
    case ckSignedInteger: return a.asInt() == b.asInt();
    case ckBigInteger: return a.asBigInt().compare(b.asBigInt()) == 0;
    case ckString:
    case ckByteString:
    case ckSymbol: return a.text() == b.text();
    case ckRecord:
    case ckSequence:
    case ckSet: {
      if (a.elements().size() != b.elements().size()) return false;
      for (std::size_t i = 0; i < a.elements().size(); ++i)
        if (!identical(a.elements()[i], b.elements()[i])) return false;
      return true;
    }
    case ckDictionary: {
      if (a.entries().size() != b.entries().size()) return false;
      for (std::size_t i = 0; i < a.entries().size(); ++i)
        if (!identical(a.entries()[i].key, b.entries()[i].key) ||
            !identical(a.entries()[i].value, b.entries()[i].value))
          return false;
      return true;
    }
    case ckEmbedded: return true;
  }
  return false;
}

// A readable form for failure messages: close to the text syntax, with the
// distinctions identical() makes spelled out (NaN bits, big integers as "b5").
inline void showInto(std::string& s, const Corvale& v);

inline std::string show(const Corvale& v) {
  std::string s;
  showInto(s, v);
  return s;
}

inline void showInto(std::string& s, const Corvale& v) {
  if (v.embedded()) s += "#!";
  auto list = [&](const std::vector<Corvale>& e, const char* open, const char* close) {
    s += open;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (i) s += ' ';
      showInto(s, e[i]);
    }
    s += close;
  };
  char buf[64];
  switch (v.kind()) {
    case ckBoolean: s += v.asBool() ? "#t" : "#f"; break;
    case ckFloat:
      std::snprintf(buf, sizeof buf, "%gf[%08x]", double(v.asFloat()),
                    std::bit_cast<std::uint32_t>(v.asFloat()));
      s += buf;
      break;
    case ckDouble:
      std::snprintf(buf, sizeof buf, "%gd[%016llx]", v.asDouble(),
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v.asDouble())));
      s += buf;
      break;
    case ckSignedInteger: s += std::to_string(v.asInt()); break;
    case ckBigInteger:
      s += 'b';
      s += v.asBigInt().toString();
      break;
    case ckString:
    case ckByteString:
      s += v.kind() == ckString ? "\"" : "#\"";
      s += v.text();
      s += '"';
      break;
    case ckSymbol:
      s += '\'';
      s += v.text();
      break;
    case ckRecord:
      s += '<';
      showInto(s, v.label());
      for (std::size_t i = 0; i < v.fieldCount(); ++i) {
        s += ' ';
        showInto(s, v.elements()[i]);
      }
      s += '>';
      break;
    case ckSequence: list(v.elements(), "[", "]"); break;
    case ckSet: list(v.elements(), "#{", "}"); break;
    case ckDictionary:
      s += '{';
      for (std::size_t i = 0; i < v.entries().size(); ++i) {
        if (i) s += ", ";
        showInto(s, v.entries()[i].key);
        s += ": ";
        showInto(s, v.entries()[i].value);
      }
      s += '}';
      break;
    case ckEmbedded: s += "<embedded>"; break;
  }
}

// Whether a NaN stands anywhere in v: such a value equals nothing, itself
// included, and is never in a strict order, so tests that rely on either set it apart.
inline bool holdsNaN(const Corvale& v) {
  switch (v.kind()) {
    case ckFloat: return std::isnan(v.asFloat());
    case ckDouble: return std::isnan(v.asDouble());
    case ckRecord:
    case ckSequence:
    case ckSet:
      for (const auto& e : v.elements())
        if (holdsNaN(e)) return true;
      return false;
    case ckDictionary:
      for (const auto& e : v.entries())
        if (holdsNaN(e.key) || holdsNaN(e.value)) return true;
      return false;
    default: return false;
  }
}

}  // namespace corvale::testing
