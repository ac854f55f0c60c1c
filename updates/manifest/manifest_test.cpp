/*
 * Pins down the manifest rules by their exact messages, mostly with tables of cases. A sound JSON
 * document from GoodDoc is the common start: the Parse tests edit its text or its JSON tree, while
 * the Validate tests parse it and then change the resulting record, which reaches states that text
 * could hardly express. Since validation stops at the first broken rule, each change has to leave
 * the earlier rules intact for its own message to appear. The remaining tests call the path,
 * ignore pattern and version functions directly.
 */
#include "updates/manifest/manifest.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/json.h"
#include "base/text.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"

namespace updates::manifest {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;
using testing_support::NestedArrays;
using json = nlohmann::json;

// Any two well-formed digests will do: Validate checks only their form, except for an empty file,
// so they need not fit the sizes they are paired with.
const std::string kHashA = base::Sha256Hex("a");
const std::string kHashB = base::Sha256Hex("b");
constexpr int64_t kMax = 1 << 20;

// A sound manifest document: two files, one of them chunked.
json GoodDoc() {
  // The numbers hang together: big.pak is one byte over the chunk limit and so must carry chunks
  // (1048576 + 1), game.exe with 5 bytes must not, and total_size is 5 + 1048577 = 1048582. A
  // change to one of them usually needs a change to the others. The entry names the first file in
  // the same letter case.
  return json{
      {"format", 1},
      {"channel", "client"},
      {"version", "1.2.3"},
      {"sequence", 7},
      {"created", "2026-01-01T00:00:00Z"},
      {"expires", "2026-02-01T00:00:00+03:00"},
      {"chunking", {{"alg", "fastcdc-v1"}, {"min", 262144}, {"avg", 524288}, {"max", kMax}}},
      {"entry", "bin/game.exe"},
      {"notes", "fixes"},
      {"ignore", {"logs/", "*.tmp"}},
      {"deletes", {"old/readme.txt"}},
      {"total_size", 5 + kMax + 1},
      {"files",
       {{{"path", "bin/game.exe"}, {"size", 5}, {"sha256", kHashA}},
        {{"path", "data/big.pak"},
         {"size", kMax + 1},
         {"sha256", kHashB},
         {"chunks", {{{"size", kMax}, {"sha256", kHashA}}, {{"size", 1}, {"sha256", kHashB}}}}}}},
  };
}

// Builds the whole expected text, so that a test can compare it exactly and not just search for a
// fragment.
std::string Detail(std::string_view d) { return "invalid manifest: " + std::string(d); }

TEST(ParseTest, ReadsEveryField) {
  auto m = Parse(GoodDoc().dump());
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Format, 1);
  EXPECT_EQ(m->Channel, "client");
  EXPECT_EQ(m->Version, "1.2.3");
  EXPECT_EQ(m->Sequence, 7u);
  // Both times are optional, so their presence is asserted before the next line dereferences one.
  ASSERT_TRUE(m->Created && m->Expires);
  // The offset survives parsing: the instant is 2026-01-31T21:00:00Z, yet it is written back with
  // +03:00.
  EXPECT_EQ(base::FormatRFC3339(*m->Expires), "2026-02-01T00:00:00+03:00");
  EXPECT_EQ(m->Chunking, (Chunking{"fastcdc-v1", 262144, 524288, kMax}));
  EXPECT_EQ(m->Entry, "bin/game.exe");
  EXPECT_EQ(m->Notes, "fixes");
  EXPECT_THAT(m->Ignore, ::testing::ElementsAre("logs/", "*.tmp"));
  EXPECT_THAT(m->Deletes, ::testing::ElementsAre("old/readme.txt"));
  EXPECT_EQ(m->TotalSize, 5 + kMax + 1);
  ASSERT_EQ(m->Files.size(), 2u);
  const File& small = m->Files[0];
  EXPECT_EQ(small.SHA256.Hex(), kHashA);
  ASSERT_EQ(small.Blobs().size(), 1u);
  // With no chunks listed, Blobs makes up a single one from the file's own size and hash; the
  // chunked file below returns its list unchanged.
  EXPECT_EQ(small.Blobs()[0], (Chunk{5, Digest::FromHex(kHashA)}));
  EXPECT_EQ(BlobPath(small.SHA256), "blobs/" + kHashA.substr(0, 2) + "/" + kHashA);
  const File& big = m->Files[1];
  ASSERT_EQ(big.Chunks.size(), 2u);
  EXPECT_EQ(big.Chunks[1].Size, 1);
  EXPECT_EQ(big.Chunks[1].SHA256.Hex(), kHashB);
  EXPECT_EQ(big.Blobs(), big.Chunks);
}

TEST(ParseTest, KeysIgnoreCaseRepeatsKeepTheLastAndNullChangesNothing) {
  std::string doc = GoodDoc().dump();
  // Spliced in front of the writer's own keys, so the writer's values come last and win;
  // keys of other letter case are the same keys; unknown keys, however nested, are skipped.
  doc.insert(1, R"("VERSION":"9.9","Channel":"launcher","extra":{"a":[1,{"b":[]}],"files":3},"files":[{"path":"x"}],)");
  // Position size - 1 lies just before the closing brace, so these nulls come after the real
  // values and would wipe them if null meant a reset. The insertion above at position 1 lies just
  // after the opening brace.
  doc.insert(doc.size() - 1, R"(,"Notes":null,"Created":null,"Ignore":null)");
  auto m = Parse(doc);
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Version, "1.2.3");
  EXPECT_EQ(m->Channel, "client");
  EXPECT_EQ(m->Notes, "fixes");
  EXPECT_TRUE(m->Created.has_value());
  EXPECT_TRUE(m->Ignore.empty()) << "null empties a list";
  // Two files, not three: the later list replaces the spliced one instead of adding to it. The
  // spliced entry, with no size or hash, would not have passed Validate either.
  EXPECT_EQ(m->Files.size(), 2u);
}

TEST(ParseTest, RefusesWhatIsNotOneSoundJsonObject) {
  const std::string good = GoodDoc().dump();
  struct Case {
    std::string name;
    std::string data;
    ::testing::Matcher<std::string> text;
  };
  // Exact texts are used where this module words the message, and a prefix or fragment where the
  // JSON reader words most of it. A lone null is accepted as a document that sets nothing, so it
  // fails only on format 0. The integer cases sit one past the range: 18446744073709551616 is 2^64
  // and 9223372036854775808 is 2^63. The last case is both too deep and cut off, and the depth
  // must be reported, which shows that the reader stops while descending.
  const Case cases[] = {
      {"too big", std::string(kMaxManifestBytes + 1, ' '),
       Eq(Detail("manifest is 67108865 bytes (limit 67108864)"))},
      {"not UTF-8", "{\"notes\":\"\xC3\x28\"}", Eq(Detail("manifest is not UTF-8"))},
      {"only null", "null", Eq(Detail("unsupported format 0 (this program reads format 1)"))},
      {"array", "[]", StartsWith(Detail("json: "))},
      {"syntax", "{\"format\":1,}", StartsWith(Detail("json: "))},
      {"truncated", good.substr(0, good.size() - 1), StartsWith(Detail("json: "))},
      {"byte order mark", "\xEF\xBB\xBF" + good, StartsWith(Detail("json: "))},
      {"trailing letter", good + "x", Eq(Detail("trailing data after the manifest object"))},
      {"trailing brace", good + "}", Eq(Detail("trailing data after the manifest object"))},
      {"trailing bracket", good + " ]", Eq(Detail("trailing data after the manifest object"))},
      {"second object", good + "{}", Eq(Detail("trailing data after the manifest object"))},
      {"string for int", R"({"format":"1"})", StartsWith(Detail("json: cannot unmarshal string"))},
      {"float for int", R"({"format":1.0})", StartsWith(Detail("json: cannot unmarshal number 1.0"))},
      {"exponent for int", R"({"total_size":1e3})", StartsWith(Detail("json: cannot unmarshal number 1e3"))},
      {"negative sequence", R"({"sequence":-1})", HasSubstr("of type uint64")},
      {"minus zero sequence", R"({"sequence":-0})", HasSubstr("of type uint64")},
      {"sequence over 64 bits", R"({"sequence":18446744073709551616})", HasSubstr("of type uint64")},
      {"size over int64", R"({"files":[{"size":9223372036854775808}]})", HasSubstr("\"files.size\" of type int64")},
      {"bad time", R"({"created":"2026-01-01 00:00:00Z"})", HasSubstr("not an RFC 3339 time")},
      {"number for time", R"({"expires":5})", StartsWith(Detail("json: cannot unmarshal number"))},
      {"object in strings", R"({"deletes":[{}]})", StartsWith(Detail("json: cannot unmarshal object"))},
      {"string for files", R"({"files":"a"})", StartsWith(Detail("json: cannot unmarshal string"))},
      {"number in files", R"({"files":[1]})", StartsWith(Detail("json: cannot unmarshal number"))},
      {"chunks as object", R"({"files":[{"chunks":{}}]})", StartsWith(Detail("json: cannot unmarshal object"))},
      {"bool for string", R"({"channel":true})", StartsWith(Detail("json: cannot unmarshal bool"))},
      {"nested too deep", R"({"x":)" + NestedArrays(20000) + "," + good.substr(1),
       Eq(Detail("json: more than 64 levels of nesting"))},
      {"nested too deep, then cut off", R"({"x":)" + std::string(20000, '['),
       Eq(Detail("json: more than 64 levels of nesting"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Parse(c.data), FailsWith(ErrInvalid, c.text));
  }
}

TEST(ParseTest, AcceptsWhiteSpaceAroundTheObjectAndExtremeInts) {
  EXPECT_THAT(Parse(" \t\r\n" + GoodDoc().dump() + "\n\r\t "), IsOk());
  // Values at the edges of their ranges parse; the rules refuse them afterwards.
  EXPECT_THAT(Parse(R"({"format":-9223372036854775808})"),
              FailsWith(ErrInvalid, HasSubstr("unsupported format -9223372036854775808")));
  json doc = GoodDoc();
  // The largest unsigned value must survive; a reader going through int64 or double would lose it.
  doc["sequence"] = UINT64_MAX;
  auto m = Parse(doc.dump());
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Sequence, UINT64_MAX);
}

TEST(ParseTest, AnUnknownMemberNestedUpToTheLimitIsSkipped) {
  // The manifest object takes up one level itself, so one less than the limit remains for the
  // value inside it.
  const size_t levels = base::json::kMaxDepth - 1;  // inside the manifest object
  // substr(1) drops the opening brace of the sound document, because the literal in front already
  // supplies one.
  auto m = Parse(R"({"x":)" + NestedArrays(levels) + "," + GoodDoc().dump().substr(1));
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Files.size(), 2u);
}

TEST(ParseTest, TimesOutsideTheClockSpan) {
  json doc = GoodDoc();
  doc["created"] = "0001-01-01T00:00:00Z";  // the zero time: no time at all
  EXPECT_THAT(Parse(doc.dump()),
              FailsWith(ErrInvalid, Eq(Detail("created/expires missing or expires is not after created"))));
  doc["created"] = "0001-01-01T01:00:00+01:00";  // the same instant written another way
  EXPECT_THAT(Parse(doc.dump()), FailsWith(ErrInvalid, HasSubstr("created/expires missing")));
  // Both times lie outside the span a Timestamp holds and are clamped to its ends, 1678 and 2261.
  // They stay in order, so the manifest passes.
  doc["created"] = "1500-02-28T00:00:00Z";
  doc["expires"] = "9999-12-31T23:59:59.999999999Z";
  EXPECT_THAT(Parse(doc.dump()), IsOk());
  doc["created"] = "1900-02-29T00:00:00Z";  // 1900 is no leap year
  EXPECT_THAT(Parse(doc.dump()), FailsWith(ErrInvalid, HasSubstr("not an RFC 3339 time")));
}

// ---- Validate --------------------------------------------------------------------------

Manifest GoodManifest() {
  auto m = Parse(GoodDoc().dump());
  EXPECT_THAT(m, IsOk());
  return *m;
}

// Makes a file without chunks. The hash goes through FromHex, so a malformed text gives an invalid
// digest rather than a failure here.
File Plain(std::string path, int64_t size, const std::string& hash) { return File{std::move(path), size, Digest::FromHex(hash), {}}; }

TEST(ValidateTest, EachRuleWithItsMessage) {
  const std::string empty(kEmptySHA256);
  struct Case {
    std::string name;
    std::function<void(Manifest&)> change;
    std::string want;  // detail after "invalid manifest: "; empty: passes
  };
  // A case may leave later rules broken, since Validate never gets to them: the 500,001 files of
  // "file count" are blank records that would fail on their empty paths, but the count is refused
  // first. A case that should pass has to repair everything its change upsets.
  const Case cases[] = {
      {"format", [](Manifest& m) { m.Format = 2; }, "unsupported format 2 (this program reads format 1)"},
      {"channel upper case", [](Manifest& m) { m.Channel = "Client"; }, "bad channel \"Client\""},
      {"channel sound", [](Manifest& m) { m.Channel = "client-x86_2"; }, ""},
      {"channel too long", [](Manifest& m) { m.Channel = std::string(33, 'a'); }, "bad channel \"" + std::string(33, 'a') + "\""},
      {"version blank end", [](Manifest& m) { m.Version = "1.0 "; }, "bad version \"1.0 \""},
      {"version slash", [](Manifest& m) { m.Version = "1/0"; }, "bad version \"1/0\""},
      {"version C1 control", [](Manifest& m) { m.Version = "1\u0085"; }, "bad version \"1\\u0085\""},
      {"version too long", [](Manifest& m) { m.Version = std::string(65, '1'); }, "bad version \"" + std::string(65, '1') + "\""},
      {"sequence", [](Manifest& m) { m.Sequence = 0; }, "sequence must be >= 1"},
      {"expires missing", [](Manifest& m) { m.Expires.reset(); }, "created/expires missing or expires is not after created"},
      {"expires equal", [](Manifest& m) { m.Expires = m.Created; }, "created/expires missing or expires is not after created"},
      {"chunking alg", [](Manifest& m) { m.Chunking.Alg = "fastcdc"; }, "unsupported chunking \"fastcdc\""},
      {"chunking smallest",
       [](Manifest& m) {
         // With Max down to 65536, the 1 MiB chunk of big.pak would be refused. The file is
         // therefore dropped and the total reduced to the 5 bytes of the one that stays.
         m.Chunking = {"fastcdc-v1", 65536, 65536, 65536};
         m.Files.pop_back();
         m.TotalSize = 5;
       },
       ""},
      {"chunking min too small", [](Manifest& m) { m.Chunking = {"fastcdc-v1", 65535, 65536, 65536}; }, "bad chunking parameters 65535/65536/65536"},
      {"chunking avg not a power of two", [](Manifest& m) { m.Chunking = {"fastcdc-v1", 65536, 100000, kMax}; }, "bad chunking parameters 65536/100000/1048576"},
      {"chunking max over 8 MiB", [](Manifest& m) { m.Chunking = {"fastcdc-v1", 65536, 65536, 8388609}; }, "bad chunking parameters 65536/65536/8388609"},
      {"notes", [](Manifest& m) { m.Notes.assign(65537, 'n'); }, "notes too long"},
      {"ignore count", [](Manifest& m) { m.Ignore.assign(1001, "x"); }, "too many ignore patterns"},
      {"ignore bad", [](Manifest& m) { m.Ignore = {"a\\b"}; }, "unsupported ignore pattern \"a\\\\b\""},
      {"file count", [](Manifest& m) { m.Files.resize(500001); }, "too many files (500001)"},
      {"file path", [](Manifest& m) { m.Files[1].Path = "a//b"; }, "file 1: bad segment \"\""},
      {"duplicate path",
       [](Manifest& m) {
         // The entry "bin/game.exe" no longer names a file after this, but the duplicate is found
         // in the file loop, before the entry is looked up.
         m.Files[0].Path = "Bin/A.dll";
         m.Files[1].Path = "bin/a.dll";
       },
       "duplicate path \"Bin/A.dll\" / \"bin/a.dll\" (paths are case-insensitive)"},
      {"duplicate Cyrillic path",
       [](Manifest& m) {
         m.Files[0].Path = "\u0414\u0430\u043d\u043d\u044b\u0435/a";  // "Данные"
         m.Files[1].Path = "\u0434\u0430\u043d\u043d\u044b\u0435/a";  // "данные"
       },
       "duplicate path \"\u0414\u0430\u043d\u043d\u044b\u0435/a\" / \"\u0434\u0430\u043d\u043d\u044b\u0435/a\" (paths are case-insensitive)"},
      {"ignored file", [](Manifest& m) { m.Files[1].Path = "x/logs/big.pak"; }, "file \"x/logs/big.pak\" matches an ignore pattern"},
      {"negative size", [](Manifest& m) { m.Files[0].Size = -1; }, "file \"bin/game.exe\": bad size -1"},
      {"size over 2^40", [](Manifest& m) { m.Files[0].Size = (int64_t{1} << 40) + 1; }, "file \"bin/game.exe\": bad size 1099511627777"},
      {"upper-case sha256", [](Manifest& m) { m.Files[0].SHA256 = Digest::FromHex(std::string(64, 'A')); },
       "file \"bin/game.exe\": bad sha256"},
      {"release too big",
       [](Manifest& m) {
         // Five files of the largest size, each in chunks of the largest chunk size.
         m.Chunking = {"fastcdc-v1", 65536, 65536, 8388608};
         m.Files.clear();
         m.Entry.clear();
         for (int i = 0; i < 5; ++i) {
           File f = Plain(std::string(1, 'f').append(std::to_string(i)), int64_t{1} << 40, kHashA);
           // Each file gets 2^40 / 2^23 = 131072 chunks. Four files reach exactly 2^42 bytes,
           // which is still allowed, and the fifth goes over. By then only 524,288 blobs are
           // counted, far below the limit of 4,000,000, so the size rule is the one that answers.
           f.Chunks.assign((int64_t{1} << 40) / 8388608, Chunk{8388608, Digest::FromHex(kHashA)});
           m.Files.push_back(std::move(f));
         }
       },
       "release too big"},
      {"chunked small file",
       [](Manifest& m) { m.Files[0].Chunks = {Chunk{5, Digest::FromHex(kHashA)}}; },
       "file \"bin/game.exe\": small file must not be chunked"},
      {"chunked file of exactly Max",
       [](Manifest& m) {
         // The border case: 1048576 bytes is not more than Max, so even one chunk that covers the
         // whole file is refused. "unchunked file of Max" below shows the form that passes.
         m.Files[1].Size = kMax;
         m.Files[1].Chunks = {Chunk{kMax, Digest::FromHex(kHashA)}};
       },
       "file \"data/big.pak\": small file must not be chunked"},
      {"chunk size", [](Manifest& m) { m.Files[1].Chunks[1].Size = 0; }, "file \"data/big.pak\" chunk 1: bad size 0"},
      {"chunk over Max", [](Manifest& m) { m.Files[1].Chunks[0].Size = kMax + 1; }, "file \"data/big.pak\" chunk 0: bad size 1048577"},
      {"chunk sha256", [](Manifest& m) { m.Files[1].Chunks[0].SHA256 = {}; }, "file \"data/big.pak\" chunk 0: bad sha256"},
      {"chunk sum", [](Manifest& m) { m.Files[1].Chunks[0].Size = kMax - 1; },
       "file \"data/big.pak\": chunk sizes add up to 1048576, file is 1048577"},
      {"unchunked file of Max",
       [](Manifest& m) {
         m.Files[1].Size = kMax;
         m.Files[1].Chunks.clear();
         // This case has to pass, so the total must follow the file that shrank by one byte:
         // 1048581.
         m.TotalSize = 5 + kMax;
       },
       ""},
      {"unchunked file over Max", [](Manifest& m) { m.Files[1].Chunks.clear(); },
       "file \"data/big.pak\": 1048577 bytes but no chunks (single-blob limit 1048576)"},
      {"empty file sound",
       [&](Manifest& m) { m.Files.push_back(Plain("empty", 0, empty)); },
       ""},
      {"empty file with another hash", [](Manifest& m) { m.Files.push_back(Plain("empty", 0, kHashA)); },
       "file \"empty\": empty file must have no chunks and the empty sha256"},
      {"total size", [](Manifest& m) { m.TotalSize = 1; }, "total_size 1 does not match the files (1048582)"},
      {"delete count", [](Manifest& m) { m.Deletes.assign(500001, "x"); }, "too many deletes"},
      {"delete path", [](Manifest& m) { m.Deletes = {"../x"}; }, "delete \"../x\": bad segment \"..\""},
      {"delete of a published file", [](Manifest& m) { m.Deletes = {"BIN/GAME.EXE"}; }, "delete \"BIN/GAME.EXE\" is also a published file"},
      {"duplicate delete", [](Manifest& m) { m.Deletes = {"a/b", "c", "A/B"}; }, "duplicate delete \"A/B\""},
      {"launcher without entry",
       [](Manifest& m) {
         // Both changes are needed: another channel may leave the entry out, as the next case
         // shows.
         m.Channel = "launcher";
         m.Entry.clear();
       },
       "launcher channel needs an entry executable"},
      {"client without entry", [](Manifest& m) { m.Entry.clear(); }, ""},
      {"entry of another case", [](Manifest& m) { m.Entry = "bin/Game.exe"; }, "entry \"bin/Game.exe\" is not one of the files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed afresh for each case, so that no change carries over into the next.
    Manifest m = GoodManifest();
    c.change(m);
    if (c.want.empty()) {
      EXPECT_THAT(m.Validate(), IsOk());
    } else {
      EXPECT_THAT(m.Validate(), FailsWith(ErrInvalid, Eq(Detail(c.want))));
    }
  }
}

// Two names Windows holds as one file are one path however their letters are cased, in any
// script of the Basic Multilingual Plane; names it holds apart stay two.
TEST(ValidateTest, PathsDifferingOnlyInCaseAreOnePathAsOnWindows) {
  // duplicate tells whether folding makes a and b the same path; both halves of the loop below
  // rely on it.
  struct Case {
    std::string name, a, b;
    bool duplicate;
  };
  // The pairs marked false matter as much as the others. The Kelvin sign stays apart from "k", and
  // the Deseret letters lie above U+FFFF, so folding that joined them would refuse releases whose
  // files can exist side by side.
  const Case cases[] = {
      {"Latin Extended-B", "\u0200.txt", "\u0201.txt", true},
      {"Georgian", "data/\u10a0.txt", "data/\u2d00.txt", true},
      {"Cherokee", "\u13a0/x", "\uab70/x", true},
      {"Glagolitic", "\u2c00", "\u2c30", true},
      {"fullwidth Latin", "\uff21.dat", "\uff41.dat", true},
      {"dotless i", "B\u0131n/a", "bin/a", true},
      {"Kelvin sign", "\u212a.txt", "k.txt", false},
      {"Deseret", "\U00010400", "\U00010428", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = GoodManifest();
    // Both files are renamed below, so the old entry would no longer be found and the pairs that
    // should pass would fail.
    m.Entry.clear();
    m.Files[0].Path = c.a;
    m.Files[1].Path = c.b;
    if (c.duplicate) {
      EXPECT_THAT(m.Validate(), FailsWith(ErrInvalid, Eq(Detail(fmt::format(
                                    "duplicate path {} / {} (paths are case-insensitive)", base::Quote(c.a),
                                    base::Quote(c.b))))));
    } else {
      EXPECT_THAT(m.Validate(), IsOk());
    }
    // The same pair again through the other check: a stays published as file 0 and b becomes a
    // delete. The sizes are untouched, so the total still holds.
    m.Files[1].Path = "other";
    m.Deletes = {c.b};
    if (c.duplicate) {
      EXPECT_THAT(m.Validate(), FailsWith(ErrInvalid, Eq(Detail("delete " + base::Quote(c.b) + " is also a published file"))));
    } else {
      EXPECT_THAT(m.Validate(), IsOk());
    }
  }
  // Ignore patterns must fold by the same table as the paths, here with one Georgian and one
  // Cherokee letter. The second path below starts with a different Georgian letter, so it must not
  // match.
  auto ig = NewIgnore(std::vector<std::string>{"\u10a0\u13a0/"});
  ASSERT_THAT(ig, IsOk());
  EXPECT_TRUE(ig->Match("\u2d00\uab70/save.dat"));
  EXPECT_FALSE(ig->Match("\u10a1\u13a0/save.dat"));
}

TEST(ValidateTest, FirstBrokenRuleWins) {
  Manifest m = GoodManifest();
  m.Files[0].Path = "a";
  m.Files[1].Path = "A";  // duplicate (file 1) ...
  // Shows that the rules run file by file: all tests of file 0 come before the path of file 1 is
  // looked at. Running the duplicate test over all paths first would change the message.
  m.Files[0].Size = -1;   // ... but file 0 already breaks the size rule
  EXPECT_THAT(m.Validate(), FailsWith(ErrInvalid, Eq(Detail("file \"a\": bad size -1"))));
}

// ---- Paths -----------------------------------------------------------------------------

TEST(ValidatePathTest, Rules) {
  struct Case {
    std::string path;
    std::string want;  // empty: allowed
  };
  // Several cases stand just beside a limit or a look-alike. "a/" with 198 letters is exactly 200
  // bytes and passes, while 201 fails; "console.txt" only begins like the reserved "con". A byte
  // FF is not UTF-8 at all, whereas U+FFFD is well encoded and is refused as a character. The
  // state folder, device names and working suffixes are tested in mixed or upper case too.
  const Case cases[] = {
      {"bin/console.txt", ""},
      {"bin/\u0444\u0430\u0439\u043b.dat", ""},
      {"a b/c.d", ""},
      {"", "empty path"},
      {std::string(201, 'a'), "path longer than 200 bytes"},
      {"a\xFF", "path is not UTF-8"},
      {"a*b", "forbidden character '*'"},
      {"a\x01", "forbidden character '\\x01'"},
      {"a\\b", "forbidden character '\\\\'"},
      {"c:x", "forbidden character ':'"},
      {"q\"", "forbidden character '\"'"},
      {"a\x7f", "forbidden character '\\x7f'"},
      {"a\uFFFD", "forbidden character '\uFFFD'"},
      {"/etc/x", "absolute path"},
      {"a/", "bad segment \"\""},
      {"./a", "bad segment \".\""},
      {"a/../b", "bad segment \"..\""},
      {"a/" + std::string(198, 'b'), ""},
      {"dir.", "segment \"dir.\" ends with a dot or space"},
      {"dir /x", "segment \"dir \" ends with a dot or space"},
      {"a/ b", "segment \" b\" starts with a space"},
      {"bin/con.txt", "reserved device name \"con.txt\""},
      {"bin/COM1 .x", "reserved device name \"COM1 .x\""},
      {"LPT\u00b9", "reserved device name \"LPT\u00b9\""},
      {"conout$.log", "reserved device name \"conout$.log\""},
      {".VexSync/state.json", "path inside the updater state directory .vexsync"},
      {"bin/game.exe.vexsync-new", "segment \"game.exe.vexsync-new\" ends with the updater's working suffix .vexsync-new"},
      {"bin/game.exe.VEXSYNC-OLD", "segment \"game.exe.VEXSYNC-OLD\" ends with the updater's working suffix .vexsync-old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.want.empty()) {
      EXPECT_THAT(ValidatePath(c.path), IsOk());
    } else {
      // Only the text is checked, because ValidatePath fails without a sentinel; Validate is what
      // adds ErrInvalid around it.
      EXPECT_THAT(ValidatePath(c.path), FailsWithText(Eq(c.want)));
    }
  }
  // A segment over 255 bytes inside a path within the limit cannot happen (200 < 255), so
  // the segment length rule only guards records built in code.
}

// ---- Ignore patterns -------------------------------------------------------------------

TEST(IgnoreTest, Matching) {
  struct Case {
    std::string pattern;
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"logs/", "logs/a.txt", true},
      {"logs/", "x/logs/a.txt", true},
      {"logs/", "logs", false},  // a folder pattern never names a file
      {"logs/", "LOGS/A.TXT", true},
      {"/cfg/*.ini", "cfg/a.ini", true},
      {"/cfg/*.ini", "x/cfg/a.ini", false},
      {"cfg/*.ini", "x/cfg/a.ini", false},  // an inner "/" anchors too
      {"*.tmp", "a/b/c.tmp", true},
      {"*.tmp", "x.tmp/inside.dat", true},
      {"*.tmp", "a/b/c.tmpx", false},
      {"**/save/*", "user/1/save/slot1", true},
      {"**/save/*", "save/slot1", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b/z", true},
      {"screen?.png", "screen1.png", true},
      {"screen?.png", "screen10.png", false},
      {"shot[0-9].png", "shot5.png", true},
      {"shot[^0-9].png", "shot5.png", false},
      {"shot[^0-9].png", "shotx.png", true},
      {"\u0421\u043d\u0438\u043c\u043a\u0438/", "\u0441\u043d\u0438\u043c\u043a\u0438/1.png", true},  // Снимки/
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " vs " + c.path);
    auto ig = NewIgnore(std::vector<std::string>{c.pattern});
    ASSERT_THAT(ig, IsOk());
    EXPECT_EQ(ig->Match(c.path), c.want);
  }
  // An Ignore that was never compiled has no patterns and so matches nothing.
  EXPECT_FALSE(Ignore().Match("anything"));
}

TEST(IgnoreTest, ManyDoubleStarsAgainstADeepPathFinish) {
  // 60 "**" segments before a name that is missing from a 90-folder path: tried naively,
  // every way of spreading the folders over the "**" would be visited.
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "**/";
  pattern += "z";
  std::string path;
  for (int i = 0; i < 90; ++i) path += "a/";
  path += "b";
  ASSERT_LE(pattern.size(), 200u);
  ASSERT_THAT(ValidatePattern(pattern), IsOk());
  auto ig = NewIgnore(std::vector<std::string>{pattern});
  ASSERT_THAT(ig, IsOk());
  EXPECT_FALSE(ig->Match(path));
  // The same path with its last letter changed to "z" must match, so a matcher that merely gave up
  // early would not pass.
  EXPECT_TRUE(ig->Match(path.substr(0, path.size() - 1) + "z"));
  // Paths deeper than any published one (Match also sees local paths) still match.
  std::string deep;
  // 300 folders make 600 bytes, three times what a published path may have. Match is given no
  // length limit, so depth must not change its answer.
  for (int i = 0; i < 300; ++i) deep += "d/";
  auto tmp = NewIgnore(std::vector<std::string>{"*.tmp", "/d/**/keep/"});
  ASSERT_THAT(tmp, IsOk());
  EXPECT_TRUE(tmp->Match(deep + "x.tmp"));
  EXPECT_TRUE(tmp->Match(deep + "keep/x"));
  EXPECT_FALSE(tmp->Match(deep + "x.dat"));
}

TEST(IgnoreTest, BadPatterns) {
  struct Case {
    std::string pattern;
    std::string want;
  };
  // The pattern with a NUL is built with an explicit length of 3, since a std::string made from
  // the bare literal would end after "a". Where the pattern is refused for its bracket syntax, the
  // reason follows the quoted pattern.
  const Case cases[] = {
      {"", "bad ignore pattern \"\""},
      {" logs/", "bad ignore pattern \" logs/\""},
      {std::string(201, 'a'), "bad ignore pattern \"" + std::string(201, 'a') + "\""},
      {"a\\b", "unsupported ignore pattern \"a\\\\b\""},
      {"c:/x", "unsupported ignore pattern \"c:/x\""},
      {"!keep", "unsupported ignore pattern \"!keep\""},
      {std::string("a\0b", 3), "unsupported ignore pattern \"a\\x00b\""},
      {"//", "bad ignore pattern \"//\""},
      {"a//b", "bad ignore pattern \"a//b\""},
      {"a/../b", "bad ignore pattern \"a/../b\""},
      {"shot[0-9.png", "bad ignore pattern \"shot[0-9.png\": syntax error in pattern"},
      {"[]", "bad ignore pattern \"[]\": syntax error in pattern"},
      {"[a-]", "bad ignore pattern \"[a-]\": syntax error in pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_THAT(ValidatePattern(c.pattern), FailsWithText(Eq(c.want)));
    // A good pattern goes first, so this also shows that NewIgnore looks past it and returns the
    // failure of the bad one with the same text.
    EXPECT_THAT(NewIgnore(std::vector<std::string>{"ok", c.pattern}), FailsWithText(Eq(c.want)));
  }
}

// ---- Versions --------------------------------------------------------------------------

TEST(CompareVersionsTest, Table) {
  struct Case {
    std::string a, b;
    int want;
  };
  // An extra number makes a version newer, so 1.0 is older than 1.0.0, but an extra word makes it
  // older, which is why the empty version is newer than "beta". Leading zeros do not count. The
  // number with 21 digits is beyond 64 bits, so numbers have to be compared without being squeezed
  // into an integer of that size.
  const Case cases[] = {
      {"1.2.10", "1.2.9", 1},  {"v1.0", "1.0", 0},      {"1.01", "1.1", 0},   {"1.0", "1.0.0", -1},
      {"1.0rc2", "1.0", -1},   {"1.0a", "1.0b", -1},    {"2", "10", -1},      {"1.0", "1.0rc1", 1},
      {" V2.0 ", "2-0", 0},    {"1.0-RC1", "1.0rc1", 0}, {"1.a", "1.1", -1},  {"", "", 0},
      {"", "1", -1},           {"", "beta", 1},          {"007", "7", 0},     {"123456789012345678901", "99", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want);
    // Swapping the arguments must flip the sign, and equal versions stay at 0. A one-sided slip in
    // the comparison shows up here without a second row in the table.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want);
  }
}

}  // namespace
}  // namespace updates::manifest
