#include "corvale/json_hooks.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvale/internal/failure.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/order.hpp"

namespace corvale {

namespace {

// Objects up to this many members sort their positions on the stack.
constexpr std::size_t kSmallObject = 32;

}  // namespace

Corvale toCorvale(JsonNode&& root) { return toCorvaleHook(std::move(root)); }

Corvale toCorvaleHook(JsonNode&& node) {
  switch (node.kind()) {
    case JsonKind::jkNull:
      return toSymbol(kNullName);
    case JsonKind::jkBoolean:
      return toSymbol(booleanName(node.asBool()));
    case JsonKind::jkInteger:
      return Corvale::integer(node.asInt());
    case JsonKind::jkFloat:
      return Corvale::float64(node.asDouble());
    case JsonKind::jkString:
      return Corvale::string(node.takeText());
    case JsonKind::jkArray: {
      DepthGuard guard;
      std::vector<Corvale> elements;
      elements.reserve(node.size());
      for (JsonNode& item : node.items()) elements.push_back(toCorvaleHook(std::move(item)));
      node.reset();  // the block goes now, not when the whole tree does
      return Corvale::sequence(std::move(elements));
    }
    case JsonKind::jkObject: {
      DepthGuard guard;
      // The reader leaves each key once, and none is marked embedded: among
      // such string keys the value order is the order of their bytes. So
      // sorting the member positions by key bytes gives, in n log n, the
      // dictionary that inserting each pair in turn builds, while every
      // value is converted straight into its final place.
      std::span<JsonMember> members = node.members();
      const std::size_t n = members.size();
      KeyPosition small[kSmallObject];
      std::vector<KeyPosition> large;
      KeyPosition* order = small;
      if (n > kSmallObject) {
        large.resize(n);
        order = large.data();
      }
      // A key's text lies in its node, zero-padded to the node's end, when it
      // is short, and has more than eight bytes otherwise: eight can be read.
      for (std::size_t i = 0; i < n; ++i)
        order[i] = {keyPrefix(members[i].key.text().data()), static_cast<std::uint32_t>(i)};
      sortByKeyBytes(order, n, [members](std::uint32_t i) { return members[i].key.text(); });
      std::vector<DictEntry> entries;
      entries.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        JsonMember& member = members[order[i].member];
        entries.push_back(
            {Corvale::string(member.key.takeText()), toCorvaleHook(std::move(member.value))});
      }
      node.reset();
      return Corvale::dictionaryOfSorted(std::move(entries));
    }
  }
  return Corvale();  // not reached: the switch covers every kind
}

namespace {

// The mapping of one value, shared by the reading conversion (V is const
// Corvale) and the consuming one (V is Corvale), which moves string bytes
// into the tree and frees each container of the value once its JSON form
// is complete, so that value and tree are never both held whole.
template <class V>
bool convertValue(JsonNode& slot, V& value) {
  constexpr bool kConsume = !std::is_const_v<V>;
  switch (value.kind()) {
    case ckBoolean:
      slot = JsonNode::boolean(value.asBool());
      return true;
    case ckFloat:
      slot = JsonNode::number(static_cast<double>(value.asFloat()));
      return true;
    case ckDouble:
      slot = JsonNode::number(value.asDouble());
      return true;
    case ckSignedInteger:
      slot = JsonNode::integer(value.asInt());
      return true;
    case ckString:
      if constexpr (kConsume) {
        slot = JsonNode::string(std::move(value.text()));
      } else {
        slot = JsonNode::string(std::string_view(value.text()));
      }
      return true;
    case ckSymbol: {
      switch (jsonSymbol(value.text())) {
        case JsonSymbol::null: slot = JsonNode::null(); return true;
        case JsonSymbol::trueValue: slot = JsonNode::boolean(true); return true;
        case JsonSymbol::falseValue: slot = JsonNode::boolean(false); return true;
        case JsonSymbol::none: return false;
      }
      return false;
    }
    case ckSequence: {
      DepthGuard guard;
      auto& elements = value.elements();
      slot = JsonNode::array(elements.size());
      auto items = slot.items();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        bool ok;
        if constexpr (kConsume) {
          ok = fromCorvale(items[i], std::move(elements[i]));
        } else {
          ok = fromCorvale(items[i], elements[i]);
        }
        if (!ok) return false;
      }
      if constexpr (kConsume) std::vector<Corvale>().swap(elements);
      return true;
    }
    case ckDictionary: {
      DepthGuard guard;
      auto& entries = value.entries();
      // Distinct keys of a dictionary are distinct bytes unless one is a
      // string marked embedded and the other the same string unmarked; only
      // then can two entries meet in one member. Otherwise each entry fills
      // its member of the final block in place.
      bool mayRepeat = std::any_of(entries.begin(), entries.end(),
                                   [](const DictEntry& e) { return e.key.embedded(); });
      JsonMemberStack members;
      JsonObjectBuilder builder(members, 0);
      std::span<JsonMember> slots;
      if (mayRepeat) {
        members.reserve(entries.size());
      } else {
        slot = JsonNode::object(entries.size());
        slots = slot.members();
      }
      std::size_t filled = 0;
      for (auto& entry : entries) {
        if (entry.key.kind() != ckString) return false;
        JsonNode repeated;
        JsonNode& v = mayRepeat ? repeated : slots[filled].value;
        bool ok;
        if constexpr (kConsume) {
          ok = fromCorvale(v, std::move(entry.value));
        } else {
          ok = fromCorvale(v, entry.value);
        }
        if (!ok) return false;
        JsonNode key;
        if constexpr (kConsume) {
          key = JsonNode::string(std::move(entry.key.text()));
        } else {
          key = JsonNode::string(std::string_view(entry.key.text()));
        }
        if (mayRepeat) {
          builder.set(std::move(key), std::move(repeated));
        } else {
          slots[filled++].key = std::move(key);
        }
      }
      if (mayRepeat) slot = builder.finish();
      if constexpr (kConsume) std::vector<DictEntry>().swap(entries);
      return true;
    }
    case ckBigInteger:
    case ckByteString:
    case ckRecord:
    case ckSet:
    case ckEmbedded:
      return false;
  }
  return false;
}

}  // namespace

std::optional<JsonNode> corvaleTo(const Corvale& value) {
  std::optional<JsonNode> tree(std::in_place);
  if (!fromCorvale(*tree, value)) tree.reset();
  return tree;
}

std::optional<JsonNode> corvaleTo(Corvale&& value) {
  std::optional<JsonNode> tree(std::in_place);
  if (!fromCorvale(*tree, std::move(value))) tree.reset();
  return tree;
}

bool fromCorvale(JsonNode& slot, const Corvale& value) { return fromCorvaleHook(slot, value); }

bool fromCorvale(JsonNode& slot, Corvale&& value) {
  return fromCorvaleHook(slot, std::move(value));
}

bool fromCorvaleHook(JsonNode& slot, const Corvale& value) { return convertValue(slot, value); }

bool fromCorvaleHook(JsonNode& slot, Corvale&& value) { return convertValue(slot, value); }

}  // namespace corvale
