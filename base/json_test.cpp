/*
 * Decodes JSON text into a record and encodes it back, checking values, error kinds, message texts
 * and exact output. DocRecord binds the members of Doc and Item to their JSON names, and most
 * tests go through it; the rest use codecs for plain values. The table tests give each row a fresh
 * Doc and compare the whole record, so a member that changes without being mentioned fails the row
 * too. An expected record starts from the defaults of Doc, which makes those defaults part of what
 * is tested.
 */
#include "base/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/matchers.h"
#include "testing/nested_json.h"

namespace base::json {
namespace {

using ::testing::Eq;
using ::testing::StartsWith;
using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::NestedArrays;

// The element type of Doc::items, there to show that members of nested records are checked and
// reported by path, as in "items.size". The defaulted comparison makes EXPECT_EQ on a Doc reach
// into each item.
struct Item {
  std::string name;
  int64_t size = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

// The defaults of on, count, tags and names are neither zero nor empty on purpose of the tests: a
// member that decoding leaves alone (count stays 3) can then be told from one that was reset
// (count would be 0).
struct Doc {
  std::string id;
  bool on = true;
  int count = 3;
  uint64_t seq = 0;
  std::optional<int> pos;
  std::vector<std::string> tags = {"default"};
  std::map<std::string, std::string> names = {{"k", "v"}};
  std::vector<Item> items;
  friend bool operator==(const Doc&, const Doc&) = default;
};

// Both records are built on the first call and live until the program ends, so the returned
// reference stays valid between tests. item comes before doc because the list codec of "items" is
// made from it.
const Record<Doc>& DocRecord() {
  static const Record<Item> item = Record<Item>()
                                       .Required("name", &Item::name)
                                       .Optional("size", &Item::size, Omit::kEmpty)
                                       .Check([](const Item& i) -> Error {
                                         // Zero passes, -1 does not. A refusal here fails the
                                         // decoding of the whole document around the item, with
                                         // this detail in the message but no member path.
                                         if (i.size < 0) return Detail(ErrValue, "negative size");
                                         return {};
                                       });
  // The order of these calls is the order of the members in encoded output. Members without
  // Omit::kEmpty are written even when false, 0 or an empty list. For "pos", empty means holding
  // no value: a pos of 0 is written, while a seq of 0 is left out.
  static const Record<Doc> doc = Record<Doc>()
                                     .Required("id", &Doc::id)
                                     .Optional("on", &Doc::on)
                                     .Optional("count", &Doc::count)
                                     .Optional("seq", &Doc::seq, Omit::kEmpty)
                                     .Optional("pos", &Doc::pos, Omit::kEmpty)
                                     .Optional("tags", &Doc::tags)
                                     .Optional("names", &Doc::names, Omit::kEmpty)
                                     .Optional("items", &Doc::items, ListOf<Item>(item), Omit::kEmpty);
  return doc;
}

// Decoding changes just the members the text gives a value for, so each row states its result as
// edits to a default Doc.
TEST(JsonDecodeTest, GoodInputsOverlayTheDefaults) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(Doc&)> want;  // applied to the defaults
  };
  const Case cases[] = {
      {"only the required member", R"({"id":"a"})", [](Doc& d) { d.id = "a"; }},
      {"every member", R"({"id":"a","on":false,"count":-7,"seq":18446744073709551615,"pos":0,)"
                       R"("tags":["x","y"],"names":{"n":"m"},"items":[{"name":"i","size":5}]})",
       [](Doc& d) {
         // The seq in the text, 18446744073709551615, is the largest uint64_t; it would not fit a
         // signed 64-bit integer and a double could not hold it exactly. tags loses its default
         // entry here, whereas names keeps "k" beside the new "n".
         d = {.id = "a", .on = false, .count = -7, .seq = UINT64_MAX, .pos = 0, .tags = {"x", "y"},
              .names = {{"k", "v"}, {"n", "m"}},  // a map gains entries
              .items = {{"i", 5}}};
       }},
      {"extra members ignored", R"({"id":"a","future":{"x":[1,2]},"ID2":1})", [](Doc& d) { d.id = "a"; }},
      {"names in any case", R"({"ID":"a","Count":9})", [](Doc& d) {
         // "ID" also satisfies the required member "id", so matching without regard to case
         // applies to the check for missing members as well.
         d.id = "a";
         d.count = 9;
       }},
      {"the later spelling wins", R"({"id":"a","COUNT":1,"count":2,"cOUNT":3})", [](Doc& d) {
         d.id = "a";
         // Position in the document decides, not the exactness of the spelling: "count":2 matches
         // the bound name letter for letter, yet the 3 after it replaces it.
         d.count = 3;
       }},
      {"null keeps the default", R"({"id":"a","on":null,"tags":null,"pos":null})", [](Doc& d) { d.id = "a"; }},
      {"null items and values read as empty", R"({"id":"a","tags":[null,"t"],"names":{"k":null}})",
       [](Doc& d) {
         d.id = "a";
         // A null inside a list still takes a place, so two items come out. This differs from null
         // for the whole member, which keeps the default: the null under "k" overwrites the
         // default "v" with an empty string.
         d.tags = {"", "t"};
         d.names = {{"k", ""}};
       }},
      {"an empty list replaces the default", R"({"id":"a","tags":[]})", [](Doc& d) {
         d.id = "a";
         // An empty array is a value, unlike null, and so removes the default entry.
         d.tags.clear();
       }},
      {"white space and a byte-order mark", "\xEF\xBB\xBF \n{ \"id\" : \"a\" }\n", [](Doc& d) { d.id = "a"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc got;
    // A failed decode ends the test here, since comparing the record afterwards would only add
    // noise.
    ASSERT_THAT(Decode(c.text, DocRecord(), got), IsOk());
    Doc want;
    c.want(want);
    EXPECT_EQ(got, want);
  }
}

// Wrong-type messages name the kind of JSON value found, the member's dotted path and the type
// expected. For a bad list item or map value the path is that of the list or map, but the type is
// that of the element, as in field "tags" of type string.
TEST(JsonDecodeTest, BadInputsFailWithTheirErrorAndLeaveTheRecordAlone) {
  struct Case {
    std::string name;
    std::string text;
    // The kind of error is matched apart from its text. The text is a matcher so that a row can
    // fix the whole message or, for syntax errors, just its beginning.
    Error want;
    ::testing::Matcher<std::string> text_is;
  };
  // Several rows sit right at an edge. 1.0 is refused for an int although its value is whole, and
  // 2147483648 is one more than a 32-bit int holds. A null document behaves like an object without
  // members, so it lacks "id". Input that stops too early is ErrTruncated, but a wrong character
  // is ErrSyntax: in {"id":x} the x is the seventh character, hence column 7.
  const Case cases[] = {
      {"wrong type", R"({"id":"a","on":"yes"})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal string into field "on" of type bool)")},
      {"float for int", R"({"id":"a","count":1.0})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal number into field "count" of type int)")},
      {"int out of range", R"({"id":"a","count":2147483648})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal number into field "count" of type int)")},
      {"negative unsigned", R"({"id":"a","seq":-1})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal number into field "seq" of type uint64)")},
      {"list item of the wrong type", R"({"id":"a","tags":["x",1]})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal number into field "tags" of type string)")},
      {"map value of the wrong type", R"({"id":"a","names":{"k":true}})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal bool into field "names" of type string)")},
      {"object for a list", R"({"id":"a","items":{}})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal object into field "items" of type array)")},
      {"nested wrong type", R"({"id":"a","items":[{"name":"i","size":"5"}]})", ErrType,
       Eq(R"(json: wrong type: cannot unmarshal string into field "items.size" of type int64)")},
      {"not an object", R"(["id"])", ErrType,
       Eq("json: wrong type: cannot unmarshal array into a value of type object")},
      {"missing required", R"({"on":false})", ErrMissing, Eq(R"(json: missing required member: "id")")},
      {"null required", R"({"id":null})", ErrMissing, Eq(R"(json: missing required member: "id")")},
      {"null document", "null", ErrMissing, Eq(R"(json: missing required member: "id")")},
      {"nested missing", R"({"id":"a","items":[{"size":1}]})", ErrMissing,
       Eq(R"(json: missing required member: "items.name")")},
      {"refused by the record's check", R"({"id":"a","items":[{"name":"i","size":-1}]})", ErrValue,
       Eq("json: value not accepted: negative size")},
      {"truncated", R"({"id":"a")", ErrTruncated, Eq("json: unexpected end of JSON input")},
      {"truncated string", R"({"id":"a)", ErrTruncated, Eq("json: unexpected end of JSON input")},
      {"empty", "", ErrTruncated, Eq("json: unexpected end of JSON input")},
      {"only blanks", " \n", ErrTruncated, Eq("json: unexpected end of JSON input")},
      {"syntax", R"({"id":x})", ErrSyntax, StartsWith("json: not valid JSON: parse error at line 1, column 7: ")},
      {"trailing comma", R"({"id":"a",})", ErrSyntax, StartsWith("json: not valid JSON: parse error at line 1")},
      {"trailing data", R"({"id":"a"} {})", ErrSyntax, StartsWith("json: not valid JSON: parse error at line 1")},
      {"ill-formed UTF-8", "{\"id\":\"caf\xe9\"}", ErrSyntax, StartsWith("json: not valid JSON: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc got;
    // These values differ from the defaults (an empty id, a count of 3), so the comparison below
    // catches a record that was reset as well as one that was partly filled.
    got.id = "kept";
    got.count = 11;
    EXPECT_THAT(Decode(c.text, DocRecord(), got), FailsWith(c.want, c.text_is));
    Doc want;
    want.id = "kept";
    want.count = 11;
    EXPECT_EQ(got, want);  // nothing of a partly read document survives
  }
}

// The limit counts the objects and arrays open at once, the outermost included. The deep
// value sits in a member the record ignores and a member follows it: that is the document
// whose tree cost a copy per level to build.
TEST(JsonDecodeTest, NestingDeeperThanTheLimitIsASyntaxError) {
  // Wraps null in n objects: objects(2) gives {"a":{"a":null}}.
  auto objects = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += R"({"a":)";
    return out + "null" + std::string(n, '}');
  };
  struct Case {
    std::string name;
    std::string ignored;  // the value of a member before "id"
    bool parses;
  };
  // The outer object that holds "future" is itself one level. With the limit of 64 named in the
  // expected message, 63 levels inside it still parse and 64 do not, which is why the passing rows
  // use kMaxDepth - 1.
  const Case cases[] = {
      {"arrays up to the limit", NestedArrays(kMaxDepth - 1), true},
      {"objects up to the limit", objects(kMaxDepth - 1), true},
      {"an array past the limit", NestedArrays(kMaxDepth), false},
      {"an object past the limit", objects(kMaxDepth), false},
      {"twenty thousand levels", NestedArrays(20000), false},
      {"cut off past the limit", std::string(kMaxDepth, '['), false},  // too deep before cut off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = R"({"future":)" + c.ignored + R"(,"id":"a"})";
    Doc got;
    if (c.parses) {
      EXPECT_THAT(Decode(text, DocRecord(), got), IsOk());
      // Finding "id" shows that the reader skipped the deep value to its true end and went on with
      // the next member.
      EXPECT_EQ(got.id, "a");
      continue;
    }
    // Asking for repair of bad UTF-8 must not loosen the depth limit, so the failing rows run in
    // that mode.
    EXPECT_THAT(Decode(text, DocRecord(), got, Utf8::kReplace),
                FailsWith(ErrSyntax, Eq("json: not valid JSON: more than 64 levels of nesting")));
    EXPECT_EQ(got, Doc{});
  }
}

// The byte E9 would start a three-byte sequence, but a quote follows it. The same text is an
// ErrSyntax row among the bad inputs; with Utf8::kReplace the byte becomes U+FFFD, which is EF BF
// BD in UTF-8.
TEST(JsonDecodeTest, RepairedUtf8ReadsAsReplacementCharacters) {
  Doc got;
  ASSERT_THAT(Decode("{\"id\":\"caf\xe9\"}", DocRecord(), got, Utf8::kReplace), IsOk());
  EXPECT_EQ(got.id, "caf\xEF\xBF\xBD");
}

// A converted codec first reads the stored type, here a string, and then calls the conversion. The
// number 2 therefore fails with ErrType before the word check is reached, while "six" is a proper
// string and fails in the conversion with ErrValue.
TEST(JsonDecodeTest, ConvertedMembersAndPlainValues) {
  // A value kept in JSON as text, refused when the text is not one of its spellings.
  Codec<int> word = Convert<int, std::string>(
      [](std::string&& s, int& out) -> Error {
        // The text is checked before out is assigned, so a refused word does not touch the target.
        if (s != "one" && s != "two") return Detail(ErrValue, "unknown word " + s);
        out = s == "one" ? 1 : 2;
        return {};
      },
      [](const int& n) { return std::string(n == 1 ? "one" : "two"); });
  int n = 0;
  EXPECT_THAT(Decode(R"("two")", word, n), IsOk());
  EXPECT_EQ(n, 2);
  EXPECT_THAT(Decode(R"("six")", word, n), FailsWith(ErrValue, Eq("json: value not accepted: unknown word six")));
  EXPECT_THAT(Decode("2", word, n), FailsWith(ErrType));
  // Still the 2 from the first decode: neither failure above changed it.
  EXPECT_EQ(n, 2);
  EXPECT_THAT(Encode(1, word, Style::kCompact), HoldsValue(std::string(R"("one")")));

  // A document that is a plain list.
  std::vector<std::string> list = {"old"};
  EXPECT_THAT(Decode(R"(["a","b"])", DefaultCodec<std::vector<std::string>>(), list), IsOk());
  // A list at the top of a document replaces what the vector held, as a list member does; "old" is
  // gone.
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_THAT(Decode(R"({"a":1})", DefaultCodec<std::vector<std::string>>(), list), FailsWith(ErrType));
}

// The first record has everything empty or zero to show which members are still written; the
// second fills all of them and is also read back.
TEST(JsonEncodeTest, MembersComeInTheOrderTheyAreBound) {
  Doc d{.id = "a", .on = false, .count = 0, .seq = 0, .pos = {}, .tags = {}, .names = {}, .items = {}};
  // Always-written members even when empty; the others left out.
  EXPECT_THAT(Encode(d, DocRecord(), Style::kCompact),
              HoldsValue(std::string(R"({"id":"a","on":false,"count":0,"tags":[]})")));

  // The names are given as b, a but come out as a, b because std::map keeps its keys sorted. The
  // first item has size 0, so its "size" is left out.
  d = {.id = "z", .on = true, .count = 2, .seq = 9, .pos = 0, .tags = {"t"},
       .names = {{"b", "2"}, {"a", "1"}}, .items = {{"i", 0}, {"j", 3}}};
  const std::string compact =
      R"({"id":"z","on":true,"count":2,"seq":9,"pos":0,"tags":["t"],"names":{"a":"1","b":"2"},)"
      R"("items":[{"name":"i"},{"name":"j","size":3}]})";
  EXPECT_THAT(Encode(d, DocRecord(), Style::kCompact), HoldsValue(compact));
  EXPECT_THAT(Encode(d, DocRecord(), Style::kIndented),
              HoldsValue(std::string("{\n"
                                     "  \"id\": \"z\",\n"
                                     "  \"on\": true,\n"
                                     "  \"count\": 2,\n"
                                     "  \"seq\": 9,\n"
                                     "  \"pos\": 0,\n"
                                     "  \"tags\": [\n"
                                     "    \"t\"\n"
                                     "  ],\n"
                                     "  \"names\": {\n"
                                     "    \"a\": \"1\",\n"
                                     "    \"b\": \"2\"\n"
                                     "  },\n"
                                     "  \"items\": [\n"
                                     "    {\n"
                                     "      \"name\": \"i\"\n"
                                     "    },\n"
                                     "    {\n"
                                     "      \"name\": \"j\",\n"
                                     "      \"size\": 3\n"
                                     "    }\n"
                                     "  ]\n"
                                     "}")));
  // Reading the compact text back must give the same record. The size left out for item "i"
  // returns as its default 0, so omitting it loses nothing.
  Doc back;
  back.names.clear();  // a map gains entries: start from none
  ASSERT_THAT(Decode(compact, DocRecord(), back), IsOk());
  EXPECT_EQ(back, d);
}

TEST(JsonEncodeTest, EscapesOfEachStyle) {
  struct Case {
    std::string name;
    std::string in;
    std::string compact;
    std::string indented;
  };
  const Case cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"line breaks and tab", "\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {"backspace and form feed", "\b\f", R"("\b\f")", R"("\u0008\u000c")"},
      {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")", R"("\u0001\u001f")"},
      {"HTML characters", "<&>", R"("<&>")", R"("\u003c\u0026\u003e")"},
      {"line separators", "\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {"other text as it is", "Игры \x7f", "\"Игры \x7f\"", "\"Игры \x7f\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Encode(c.in, DefaultCodec<std::string>(), Style::kCompact), HoldsValue(c.compact));
    EXPECT_THAT(Encode(c.in, DefaultCodec<std::string>(), Style::kIndented), HoldsValue(c.indented));
  }
  // Ill-formed UTF-8: compact writing refuses it, indented writing replaces each bad byte.
  EXPECT_THAT(Encode(std::string("caf\xe9"), DefaultCodec<std::string>(), Style::kCompact), FailsWith(ErrUtf8));
  // The single byte E9 becomes the three bytes EF BF BD, so the output can be longer than the
  // input.
  EXPECT_THAT(Encode(std::string("caf\xe9"), DefaultCodec<std::string>(), Style::kIndented),
              HoldsValue(std::string("\"caf\xEF\xBF\xBD\"")));
}

}  // namespace
}  // namespace base::json
