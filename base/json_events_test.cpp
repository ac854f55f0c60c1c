/*
 * Feeds the same JSON text to ReadEvents and to nlohmann/json's SAX parser through one kind of
 * recording handler, then compares the two logs and how each reading ended. No expected events are
 * written by hand: Reference turns the full parser's outcome into an Events value, and that serves
 * as the standard. The reader runs both on a whole text and through Pulled, which hands it a few
 * bytes at a time. Nesting past kMaxDepth is the exception: there the full parser only supplies
 * the events that come before the container over the limit.
 */
#include "base/json_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace base::json {
namespace {

// Writes down every event; stops (returns false) at event number stopAt.
class recorder {
 public:
  // Events are counted from 1, so the default SIZE_MAX is in practice never reached and the
  // recorder accepts everything.
  explicit recorder(size_t stopAt = SIZE_MAX) : stopAt_(stopAt) {}
  std::string log;
  bool illFormed = false;  // nlohmann's parse_error was called

  bool null() { return note("null"); }
  bool boolean(bool v) { return note(v ? "true" : "false"); }
  bool number_integer(int64_t v) { return note("int " + std::to_string(v)); }
  bool number_unsigned(uint64_t v) { return note("uint " + std::to_string(v)); }
  // The text as written is logged beside the value, so 2e-2 gives "float 0.020000 2e-2".
  bool number_float(double v, const std::string& text) { return note("float " + std::to_string(v) + " " + text); }
  bool string(std::string& s) { return note("string " + s); }
  // nlohmann's SAX interface requires this method, though JSON text has no binary values.
  bool binary(nlohmann::json::binary_t&) { return note("binary"); }
  bool key(std::string& s) { return note("key " + s); }
  // Logs "{1" when the size is the unknown -1 and "{0" for another size, so a wrong size shows up
  // in the comparison.
  bool start_object(size_t n) { return note("{" + std::to_string(n == static_cast<size_t>(-1))); }
  bool end_object() { return note("}"); }
  bool start_array(size_t n) { return note("[" + std::to_string(n == static_cast<size_t>(-1))); }
  bool end_array() { return note("]"); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    illFormed = true;
    return false;
  }

 private:
  // The event is logged before the count is checked, so the refused event is the last one in the
  // log.
  bool note(const std::string& e) {
    log += e + "|";
    return ++events_ != stopAt_;
  }
  size_t stopAt_;
  size_t events_ = 0;
};

// What nlohmann/json's SAX parser makes of text, in the same terms.
Events Reference(std::string_view text, recorder& r) {
  // The final true is strict mode: anything but white space after the value is an error, as in
  // ReadEvents.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &r, nlohmann::json::input_format_t::json, true);
  // sax_parse returns false both for bad text and for a refused event; only the first calls
  // parse_error, so illFormed tells them apart.
  return ok ? Events::kDone : r.illFormed ? Events::kIllFormed : Events::kStopped;
}

// The reader over the text pulled n bytes at a time.
Events Pulled(std::string_view text, size_t n, recorder& r) {
  // The lambda shortens Pulled's own view of the text on each call; once it is empty k is 0, which
  // the reader takes as the end.
  PullBytes pull = [&](char* buf, size_t room) {
    size_t k = std::min({n, room, text.size()});
    std::memcpy(buf, text.data(), k);
    text.remove_prefix(k);
    return k;
  };
  return ReadEvents(pull, r);
}

// The grouping is only for people; no test reads it. Entries holding a NUL byte give their length,
// since a plain literal would end at it.
const std::string kDocuments[] = {
    // Well formed.
    R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"f":[],"g":{}})",
    " \t\r\n[ 1 , -2 , 3.5 , -0 , 0 , 1e3 , 1E+3 , 2e-2 , -0.0 ] \n",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "123456789012345678901234567890", R"("")", "null", "true", "[[[[[]]]]]", "[{}]",
    R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20AC\ud83d\ude00","\u0000"])",
    "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF\"",
    "\xEF\xBB\xBF{}", R"({"k":1,"k":2})", R"({"":""})",
    // Ill formed.
    "", " ", "{", "[", "}", "]", "[1,]", "[,1]", "{,}", R"({"a":1,})", R"({"a" 1})", R"({"a":})", R"({1:2})",
    "[1 2]", "01", "[01]", "-", "-a", "1.", "1.e3", ".5", "1e", "1e+", "+1", "1x", "[1]x", "{} {}", "nul", "nulll",
    "tru", "True", "falsey", "1e999", "-1e999", R"("abc)", "\"a\x01\"", "\"a\nb\"", R"("\x")", R"("\u12")",
    R"("\u12G4")", R"("\ud83d")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00")", "\"\x80\"", "\"\xC1\xBF\"",
    "\"\xC3\"", "\"\xE0\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
    "\"\xFF\"", "\xEF\xBB{}", "\xEF{}", std::string("[1,\0]", 5), std::string("\"a\0\"", 4), "[1]]", "{\"a\":1}}",
    "\"a\" \"b\"", "[\"a\":1]",
};

// Every document of the table, and every document cut short at each of its bytes.
std::vector<std::string> Documents() {
  std::vector<std::string> out;
  // n runs up to size() inclusive, so the uncut document is among them.
  for (const std::string& doc : kDocuments)
    for (size_t n = 0; n <= doc.size(); ++n) out.push_back(doc.substr(0, n));
  return out;
}

TEST(JsonEvents, SameEventsAsTheFullParserOnEveryDocument) {
  for (const std::string& doc : Documents()) {
    SCOPED_TRACE(::testing::PrintToString(doc));
    recorder want;
    Events wantEnd = Reference(doc, want);
    recorder whole;
    EXPECT_EQ(ReadEvents(doc, whole), wantEnd);
    EXPECT_EQ(whole.log, want.log);
    // Pieces of one byte force a refill inside every longer token; pieces of three move the
    // boundaries elsewhere.
    for (size_t piece : {size_t{1}, size_t{3}}) {
      recorder pulled;
      EXPECT_EQ(Pulled(doc, piece, pulled), wantEnd) << "pieces of " << piece;
      EXPECT_EQ(pulled.log, want.log) << "pieces of " << piece;
    }
  }
}

TEST(JsonEvents, StopsWhereTheHandlerSays) {
  const std::string doc = R"({"a":[1,{"b":"c"}],"d":null})";
  recorder all;
  ASSERT_EQ(Reference(doc, all), Events::kDone);
  // Each event ends in '|' and no string here contains one, so the count is the number of events,
  // 12.
  const size_t events = static_cast<size_t>(std::count(all.log.begin(), all.log.end(), '|'));
  for (size_t stopAt = 1; stopAt <= events; ++stopAt) {
    SCOPED_TRACE(stopAt);
    recorder want(stopAt), got(stopAt);
    EXPECT_EQ(Reference(doc, want), Events::kStopped);
    EXPECT_EQ(ReadEvents(doc, got), Events::kStopped);
    EXPECT_EQ(got.log, want.log);
  }
}

// Up to the limit the events are the full parser's; a container past it ends the reading
// after the events of what came before it, whatever follows.
TEST(JsonEvents, NestingPastTheLimitEndsTheReading) {
  // The object is one level and the arrays kMaxDepth - 1, so the innermost array opens at exactly
  // the limit.
  const std::string atLimit = R"({"a":)" + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "}";
  recorder want;
  ASSERT_EQ(Reference(atLimit, want), Events::kDone);
  recorder got;
  EXPECT_EQ(ReadEvents(atLimit, got), Events::kDone);
  EXPECT_EQ(got.log, want.log);

  const std::string past = std::string(kMaxDepth, '[');
  for (const std::string& doc : {past + "[]" + std::string(kMaxDepth, ']'),         // well formed
                                 past + "{",                                        // cut off there
                                 past + std::string(20000, '[') + "1,]",            // deep, then ill formed
                                 R"({"a":)" + std::string(20000, '[') + std::string(20000, ']') + R"(,"b":1})"}) {
    SCOPED_TRACE(doc.substr(0, 80));
    // The events of the text before the container past the limit.
    size_t cut = 0;
    // Stops just after opening number kMaxDepth + 1, so cut - 1 drops that byte; for past + "{"
    // the prefix is past itself. This needs documents that close nothing before that point and
    // have no brackets in strings.
    for (size_t open = 0; open <= kMaxDepth; ++cut)
      if (doc[cut] == '[' || doc[cut] == '{') ++open;
    recorder before;
    // The result is ignored: the prefix is cut off and so ill-formed, but parse_error adds nothing
    // to the log.
    Reference(doc.substr(0, cut - 1), before);
    recorder whole;
    EXPECT_EQ(ReadEvents(doc, whole), Events::kTooDeep);
    EXPECT_EQ(whole.log, before.log);
    recorder pulled;
    EXPECT_EQ(Pulled(doc, 3, pulled), Events::kTooDeep);
    EXPECT_EQ(pulled.log, before.log);
  }
}

}  // namespace
}  // namespace base::json
