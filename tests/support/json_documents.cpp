// The generated documents: a shape drawn from a seeded generator, then
// written in a layout, so that one shape can come out both minified and
// pretty-printed, or with its non-ASCII text raw and escaped.
#include "support/json_documents.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace corvale::test {
namespace {

// A document's shape. Strings hold their UTF-8 text unescaped; the layout
// decides how each is spelt.
struct Node {
  enum Kind : std::uint8_t { kLiteral, kString, kArray, kObject };
  Kind kind = kLiteral;
  std::string text;               // a literal's token, or a string's text
  std::vector<std::string> keys;  // an object's keys, one for each item
  std::vector<Node> items;
};

Node literal(std::string token) { return {Node::kLiteral, std::move(token), {}, {}}; }
Node integer(std::int64_t i) { return literal(std::to_string(i)); }
Node boolean(bool b) { return literal(b ? "true" : "false"); }
Node null() { return literal("null"); }
Node string(std::string text) { return {Node::kString, std::move(text), {}, {}}; }
Node array(std::vector<Node> items = {}) { return {Node::kArray, {}, {}, std::move(items)}; }
Node object() { return {Node::kObject, {}, {}, {}}; }

// Pieces joined in the order written. The elements of a braced list are
// evaluated in order and the operands of + are not, so with this the draws
// made for the pieces come out the same whatever the compiler.
std::string join(std::initializer_list<std::string> pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

void put(Node& object, std::string key, Node value) {
  object.keys.push_back(std::move(key));
  object.items.push_back(std::move(value));
}

// A double as a JSON number with `digits` significant digits, or with the
// shortest digits that read back to it when `digits` is 0.
std::string decimal(double d, int digits) {
  char buf[64];
  const std::to_chars_result r =
      digits > 0 ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits)
                 : std::to_chars(buf, buf + sizeof buf, d);
  return {buf, r.ptr};
}

// The double that a decimal text reads as.
double parseDouble(std::string_view text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct Layout {
  std::string_view indent;  // one level; empty keeps the document on one line
  std::string_view colon;
  std::string_view comma;
  std::string_view newline = "\n";
  bool asciiOnly = false;    // non-ASCII as \u escapes, above U+FFFF as surrogate pairs
  bool escapeSlash = false;  // "/" as "\/", as some web services write URLs
};

const Layout kMinified{"", ":", ","};
const Layout kSpaced{"", ": ", ", "};
const Layout kTwoSpaces{"  ", ": ", ","};
const Layout kFourSpaces{"    ", " : ", ","};
const Layout kTabsCrLf{"\t", ":", ",", "\r\n"};

void quote(std::string& out, std::string_view s, const Layout& layout) {
  static const char kHex[] = "0123456789abcdef";
  auto escape16 = [&out](char32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (!layout.asciiOnly) {
        out.append(s.substr(i, n));
      } else {
        char32_t u = c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
          u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (u >= 0x10000) {
          escape16(0xD800 + ((u - 0x10000) >> 10));
          escape16(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
          escape16(u);
        }
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '/': out += layout.escapeSlash ? "\\/" : "/"; break;
      default:
        if (c < 0x20) {
          escape16(c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void write(std::string& out, const Node& n, const Layout& layout, int depth) {
  auto lineBreak = [&](int level) {
    if (layout.indent.empty()) return;
    out += layout.newline;
    for (int i = 0; i < level; ++i) out += layout.indent;
  };
  switch (n.kind) {
    case Node::kLiteral: out += n.text; return;
    case Node::kString: quote(out, n.text, layout); return;
    case Node::kArray:
    case Node::kObject: break;
  }
  const bool isObject = n.kind == Node::kObject;
  out += isObject ? '{' : '[';
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    if (i) out += layout.comma;
    lineBreak(depth + 1);
    if (isObject) {
      quote(out, n.keys[i], layout);
      out += layout.colon;
    }
    write(out, n.items[i], layout, depth + 1);
  }
  if (!n.items.empty()) lineBreak(depth);
  out += isObject ? '}' : ']';
}

std::string write(const Node& root, const Layout& layout) {
  std::string out;
  write(out, root, layout, 0);
  if (!layout.indent.empty()) out += layout.newline;
  return out;
}

// Code points of one writing system: [first, first + count).
struct Script {
  char32_t first;
  char32_t count;
};

constexpr Script kAsciiLetters{U'a', 26};
constexpr Script kLatin1{0xC0, 64};
constexpr Script kGreek{0x391, 25};
constexpr Script kCyrillic{0x410, 64};
constexpr Script kHebrew{0x5D0, 27};
constexpr Script kArabic{0x627, 36};
constexpr Script kDevanagari{0x905, 53};
constexpr Script kHiragana{0x3041, 86};
constexpr Script kCjk{0x4E00, 20992};
constexpr Script kHangul{0xAC00, 11172};
constexpr Script kEmoji{0x1F600, 80};
constexpr Script kCjkExtensionB{0x20000, 42711};

// The code points at the edges of each UTF-8 length and around the
// surrogates, which no script above reaches.
constexpr char32_t kEdgeCodePoints[] = {0x80,   0x7FF,  0x800,   0xD7FF,  0xE000,
                                        0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};

// Draws from a seeded engine. Only the engine's raw output is used, which
// the standard fixes, not a distribution, whose algorithm it leaves to each
// library: the documents are the same everywhere.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t bits() { return rng_(); }
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  bool oneIn(std::uint64_t n) { return below(n) == 0; }
  double real(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(rng_() >> 11) * 0x1p-53;
  }
  template <class T, std::size_t N>
  const T& pick(const T (&options)[N]) {
    return options[below(N)];
  }

  // Ids as web services hand them out: above 2^53, so a double cannot hold them.
  std::int64_t bigId() {
    return static_cast<std::int64_t>(between(std::uint64_t{1} << 53, (std::uint64_t{1} << 63) - 1));
  }

  std::string asciiWord(std::size_t minLength, std::size_t maxLength) {
    std::string w(between(minLength, maxLength), ' ');
    for (char& c : w) c = static_cast<char>('a' + below(26));
    return w;
  }

  std::string digits(std::size_t n) {
    std::string s(n, '0');
    for (char& c : s) c = static_cast<char>('0' + below(10));
    if (n > 1 && s[0] == '0') s[0] = '1';
    return s;
  }

  // n words, each in one of the scripts, with now and then a code point at
  // an edge of the encoding.
  template <std::size_t N>
  std::string words(std::size_t n, const Script (&scripts)[N]) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += oneIn(12) ? ", " : " ";
      const Script& s = pick(scripts);
      for (std::uint64_t k = between(1, 8); k > 0; --k)
        appendUtf8(out, s.first + static_cast<char32_t>(below(s.count)));
      if (oneIn(40)) appendUtf8(out, pick(kEdgeCodePoints));
    }
    return out;
  }

  // Prose of about `length` bytes as people paste it into forms: line
  // breaks, quotes, paths with backslashes, tabs, URLs, accents, typographic
  // punctuation and emoji, so that escapes come every few words.
  std::string prose(std::size_t length) {
    static const char* const kPieces[] = {
        "\n",
        "\n\n",
        "\r\n",
        "\t",
        "\"quoted\"",
        "C:\\Program Files\\app",
        "\\n",
        "a/b/c",
        "https://example.org/x?y=1&z=2",
        "caf\xC3\xA9",
        "na\xC3\xAFve",
        "\xE2\x80\x94",
        "\xE2\x80\x9Csmart quotes\xE2\x80\x9D",
        "\xF0\x9F\x98\x80",
        "\xF0\x9F\x9A\x80\xF0\x9F\x8C\x8D",
        "\x7F",
        "\x01",
    };
    std::string out;
    while (out.size() < length) {
      out += asciiWord(1, 12);
      out += oneIn(4) ? pick(kPieces) : " ";
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

constexpr Script kTweetScripts[] = {kCjk,          kCjk,          kHiragana, kHiragana,
                                    kAsciiLetters, kAsciiLetters, kEmoji,    kCjkExtensionB};
constexpr Script kWorldScripts[] = {kAsciiLetters, kLatin1,     kGreek,  kCyrillic, kHebrew,
                                    kArabic,       kDevanagari, kHangul, kCjk,      kEmoji};

std::string isoDate(Generator& g) {
  return join({std::to_string(g.between(2005, 2024)), "-0", std::to_string(g.between(1, 9)), "-1",
               std::to_string(g.between(0, 9)), "T0", std::to_string(g.between(0, 9)), ":",
               std::to_string(g.between(10, 59)), ":", std::to_string(g.between(10, 59)), "Z"});
}

std::string phone(Generator& g) {
  return join({"+1 (", g.digits(3), ") ", g.digits(3), "-", g.digits(4)});
}

Node indices(Generator& g) {
  const auto from = static_cast<std::int64_t>(g.below(120));
  return array({integer(from), integer(from + static_cast<std::int64_t>(g.between(2, 30)))});
}

// An id and its string twin, as services that expect readers to lose
// precision above 2^53 write both.
void idPair(Node& into, const char* name, std::int64_t id) {
  put(into, name, integer(id));
  put(into, std::string(name) + "_str", string(std::to_string(id)));
}

Node user(Generator& g) {
  Node u = object();
  idPair(u, "id", g.oneIn(3) ? g.bigId() : static_cast<std::int64_t>(g.below(3'000'000'000)));
  put(u, "name", string(g.words(g.between(1, 3), kTweetScripts)));
  put(u, "screen_name", string(g.asciiWord(4, 15)));
  put(u, "location", string(g.oneIn(2) ? "" : g.words(2, kTweetScripts)));
  put(u, "description",
      string(join({g.words(g.between(0, 20), kTweetScripts), g.oneIn(3) ? "\n" : ""})));
  put(u, "url", g.oneIn(2) ? null() : string("http://t.co/" + g.asciiWord(10, 10)));
  Node urls = object();
  put(urls, "urls", array());
  Node entities = object();
  put(entities, "description", std::move(urls));
  put(u, "entities", std::move(entities));
  put(u, "protected", boolean(g.oneIn(20)));
  put(u, "followers_count", integer(static_cast<std::int64_t>(g.below(100000))));
  put(u, "friends_count", integer(static_cast<std::int64_t>(g.below(5000))));
  put(u, "created_at", string("Sun Aug 31 00:29:15 +0000 2014"));
  put(u, "utc_offset",
      g.oneIn(2) ? null() : integer(-3600 * static_cast<std::int64_t>(g.below(12))));
  put(u, "time_zone", g.oneIn(2) ? null() : string("Tokyo"));
  put(u, "geo_enabled", boolean(g.oneIn(2)));
  put(u, "verified", boolean(g.oneIn(10)));
  put(u, "lang", string("ja"));
  put(u, "profile_background_color", string("C0DEED"));
  put(u, "profile_image_url",
      string(join({"http://pbs.twimg.com/profile_images/", g.digits(18), "/", g.asciiWord(6, 12),
                   "_normal.jpeg"})));
  put(u, "default_profile", boolean(g.oneIn(2)));
  put(u, "following", boolean(false));
  put(u, "notifications", boolean(false));
  return u;
}

Node tweet(Generator& g, bool mayQuote) {
  Node t = object();
  Node metadata = object();
  put(metadata, "result_type", string("recent"));
  put(metadata, "iso_language_code", string("ja"));
  put(t, "metadata", std::move(metadata));
  put(t, "created_at", string("Sun Aug 31 00:29:15 +0000 2014"));
  idPair(t, "id", g.bigId());
  put(t, "text",
      string(join({g.words(g.between(3, 25), kTweetScripts), g.oneIn(3) ? "\n\"RT\" " : " ",
                   "http://t.co/", g.asciiWord(10, 10)})));
  put(t, "source",
      string("<a href=\"https://mobile.example.com\" rel=\"nofollow\">Mobile Web</a>"));
  put(t, "truncated", boolean(false));
  const bool reply = g.oneIn(4);
  put(t, "in_reply_to_status_id", reply ? integer(g.bigId()) : null());
  put(t, "in_reply_to_screen_name", reply ? string(g.asciiWord(4, 15)) : null());
  put(t, "user", user(g));
  put(t, "geo", null());
  put(t, "coordinates", null());
  put(t, "place", null());
  put(t, "contributors", null());
  if (mayQuote && g.oneIn(3)) put(t, "retweeted_status", tweet(g, false));
  put(t, "retweet_count", integer(static_cast<std::int64_t>(g.below(500))));
  put(t, "favorite_count", integer(static_cast<std::int64_t>(g.below(500))));
  Node entities = object();
  Node hashtags = array();
  for (std::uint64_t i = g.below(3); i > 0; --i) {
    Node h = object();
    put(h, "text", string(g.words(1, kTweetScripts)));
    put(h, "indices", indices(g));
    hashtags.items.push_back(std::move(h));
  }
  put(entities, "hashtags", std::move(hashtags));
  put(entities, "symbols", array());
  Node urls = array();
  for (std::uint64_t i = g.below(2); i > 0; --i) {
    Node url = object();
    put(url, "url", string("http://t.co/" + g.asciiWord(10, 10)));
    put(url, "expanded_url",
        string(join({"http://example.com/", g.asciiWord(3, 9), "/", g.digits(6)})));
    put(url, "indices", indices(g));
    urls.items.push_back(std::move(url));
  }
  put(entities, "urls", std::move(urls));
  Node mentions = array();
  for (std::uint64_t i = g.below(3); i > 0; --i) {
    Node m = object();
    put(m, "screen_name", string(g.asciiWord(4, 15)));
    put(m, "name", string(g.words(2, kTweetScripts)));
    idPair(m, "id", static_cast<std::int64_t>(g.below(3'000'000'000)));
    put(m, "indices", indices(g));
    mentions.items.push_back(std::move(m));
  }
  put(entities, "user_mentions", std::move(mentions));
  put(t, "entities", std::move(entities));
  put(t, "favorited", boolean(g.oneIn(5)));
  put(t, "retweeted", boolean(g.oneIn(5)));
  put(t, "lang", string("ja"));
  return t;
}

// A search result of tweets: many keys repeated in every object, 64-bit
// ids with their string twins, text in CJK and emoji, booleans and nulls.
Node tweets(Generator& g) {
  Node statuses = array();
  for (int i = 0; i < 150; ++i) statuses.items.push_back(tweet(g, true));
  Node search = object();
  put(search, "completed_in", literal(decimal(g.real(0.0, 0.2), 3)));
  idPair(search, "max_id", g.bigId());
  put(search, "query", string("%E4%B8%80"));
  put(search, "count", integer(100));
  idPair(search, "since_id", 0);
  Node root = object();
  put(root, "statuses", std::move(statuses));
  put(root, "search_metadata", std::move(search));
  return root;
}

// GeoJSON polygons: coordinates written with 17 significant digits, which
// is rarely the shortest form of the double they read as.
Node geoJson(Generator& g) {
  Node features = array();
  for (int f = 0; f < 3; ++f) {
    Node rings = array();
    for (std::uint64_t r = g.between(20, 30); r > 0; --r) {
      Node ring = array();
      double x = g.real(-141.0, -52.0);
      double y = g.real(41.0, 83.0);
      for (std::uint64_t p = g.between(100, 200); p > 0; --p) {
        x += g.real(-0.01, 0.01);
        y += g.real(-0.01, 0.01);
        ring.items.push_back(array({literal(decimal(x, 17)), literal(decimal(y, 17))}));
      }
      rings.items.push_back(std::move(ring));
    }
    Node geometry = object();
    put(geometry, "type", string("Polygon"));
    put(geometry, "coordinates", std::move(rings));
    Node properties = object();
    put(properties, "name", string("Region " + std::to_string(f)));
    Node feature = object();
    put(feature, "type", string("Feature"));
    put(feature, "properties", std::move(properties));
    put(feature, "geometry", std::move(geometry));
    features.items.push_back(std::move(feature));
  }
  Node root = object();
  put(root, "type", string("FeatureCollection"));
  put(root, "features", std::move(features));
  return root;
}

// Distinct numeric strings around a base, so that most share their first
// eight digits with others and some are a prefix of others.
std::vector<std::string> numericKeys(Generator& g, std::uint64_t base, std::size_t n) {
  std::set<std::string> keys;
  while (keys.size() < n) {
    const std::uint64_t id = base + g.below(2000);
    keys.insert(std::to_string(g.oneIn(10) ? id / 10 : id));
  }
  std::vector<std::string> out(keys.begin(), keys.end());
  // Written out of order, as a service's hash map hands them out.
  for (std::size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[g.below(i)]);
  return out;
}

Node nameTable(Generator& g, std::uint64_t base, std::size_t n) {
  Node table = object();
  for (std::string& key : numericKeys(g, base, n))
    put(table, std::move(key), string(g.words(g.between(1, 4), kWorldScripts)));
  return table;
}

Node idArray(Generator& g, std::uint64_t base, std::size_t n) {
  Node ids = array();
  for (std::size_t i = 0; i < n; ++i)
    ids.items.push_back(integer(static_cast<std::int64_t>(base + g.below(2000))));
  return ids;
}

// An event catalogue: tables keyed by numeric ids, thousands of small
// objects with the same keys, nulls, integers, and deep indentation.
Node catalogue(Generator& g) {
  constexpr std::uint64_t kEvents = 138586000, kAreas = 205705000, kSeats = 338937000,
                          kTopics = 324846000, kAudiences = 337100000;
  Node events = object();
  for (std::string& key : numericKeys(g, kEvents, 180)) {
    Node e = object();
    put(e, "description", null());
    put(e, "id", literal(key));
    put(e, "logo", g.oneIn(2) ? null() : string("/images/UE0AAAAA" + g.asciiWord(16, 16)));
    put(e, "name", string(g.words(g.between(1, 6), kWorldScripts)));
    put(e, "subTopicIds", idArray(g, kTopics, g.between(1, 5)));
    put(e, "subjectCode", null());
    put(e, "subtitle", null());
    put(e, "topicIds", idArray(g, kTopics, g.between(1, 3)));
    put(events, std::move(key), std::move(e));
  }
  Node performances = array();
  for (int i = 0; i < 250; ++i) {
    Node p = object();
    put(p, "eventId", integer(static_cast<std::int64_t>(kEvents + g.below(2000))));
    put(p, "id", integer(static_cast<std::int64_t>(339887000 + g.below(2000))));
    put(p, "logo", g.oneIn(2) ? null() : string("/images/UE0AAAAA" + g.asciiWord(16, 16)));
    put(p, "name", null());
    Node prices = array();
    for (std::uint64_t k = g.between(1, 6); k > 0; --k) {
      Node price = object();
      const std::uint64_t thousands = g.between(10, 200);
      put(price, "amount", integer(static_cast<std::int64_t>(thousands * 1000 + 250 * g.below(4))));
      put(price, "audienceSubCategoryId",
          integer(static_cast<std::int64_t>(kAudiences + g.below(2000))));
      put(price, "seatCategoryId", integer(static_cast<std::int64_t>(kSeats + g.below(2000))));
      prices.items.push_back(std::move(price));
    }
    put(p, "prices", std::move(prices));
    Node seats = array();
    for (std::uint64_t k = g.between(1, 4); k > 0; --k) {
      Node areas = array();
      for (std::uint64_t a = g.between(1, 6); a > 0; --a) {
        Node area = object();
        put(area, "areaId", integer(static_cast<std::int64_t>(kAreas + g.below(2000))));
        put(area, "blockIds", array());
        areas.items.push_back(std::move(area));
      }
      Node seat = object();
      put(seat, "areas", std::move(areas));
      put(seat, "seatCategoryId", integer(static_cast<std::int64_t>(kSeats + g.below(2000))));
      seats.items.push_back(std::move(seat));
    }
    put(p, "seatCategories", std::move(seats));
    put(p, "seatMapImage", null());
    put(p, "start", integer(1372701600000 + static_cast<std::int64_t>(g.below(100000)) * 60000));
    put(p, "venueCode", string("PLEYEL_PLEYEL"));
    performances.items.push_back(std::move(p));
  }
  Node root = object();
  put(root, "areaNames", nameTable(g, kAreas, 40));
  put(root, "audienceSubCategoryNames", nameTable(g, kAudiences, 3));
  put(root, "blockNames", object());
  put(root, "events", std::move(events));
  put(root, "performances", std::move(performances));
  put(root, "seatCategoryNames", nameTable(g, kSeats, 60));
  put(root, "subTopicNames", nameTable(g, kTopics, 20));
  put(root, "topicNames", nameTable(g, kTopics, 17));
  Node venues = object();
  put(venues, "PLEYEL_PLEYEL", string("Salle Pleyel"));
  put(root, "venueNames", std::move(venues));
  return root;
}

// Project descriptions: long strings full of escapes, some longer than a
// reader buffer, hundreds of keys in one flat object.
Node longStrings(Generator& g) {
  Node root = object();
  for (std::string& key : numericKeys(g, 5700000000000000, 200)) {
    Node sponsor = object();
    put(sponsor, "@type", string("Organization"));
    put(sponsor, "name", string(join({g.asciiWord(3, 12), " ", g.asciiWord(3, 12)})));
    put(sponsor, "description", string(g.prose(g.between(100, 2000))));
    put(sponsor, "url", string("https://" + g.asciiWord(3, 12) + ".org/"));
    Node author = object();
    put(author, "@type", string("Person"));
    put(author, "name", string(g.words(2, kWorldScripts)));
    Node project = object();
    put(project, "@context", string("http://schema.org"));
    put(project, "@type", string("SoftwareSourceCode"));
    put(project, "name", string(g.prose(g.between(10, 60))));
    put(project, "description",
        string(g.prose(g.oneIn(30) ? g.between(9000, 20000) : g.between(200, 4000))));
    put(project, "sponsor", std::move(sponsor));
    put(project, "author", std::move(author));
    put(root, std::move(key), std::move(project));
  }
  return root;
}

// A 3D mesh: big flat arrays of integers and floats. The floats hold
// seven-digit values, written either as short as they go or with all 17
// digits of the double they read as.
Node mesh(Generator& g, int digits) {
  auto floats = [&](std::size_t n, double lo, double hi) {
    Node a = array();
    for (std::size_t i = 0; i < n; ++i) {
      const double v = parseDouble(decimal(g.real(lo, hi), 7));
      a.items.push_back(literal(decimal(v, digits)));
    }
    return a;
  };
  Node batches = array();
  for (int b = 0; b < 8; ++b) {
    Node batch = object();
    put(batch, "indexRange", array({integer(b * 1500), integer(1500)}));
    put(batch, "usesVColor", boolean(true));
    put(batch, "vertexRange", array({integer(b * 400), integer(400)}));
    batches.items.push_back(std::move(batch));
  }
  Node indices = array();
  for (int i = 0; i < 12000; ++i)
    indices.items.push_back(integer(static_cast<std::int64_t>(g.below(65536))));
  Node root = object();
  put(root, "batches", std::move(batches));
  put(root, "colors", array());
  put(root, "indices", std::move(indices));
  put(root, "morphTargets", array());
  put(root, "normals", floats(4000, -1.0, 1.0));
  put(root, "positions", floats(6000, -500.0, 500.0));
  put(root, "tex0", floats(3000, 0.0, 1.0));
  return root;
}

// One array of floats with twelve significant digits, over many magnitudes.
Node numbers(Generator& g) {
  static const double kScales[] = {1e-9, 1e-3, 1.0, 1e3, 1e9, 1e21};
  Node a = array();
  for (int i = 0; i < 10001; ++i) {
    const double mantissa = g.real(-1.0, 1.0);
    a.items.push_back(literal(decimal(mantissa * g.pick(kScales), 12)));
  }
  return a;
}

// Generated people in many scripts: short strings dense with raw
// non-ASCII, the same dozen keys in every record, small integers.
Node records(Generator& g) {
  Node result = array();
  for (int i = 0; i < 800; ++i) {
    Node r = object();
    put(r, "id", integer(i));
    put(r, "avatar", string("https://example.com/avatars/" + g.asciiWord(8, 8) + ".png"));
    put(r, "age", integer(static_cast<std::int64_t>(g.between(18, 90))));
    put(r, "admin", boolean(g.oneIn(2)));
    put(r, "name", string(g.words(2, kWorldScripts)));
    put(r, "company", string(g.words(g.between(1, 3), kWorldScripts)));
    put(r, "phone", string(phone(g)));
    put(r, "email", string(join({g.asciiWord(3, 10), "@", g.asciiWord(3, 10), ".com"})));
    put(r, "birthDate", string(isoDate(g)));
    Node friends = array();
    for (std::uint64_t k = g.between(1, 4); k > 0; --k) {
      Node f = object();
      put(f, "id", integer(static_cast<std::int64_t>(g.below(1000))));
      put(f, "name", string(g.words(2, kWorldScripts)));
      put(f, "phone", string(phone(g)));
      friends.items.push_back(std::move(f));
    }
    put(r, "friends", std::move(friends));
    put(r, "field", g.oneIn(3) ? null() : string(g.words(g.between(2, 8), kWorldScripts)));
    result.items.push_back(std::move(r));
  }
  Node root = object();
  put(root, "id", integer(1));
  put(root, "jsonrpc", string("2.0"));
  put(root, "total", integer(800));
  put(root, "result", std::move(result));
  return root;
}

// A package index: one object with hundreds of package names as keys, most
// sharing their first eight bytes with others, each holding URLs,
// versions and base64 digests.
Node packageIndex(Generator& g) {
  static const char* const kPrefixes[] = {
      "pipeline-", "pipeline-stage-", "kubernetes-", "credentials-", "build-",
      "docker-",   "config-file-",    "git",         "matrix-auth"};
  std::set<std::string> names;
  while (names.size() < 700)
    names.insert(join({g.pick(kPrefixes), g.asciiWord(2, 10), g.oneIn(4) ? "-api" : ""}));
  Node packages = object();
  for (const std::string& name : names) {
    Node p = object();
    put(p, "buildDate", string("Mar 0" + std::to_string(g.between(1, 9)) + ", 2018"));
    Node dependencies = array();
    for (std::uint64_t k = g.below(4); k > 0; --k) {
      Node d = object();
      put(d, "name", string(join({g.pick(kPrefixes), g.asciiWord(2, 10)})));
      put(d, "optional", boolean(g.oneIn(4)));
      put(d, "version",
          string(join({std::to_string(g.below(3)), ".", std::to_string(g.below(40))})));
      dependencies.items.push_back(std::move(d));
    }
    put(p, "dependencies", std::move(dependencies));
    put(p, "excerpt", string(g.prose(g.between(30, 300))));
    put(p, "gav", string("org.example.plugins:" + name + ":1." + std::to_string(g.below(100))));
    put(p, "labels", array({string(g.asciiWord(3, 8))}));
    put(p, "name", string(name));
    std::string sha1;
    static const char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 27; ++i) sha1 += kBase64[g.below(64)];
    put(p, "sha1", string(sha1 + "="));
    put(p, "url",
        string("http://updates.example.org/download/plugins/" + name + "/1.0/" + name + ".hpi"));
    put(p, "version", string("1." + std::to_string(g.below(100))));
    put(packages, name, std::move(p));
  }
  Node root = object();
  put(root, "connectionCheckUrl", string("http://www.example.com/"));
  put(root, "id", string("default"));
  put(root, "plugins", std::move(packages));
  put(root, "updateCenterVersion", string("1"));
  return root;
}

// A mixed tree whose first child goes `spine` levels further down; the
// other children are small subtrees of their own.
Node tree(Generator& g, int spine) {
  static const char* const kKeys[] = {"id",   "name", "children", "value",
                                      "type", "tags", "meta",     "x"};
  std::uint64_t shape = spine > 0 ? 4 + g.below(3) : g.below(7);
  switch (shape) {
    case 0: return integer(static_cast<std::int64_t>(g.below(1000)) - 500);
    case 1: {
      const double d = g.real(-100.0, 100.0);
      return literal(decimal(d, static_cast<int>(g.between(1, 17))));
    }
    case 2: return g.oneIn(2) ? boolean(g.oneIn(2)) : null();
    case 3: return string(g.words(g.between(0, 3), kWorldScripts));
    default: break;
  }
  const std::uint64_t n = (spine > 0 ? 1 : 0) + g.below(4);
  if (shape == 6) {
    Node a = array();
    for (std::uint64_t i = 0; i < n; ++i) a.items.push_back(tree(g, i == 0 ? spine - 1 : 0));
    return a;
  }
  Node o = object();
  std::set<std::string> used;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string key = g.pick(kKeys);
    while (!used.insert(key).second) key += '_';
    put(o, std::move(key), tree(g, i == 0 ? spine - 1 : 0));
  }
  return o;
}

// Arrays and objects in turn, 1200 levels deep, with a scalar beside each.
Node deep() {
  Node inner = string("bottom");
  for (int level = 1200; level > 0; --level) {
    Node outer;
    if (level % 2) {
      outer = array();
      outer.items.push_back(std::move(inner));
      outer.items.push_back(integer(level));
    } else {
      outer = object();
      put(outer, "k", std::move(inner));
      put(outer, "level", integer(level));
    }
    inner = std::move(outer);
  }
  return inner;
}

// Integers at the edge of every byte width and of a double's exact range,
// integers beyond 64 bits, floats at the ends of the double range and
// random bit patterns as short as they go and with 17 digits, and keys
// around the eight-byte prefix: equal prefixes, a prefix and its
// extensions, NUL bytes, and a key given twice.
Node edges(Generator& g) {
  Node ints = array();
  for (int bytes = 1; bytes <= 8; ++bytes) {
    const std::int64_t top = static_cast<std::int64_t>((std::uint64_t{1} << (8 * bytes - 1)) - 1);
    for (std::int64_t v : {top - 1, top, -top, -top - 1}) ints.items.push_back(integer(v));
    if (bytes < 8) {
      ints.items.push_back(integer(top + 1));
      ints.items.push_back(integer(-top - 2));
    }
  }
  for (const char* t : {"9007199254740992", "9007199254740993", "-9007199254740993", "0", "-0",
                        "12", "13", "-3", "-4"})
    ints.items.push_back(literal(t));
  Node beyond = array();
  for (const char* t : {"9223372036854775808", "-9223372036854775809", "18446744073709551616",
                        "123456789012345678901234567890"})
    beyond.items.push_back(literal(t));
  Node floats = array();
  for (const char* t :
       {"0.0", "-0.0", "5e-324", "4.9406564584124654e-324", "2.2250738585072009e-308",
        "2.2250738585072014e-308", "1.7976931348623157e308", "0.1", "0.30000000000000004", "1E+2",
        "1e-7", "123456789012345680000.0", "9007199254740993.0", "1.5e300", "-2.5E-300"})
    floats.items.push_back(literal(t));
  for (int i = 0; i < 600; ++i) {
    double d;
    do {
      const std::uint64_t bits = g.bits();
      static_assert(sizeof d == sizeof bits);
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    floats.items.push_back(literal(decimal(d, i % 2 ? 17 : 0)));
  }
  Node keys = object();
  for (const char* k : {"", "a", "abcdefg", "abcdefgh", "abcdefgha", "abcdefghb", "abcdefghab",
                        "abcdefgh\x01", "abcdefi", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", "zz"})
    put(keys, k, integer(static_cast<std::int64_t>(keys.items.size())));
  put(keys, std::string("abcdefgh\0", 9), string(std::string("nul\0inside", 10)));
  put(keys, std::string("\0", 1), null());
  // Sixteen and seventeen members, where the way members are sorted changes.
  Node sixteen = object(), seventeen = object();
  for (int i = 16; i > 0; --i) put(sixteen, "member-" + std::to_string(i * 7 % 16), integer(i));
  for (int i = 17; i > 0; --i) put(seventeen, "member-" + std::to_string(i * 7 % 17), integer(i));
  Node twice = object();
  put(twice, "caf\xC3\xA9", integer(1));
  put(twice, "dup", integer(2));
  put(twice, "dup", integer(3));
  Node root = object();
  put(root, "integers", std::move(ints));
  put(root, "beyond 64 bits", std::move(beyond));
  put(root, "floats", std::move(floats));
  put(root, "keys", std::move(keys));
  put(root, "sixteen", std::move(sixteen));
  put(root, "seventeen", std::move(seventeen));
  put(root, "repeated key", std::move(twice));
  return root;
}

}  // namespace

std::vector<JsonDocument> realWorldJsonDocuments() {
  std::vector<JsonDocument> docs;
  auto add = [&docs](std::string name, const Node& root, const Layout& layout) {
    docs.push_back({std::move(name), write(root, layout)});
  };
  {
    Generator g(1);
    const Node t = tweets(g);
    add("tweets, raw UTF-8, indented by two", t, kTwoSpaces);
    Layout escaped = kMinified;
    escaped.asciiOnly = true;
    escaped.escapeSlash = true;
    add("the same tweets minified, non-ASCII and slashes escaped", t, escaped);
  }
  {
    Generator g(2);
    add("GeoJSON coordinates with 17 digits", geoJson(g), kMinified);
  }
  {
    Generator g(3);
    add("catalogue with numeric-string keys, indented by four", catalogue(g), kFourSpaces);
  }
  {
    Generator g(4);
    Layout escaped = kTwoSpaces;
    escaped.asciiOnly = true;
    add("long escaped strings", longStrings(g), escaped);
  }
  {
    Generator minified(5), pretty(5);
    add("mesh, floats as short as they go", mesh(minified, 0), kMinified);
    add("the same mesh, floats with 17 digits, tabs and CR LF", mesh(pretty, 17), kTabsCrLf);
  }
  {
    Generator g(6);
    add("an array of floats with 12 digits", numbers(g), kMinified);
  }
  {
    Generator g(7);
    add("records in many scripts", records(g), kSpaced);
  }
  {
    Generator g(8);
    add("package index: one object of 700 members", packageIndex(g), kMinified);
  }
  {
    Generator g(9);
    Node forest = array();
    for (int spine = 4; spine <= 30; spine += 2) forest.items.push_back(tree(g, spine));
    add("mixed trees nested up to thirty levels, indented by two", forest, kTwoSpaces);
  }
  add("arrays and objects nested 1200 deep", deep(), kMinified);
  {
    Generator g(10);
    add("numbers and keys at their edges", edges(g), kSpaced);
  }
  return docs;
}

}  // namespace corvale::test
