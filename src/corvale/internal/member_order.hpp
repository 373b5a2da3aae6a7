// The order in which a set holds its members and a dictionary its entries,
// worked out from the members as they arrive: the same answer whether they
// are built values or their encodings in the binary syntax. The builders of
// order.hpp take it on values; the direct paths take it on the bytes of a set
// or dictionary whose members came out of order, and then write the members
// in that order straight from their bytes. Only positions and small keys are
// sorted, never whole values; how, and why it gives member for member what
// incl and setEntry one at a time give, is in member_order.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvale/value.hpp"

namespace corvale {

// Members are named by ids: a value's position among the arrivals, an
// encoding's offset within the bytes given.

// One entry of a dictionary as assigning the arrivals one at a time leaves
// it: of equal keys the first keeps its place and its key, and holds the
// value of the last.
struct EntryOrder {
  std::uint32_t key;    // the arrival whose key the entry keeps
  std::uint32_t value;  // the arrival whose value it holds
};

// ---------------------------------------------------------------- values

// The arrivals' positions in the order that incl of each in turn into an
// empty set gives them. False, with `order` left empty, when that is the
// arrival order itself.
bool orderMembers(std::span<const Corvale> members, std::vector<std::uint32_t>& order);

// The entries that setEntry of each arrival in turn into an empty dictionary
// makes, in their order. False, with `order` left empty, when they are the
// arrivals themselves, in arrival order (no key repeats).
bool orderEntries(std::span<const DictEntry> arrivals, std::vector<EntryOrder>& order);

// --------------------------------------------------------------- encodings

// The same for members given as encodings: `bytes` hold them, `members`
// their offsets in arrival order (each the first byte of a member, embedded
// marks included), and the order gives those offsets. Each must be a whole
// value as the scan passes it or the writer writes it (bytes of 4 GiB or
// more are not taken: offsets are 32 bits wide). Members are compared as
// they are encoded, so every set and dictionary inside a member must already
// hold its own members in their order, each key once, as the writer writes
// them (the scan sends members that hold others the way of built values).
// No value is built.
bool orderEncodedMembers(std::string_view bytes, std::span<const std::uint32_t> members,
                         std::vector<std::uint32_t>& order);

// Keys given as encodings, in assignment order; the entries name keys by
// their offsets (the value assigned with a key follows it). Only keys are
// read.
bool orderEncodedEntries(std::string_view bytes, std::span<const std::uint32_t> keys,
                         std::vector<EntryOrder>& order);

// Keys that are all strings, none marked embedded, given as their texts in
// assignment order; the entries name keys by their positions. Only the
// texts are read, where they lie: no encoding is walked, and the order comes
// back in the positions a writer holding the keys' places needs.
bool orderStringEntries(std::span<const std::string_view> keys, std::vector<EntryOrder>& order);

// The members of one encoded set, or the entries of one encoded dictionary:
// `set` (`dictionary`) is its encoding from its lead byte to its end byte,
// holding `count` members (entries), and ids are offsets in it. The same
// conditions hold for the members (and the dictionary's keys); its values
// are not read.
bool orderEncodedSet(std::string_view set, std::size_t count, std::vector<std::uint32_t>& order);
bool orderEncodedDictionary(std::string_view dictionary, std::size_t count, std::vector<EntryOrder>& order);

// Sorts keys, and ids with them, by key, stably: a radix sort over the bits
// on which the keys differ (a key above the least and its id in one word
// where the keys span 32 bits or fewer). Without keepKeys only the ids are
// sure to come out sorted. The sort under the orders above, for others that
// sort positions by 64-bit keys.
void sortByKey(std::span<std::uint64_t> keys, std::span<std::uint32_t> ids, bool keepKeys = true);

// How two values stand, as operator< and operator== on the built values
// answer: unordered where neither sorts before the other and they are not
// equal (a NaN, a signed and a big integer of one number).
enum class Standing : std::uint8_t { less, equal, greater, unordered };

// The standing of the encoded values at offsets a and b, under the same
// conditions as orderEncodedMembers. Reads only as far as the first pair of
// forms that tells them apart.
Standing compareEncoded(std::string_view bytes, std::size_t a, std::size_t b);

// The offset just past the encoded value at `at`, under the same conditions.
std::size_t encodedEnd(std::string_view bytes, std::size_t at);

}  // namespace corvale
