/*
 * Tests the JSON state files against real files in a temporary folder, using one small record with
 * a required and two optional members. They pin down the exact bytes written and the three
 * outcomes of a read: found, counted as absent, or failed. They also check that an absent result
 * leaves the record alone and that a failed encoding creates no file.
 */
#ifdef _WIN32
#include <windows.h>
#endif

#include "updates/client/json_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {
namespace {

using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

struct State {
  std::string version;
  int64_t installed = 0;
  std::map<std::string, std::string> files;
  friend bool operator==(const State&, const State&) = default;
};

// The binding order here is the member order in the written file. Only zversion must be present
// for a decode to succeed.
const base::json::Record<State>& StateRecord() {
  static const auto record = base::json::Record<State>()
                                 .Required("zversion", &State::version)
                                 .Optional("installed", &State::installed)
                                 .Optional("files", &State::files);
  return record;
}

TEST(JSONFile, WritesCompactInBoundOrderAndReadsBack) {
  TempDir dir;
  // The test does not create state/client, so the write has to make the parent folders.
  const std::string path = dir.Join("state/client/state.json");
  // The map sorts its keys by byte value, and "M" (0x4d) comes before "a" (0x61), so M.bin is
  // expected first.
  State s{"1.2.3", 1767323045, {{"z.bin", "3"}, {"a.bin", "1"}, {"M.bin", "2"}}};
  ASSERT_THAT(writeJSON(path, StateRecord(), s), IsOk());
  EXPECT_EQ(ReadFileOrDie(path),
            R"({"zversion":"1.2.3","installed":1767323045,"files":{"M.bin":"2","a.bin":"1","z.bin":"3"}})");
  State back;
  EXPECT_THAT(readJSON(path, StateRecord(), back), HoldsValue(true));
  EXPECT_EQ(back, s);
}

TEST(JSONFile, MissingOrDamagedFileCountsAsAbsent) {
  TempDir dir;
  WriteFileOrDie(dir.Join("open.json"), "{");
  WriteFileOrDie(dir.Join("empty.json"), "");
  WriteFileOrDie(dir.Join("wrong.json"), R"({"zversion": 5})");
  WriteFileOrDie(dir.Join("array.json"), R"([1, 2])");
  WriteFileOrDie(dir.Join("nozversion.json"), R"({"installed": 5})");
  WriteFileOrDie(dir.Join("latin1.json"), "{\"zversion\": \"caf\xe9\"}");
  // The required member is present and valid after the nested arrays, so the depth alone must make
  // the decode fail.
  WriteFileOrDie(dir.Join("deep.json"), R"({"x": )" + testing_support::NestedArrays(20000) + R"(, "zversion": "1"})");
  const char* names[] = {
      "missing.json",        // no file
      "no/folder/x.json",    // no folder either
      "open.json",           // cut short
      "empty.json",          // nothing in it
      "wrong.json",          // a number where text belongs
      "array.json",          // not an object
      "nozversion.json",     // a required member missing
      "latin1.json",         // not UTF-8
      "deep.json",           // nested too deep
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Values that differ from the defaults show both a partial decode and a reset of the record.
    State s{"keep", 7, {}};
    EXPECT_THAT(readJSON(dir.Join(name), StateRecord(), s), HoldsValue(false));
    EXPECT_EQ(s, (State{"keep", 7, {}}));
  }
}

TEST(JSONFile, UnreadableFileIsAFailure) {
  TempDir dir;
  ASSERT_THAT(fsutil::MkdirAll(dir.Join("state.json")), IsOk());  // a folder where the file should be
  State s;
  // Something exists at this path, so the read must not report it as absent; the error has to name
  // the path.
  auto got = readJSON(dir.Join("state.json"), StateRecord(), s);
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().text(), ::testing::HasSubstr(dir.Join("state.json")));
}

#ifdef _WIN32
TEST(JSONFile, FileHeldWithoutSharingIsAnInUseFailure) {
  TempDir dir;
  const std::string path = dir.Join("state.json");
  WriteFileOrDie(path, R"({"zversion":"1"})");
  std::u16string w = base::Utf8ToUtf16(path);
  // Share mode 0 refuses every other open of the file while this handle lives, even one for
  // reading.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(w.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  State s;
  auto got = readJSON(path, StateRecord(), s);
  // Closed before the assertions, since a failing ASSERT returns at once and would leave the file
  // locked while the temporary folder is removed.
  CloseHandle(h);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(fsutil::IsInUse(got.error())) << got.error().text();
}
#endif

TEST(JSONFile, EncodingFailureWritesNothing) {
  TempDir dir;
  const std::string path = dir.Join("state.json");
  State bad{"caf\xe9", 0, {}};  // not UTF-8
  EXPECT_THAT(writeJSON(path, StateRecord(), bad), FailsWith(base::json::ErrUtf8));
  // Encoding comes before the file is touched, so a bad value cannot replace or create a state
  // file.
  EXPECT_FALSE(fsutil::Exists(path));
}

}  // namespace
}  // namespace updates::client
