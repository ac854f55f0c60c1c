/*
 * Checks the crash report code from the stored machine id to the upload, using real files in
 * temporary folders and a local HTTP server. The collection tests write log files with chosen
 * modification times, run CollectGameLogs with the secrets from CrashSecrets, and compare names
 * and texts in order, so sorting, cutting and masking are checked together. The sending tests
 * share a fixture with a log capture and a server. An upload runs in the background and returns
 * nothing to its caller, so they must wait for the sender to be idle before they look at the log
 * lines or the received requests.
 */
#include "launcher/app/core/crash_report.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/http/http.h"
#include "base/http/transport.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"
#include "testing/http/test_server.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace app {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::LogCapture;
using testing_support::ReadFileOrDie;
using testing_support::Reply;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;
using namespace std::chrono_literals;

// SHA-256 of "hunter22", worked out apart from the code under test.
constexpr std::string_view kHex = "20d2fe5e369db54ec7090639a9dc30ec4d608604936239d39e2de07fda09eb0b";
// The same digest as kHex in upper case, since a log may print either form and the search for
// secrets is case-sensitive.
constexpr std::string_view kHEX = "20D2FE5E369DB54EC7090639A9DC30EC4D608604936239D39E2DE07FDA09EB0B";
// Base64 of the 32 digest bytes, not of their hex text: the first three bytes 20 D2 FE give
// "INL+", and 32 bytes make 44 characters with one "=" at the end.
constexpr std::string_view kB64 = "INL+XjadtU7HCQY5qdww7E1ghgSTYjnTni3gf9oJ6ws=";

TEST(CrashReportTest, JSONLeavesOutEmptyMembersAndKeepsTheOrder) {
  // The zero uptime must still appear in the JSON: "uptime_sec", like "v", "kind", "machine" and
  // "time", is declared without Omit::kEmpty, while the empty texts and the empty log list vanish.
  CrashReport r{.Kind = "crash", .UptimeSec = 0, .Machine = "m", .Time = "2030-03-17T17:46:40Z"};
  EXPECT_THAT(CrashReportJSON(r),
              HoldsValue(std::string(R"({"v":1,"kind":"crash","uptime_sec":0,"machine":"m","time":"2030-03-17T17:46:40Z"})")));
  // The byte FF never occurs in valid UTF-8. Collected logs are repaired before they get here, so
  // the test has to put a broken text into the report by hand.
  r.Logs = {{.Name = "bad.log", .Text = "\xFF"}};
  EXPECT_THAT(CrashReportJSON(r), FailsWith(base::json::ErrUtf8)) << "the sender drops such a report";
}

// The rows at 15 and 16 bytes sit on both sides of the length limit. The last row shows that the
// content does not matter: its explicit length of 26 keeps the leading zero byte in the string,
// and 14 dots bring it to 40.
TEST(CrashReportTest, MachineIDKeepsALongIdAndReplacesAShortOne) {
  struct Row {
    const char* name;
    std::string content;  // of "machine.id"; empty: no file
    bool kept;
  } rows[] = {
      {"no file", "", false},
      {"15 bytes", "0123456789abcde", false},
      {"16 bytes", "0123456789abcdef", true},
      {"40 arbitrary bytes", std::string("\x00\xFF id of another make \r\n\t", 26) + "..............", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    // A subfolder that does not exist yet, so the row without a file also needs machineID to
    // create the folder before it can store the new id.
    const std::string folder = dir.Join("app");
    const std::string file = base::filepath::Join(folder, "machine.id");
    if (!r.content.empty()) WriteFileOrDie(file, r.content);
    const std::string id = machineID(folder);
    // Read only after the call, because in the replacing rows machineID has just written this
    // content.
    const std::string stored = ReadFileOrDie(file);
    if (r.kept) {
      EXPECT_EQ(stored, r.content);
    } else {
      // 64 lower-case hex digits (gtest's regular expressions on Windows know no classes).
      EXPECT_EQ(stored.size(), 64u);
      EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
    }
    EXPECT_EQ(id, base::Sha256Hex(stored)) << "the digest of the id, never the id";
    EXPECT_NE(id, stored);
    // This second call finds at least 16 bytes in the file and so takes the reading path, also in
    // the rows where the first call made the id.
    EXPECT_EQ(machineID(folder), id) << "the next report has the same id";
  }
  EXPECT_NE(machineID(""), machineID("")) << "without a folder every report gets a new one";
}

TEST(CrashReportTest, SecretsInOrder) {
  LogSecrets s = CrashSecrets("heroic", "hunter22");
  // The order decides the masking: a later text is not looked for inside a match of an earlier
  // one, so the login comes last and cannot break up a password or digest that contains it.
  EXPECT_THAT(s.Texts, ElementsAre("hunter22", kHex, kHEX, kB64, "heroic"));
  EXPECT_EQ(s.Unmaskable, "");
  // An empty password adds no digests either; only the login is left to mask.
  EXPECT_THAT(CrashSecrets("heroic", "").Texts, ElementsAre("heroic"));
  EXPECT_THAT(CrashSecrets("", "").Texts, IsEmpty());
  // Three bytes are below kMinMasked, so the password moves to the rule that drops a whole log.
  // Its digests are long enough and are still masked.
  EXPECT_EQ(CrashSecrets("heroic", "abc").Unmaskable, "abc");
}

// One file of a log folder: its name, content and modification time after the game's start.
struct LogFile {
  std::string name;
  std::string content;
  base::Duration after = 1s;  // negative: before the start
};

// Sets the modification time explicitly, so the newest-first order follows from the row and not
// from how fast the files were written.
void writeLog(const TempDir& dir, const LogFile& f, base::WallTime start) {
  const std::string path = dir.Join(f.name);
  WriteFileOrDie(path, f.content);
  // The file clock has its own epoch, so the time goes through system_clock's precision first and
  // is then converted with from_sys.
  const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(start + f.after);
  std::filesystem::last_write_time(base::FsPath(path), std::chrono::file_clock::from_sys(sys));
}

std::vector<std::string> names(const std::vector<CrashLog>& logs) {
  std::vector<std::string> out;
  for (const CrashLog& l : logs) out.push_back(l.Name);
  return out;
}

TEST(CollectGameLogsTest, Table) {
  const std::string big = testing_support::PatternBytes(100000, 7);
  std::string ascii(100000, '.');
  // Fills the text with numbered ten-byte lines, "000000000" and up, so a tail that starts even
  // one byte off differs from the expected one.
  for (size_t i = 0; i < ascii.size(); i += 10) ascii.replace(i, 10, fmt::format("{:09}\n", i / 10));
  // Four bytes short of a tail. After 10 "A" and the 8-byte password the file has 65 550 bytes, so
  // the tail starts at 14, inside the password at 10 to 18. The mask reaches past 14, so "***"
  // comes first and the "B" run follows.
  const std::string tailSize(kCrashLogTail - 4, 'B');
  struct Row {
    const char* name;
    std::vector<LogFile> files;
    std::string login, password;
    // In the short password row split.log has 65 537 bytes, so its tail starts at byte 1 with
    // "bc". The "abc" at byte 0 still reaches into the tail, so the file is left out although the
    // kept part alone never shows the password.
    std::vector<std::string> wantNames;
    // For the cut character, 3 + 65 535 bytes put the tail's start at byte 2. Only the last byte
    // of the three-byte sequence remains, and that one broken run becomes one "?".
    std::vector<std::string> wantTexts;  // empty: not checked
  } rows[] = {
      {"seven fresh logs give the newest six",
       {{"1.log", "a", 1s}, {"2.log", "b", 2s}, {"3.log", "c", 3s}, {"4.log", "d", 4s},
        {"5.log", "e", 5s}, {"6.log", "f", 6s}, {"7.log", "g", 7s}},
       "", "",
       {"7.log", "6.log", "5.log", "4.log", "3.log", "2.log"},
       {"g", "f", "e", "d", "c", "b"}},
      {"names in any case, .crash too, nothing else",
       {{"GAME.LOG", "x", 3s}, {"dump.Crash", "y", 2s}, {"notes.txt", "z", 4s}, {"log", "w", 5s}},
       "", "",
       {"GAME.LOG", "dump.Crash"},
       {}},
      {"5 s before the start out, 1 s before in",
       {{"old.log", "o", -5s}, {"recent.log", "r", -1s}},
       "", "",
       {"recent.log"},
       {"r"}},
      {"the last 65 536 of 100 000 bytes",
       {{"long.log", ascii}},
       "", "",
       {"long.log"},
       {ascii.substr(100000 - kCrashLogTail)}},
      {"a character cut by the tail's start shows as ?",
       {{"cut.log", "\xE2\x82\xAC" + std::string(kCrashLogTail - 1, 'a')}},
       "", "",
       {"cut.log"},
       {"?" + std::string(kCrashLogTail - 1, 'a')}},
      {"the password, its digests and the login are masked",
       {{"game.log", fmt::format("pw=hunter22 {} {} b64={} user=heroic;hunter22", kHex, kHEX, kB64)}},
       "heroic", "hunter22",
       {"game.log"},
       {"pw=*** *** *** b64=*** user=***;***"}},
      {"a secret cut by the tail's start is masked whole",
       {{"cut.log", std::string(10, 'A') + "hunter22" + tailSize}},
       "heroic", "hunter22",
       {"cut.log"},
       {"***" + tailSize}},
      {"a secret ending before the tail leaves nothing",
       {{"before.log", std::string(10, 'A') + "hunter22" + std::string(kCrashLogTail, 'B')}},
       "heroic", "hunter22",
       {"before.log"},
       {std::string(kCrashLogTail, 'B')}},
      {"a short password is not masked, so its logs stay out; the login is masked",
       {{"shows.log", "pw=abc", 3s}, {"clean.log", "user=heroic", 2s}, {"split.log", "ab" + std::string(kCrashLogTail - 1, 'c'), 1s}},
       "heroic", "abc",
       {"clean.log"},
       {"user=***"}},
      {"a short login is not masked",
       {{"game.log", "user=bob pw=hunter22"}},
       "bob", "hunter22",
       {"game.log"},
       {"user=bob pw=***"}},
      {"binary logs come out valid",
       {{"bin.log", big}},
       "", "",
       {"bin.log"},
       {}},
  };
  // Whole seconds keep the offsets exact on file systems with coarse times, and the hour back
  // keeps the latest offset in the past. With the slack of 2 s, a file at -1 s counts and one at
  // -5 s does not.
  const base::WallTime start = std::chrono::floor<std::chrono::seconds>(base::WallNowReal()) - 1h;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    for (const LogFile& f : r.files) writeLog(dir, f, start);
    // The folder "sub.log" passes the name check and is newer than every log of the row, so only
    // the check for regular files keeps it out.
    WriteFileOrDie(dir.Join("sub.log/inner.log"), "a folder is no log");
    const std::vector<CrashLog> logs = CollectGameLogs(dir.path(), start, CrashSecrets(r.login, r.password));
    EXPECT_THAT(names(logs), ElementsAreArray(r.wantNames));
    // Bounded by both sizes, because a wrong number of logs fails the check above without ending
    // the test.
    for (size_t i = 0; i < r.wantTexts.size() && i < logs.size(); ++i) {
      // Tails are long: on a mismatch show where they start.
      EXPECT_TRUE(logs[i].Text == r.wantTexts[i])
          << logs[i].Name << " starts " << base::Quote(logs[i].Text.substr(0, 60)) << ", want "
          << base::Quote(r.wantTexts[i].substr(0, 60));
    }
    for (const CrashLog& l : logs) {
      EXPECT_TRUE(base::IsValidUtf8(l.Text));
      // Holds for the cut secret too: "***" replaces the four password bytes in the tail, which
      // gives 65 535 bytes.
      EXPECT_LE(l.Text.size(), kCrashLogTail);
    }
  }
  EXPECT_THAT(CollectGameLogs(base::filepath::Join(TempDir().path(), "missing"), start, {}), IsEmpty());
}

// Holds path so that nobody can read it (Windows), or replaces it with a link to nothing
// (POSIX, where the tests may run as root: no file is unreadable then).
class Unreadable {
 public:
  explicit Unreadable(const std::string& path) {
#ifdef _WIN32
    WriteFileOrDie(path, "locked");
    // A share mode of 0 refuses every other open while this handle lives, so readTail fails on the
    // file although it is listed as a regular one.
    handle_ = ::CreateFileW(base::Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#else
    // Here the entry is dropped earlier than on Windows: Lstat reports the link itself, which is
    // no regular file, so readTail is never reached.
    std::filesystem::create_symlink(base::FsPath(path + ".gone"), base::FsPath(path));
#endif
  }
  ~Unreadable() {
#ifdef _WIN32
    ::CloseHandle(handle_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

TEST(CollectGameLogsTest, AnUnreadableLogDoesNotCount) {
  TempDir dir;
  const base::WallTime start = base::WallNowReal() - 1h;
  for (int i = 1; i <= 6; ++i) writeLog(dir, {fmt::format("{}.log", i), "x", std::chrono::seconds(i)}, start);
  // Declared after dir and so destroyed before it, which closes the handle before the folder is
  // cleaned up.
  Unreadable newest(dir.Join("9.log"));  // changed now: the newest of all
  // If the unreadable file took one of the six places, "1.log" would be missing from the end.
  EXPECT_THAT(names(CollectGameLogs(dir.path(), start, {})),
              ElementsAre("6.log", "5.log", "4.log", "3.log", "2.log", "1.log"));
}

// A link named like a log leads outside the folder: its target never goes into a report.
TEST(CollectGameLogsTest, ALinkNamedLikeALogIsNotFollowed) {
  TempDir dir, elsewhere;
  const base::WallTime start = base::WallNowReal() - 1h;
  writeLog(dir, {"game.log", "the game's own"}, start);
  WriteFileOrDie(elsewhere.Join("private.txt"), "not the game's");
  // With an error code the call does not throw where links are not permitted, as on Windows
  // without the needed privilege, and the test can skip itself.
  std::error_code ec;
  std::filesystem::create_symlink(base::FsPath(elsewhere.Join("private.txt")), base::FsPath(dir.Join("evil.log")), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_THAT(CollectGameLogs(dir.path(), start, {}), ElementsAre(CrashLog{"game.log", "the game's own"}));
}

TEST(ReadTailTest, LastBytes) {
  TempDir dir;
  WriteFileOrDie(dir.Join("f"), "0123456789");
  EXPECT_THAT(readTail(dir.Join("f"), 4), HoldsValue(std::string("6789")));
  // A limit above the file's size makes the read start at 0 instead of at a negative offset.
  EXPECT_THAT(readTail(dir.Join("f"), 40), HoldsValue(std::string("0123456789")));
  EXPECT_FALSE(readTail(dir.Join("missing"), 4).has_value());
}

class SendTest : public testing::Test {
 protected:
  CrashReport Report() const {
    // The quotes in the log text make the JSON encoder escape something, so the comparison of the
    // posted body covers that as well.
    return {.Kind = "start_fail", .ExitCode = "0x00000001", .UptimeSec = 3, .Machine = "m", .Time = "t",
            .Logs = {{.Name = "game.log", .Text = "line \"one\""}}};
  }
  // Reading the log right after the wait is sound: the upload's countDown object is declared first
  // and so destroyed last, after the result line has been written.
  std::vector<std::string> SendAndWait(HTTPCrashSender& sender) {
    sender.Send(Report());
    EXPECT_TRUE(sender.WaitIdle(10s));
    return log_.Matching("crash report");
  }

  LogCapture log_;
  TestServer server_;
};

TEST_F(SendTest, PostsTheJSONAndLogsTheAnswer) {
  struct Row {
    Reply reply;
    std::string wantLine;
  } rows[] = {
      {{.status = 201, .body = " thanks\n"}, "HTTP 201 thanks"},
      {{.status = 500, .body = "  " + std::string(600, 'x')}, "HTTP 500 " + std::string(510, 'x')},  // 512 read, trimmed
  };
  const std::string body = *CrashReportJSON(Report());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wantLine.substr(0, 12));
    // The capture is shared by the rows; without this the second row would also match the first
    // row's line.
    log_.Clear();
    server_.Serve("/api/client-crash", r.reply);
    HTTPCrashSender sender(server_.URL("/api/client-crash"), testing_support::TestClient());
    EXPECT_THAT(SendAndWait(sender),
                ElementsAre(fmt::format("crash report (start_fail, {} bytes): {}", body.size(), r.wantLine)));
    const auto received = server_.Received();
    ASSERT_THAT(received, testing::Not(IsEmpty()));
    // The last request is the one this row sent, whatever the server recorded before it.
    EXPECT_EQ(received.back().method, "POST");
    EXPECT_EQ(received.back().Header("Content-Type"), "application/json");
    EXPECT_EQ(received.back().body, body);
  }
}

TEST_F(SendTest, ARedirectIsNotFollowed) {
  // A 307 asks the client to repeat the POST with its body, so following it would hand the whole
  // report to another address.
  server_.Serve("/crash", {.status = 307, .headers = {{"Location", "/elsewhere"}}});
  HTTPCrashSender sender(server_.URL("/crash"), testing_support::TestClient());
  EXPECT_THAT(SendAndWait(sender), ElementsAre(HasSubstr("HTTP 307")));
  EXPECT_EQ(server_.Requests("/elsewhere"), 0);
}

TEST_F(SendTest, TheReportsOwnLimitEndsTheExchange) {
  // The stall is ten times the sender's limit of 300 ms, so the exchange has to end without an
  // answer and take the transport failure's log form.
  server_.Serve("/slow", {.stall_before_headers = 3s});
  // The client would wait 5 s for the headers; the report's own limit is shorter.
  HTTPCrashSender sender(server_.URL("/slow"), testing_support::TestClient(2s, 5s), 300ms);
  const auto lines = SendAndWait(sender);
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0], testing::StartsWith("crash report: POST "));
  EXPECT_EQ(server_.Requests("/slow"), 1) << "nothing is retried";
}

// The launcher's sender gives a report its whole limit: no limit of its client, on the
// connection, the answer's head or the exchange, is shorter.
TEST(NewCrashSenderTest, ItsClientWaitsAsLongAsTheReport) {
  // Nothing is sent to this address; the test only reads the client's options.
  const std::shared_ptr<HTTPCrashSender> sender = NewCrashSender("http://127.0.0.1:1/crash");
  EXPECT_EQ(sender->URL, "http://127.0.0.1:1/crash");
  const base::http::Options& o = sender->Client->options();
  EXPECT_GE(o.timeout, kCrashSendTimeout);
  EXPECT_GE(o.connect_timeout, kCrashSendTimeout);
  EXPECT_GE(o.header_timeout, kCrashSendTimeout);
}

TEST_F(SendTest, WaitIdleIsBounded) {
  server_.Serve("/slow", {.stall_before_headers = 3s});
  HTTPCrashSender sender(server_.URL("/slow"), testing_support::TestClient());
  sender.Send(Report());
  EXPECT_FALSE(sender.WaitIdle(100ms)) << "still in flight";
  server_.Stop();
  // An upload that breaks off counts as done as well: WaitIdle says that none is left, not that
  // the reports arrived.
  EXPECT_TRUE(sender.WaitIdle(10s));
}

// A failure that throws in the upload is logged by the thread's guard, and the upload
// still counts as over, so an exit does not wait out its limit for it.
TEST_F(SendTest, AnUploadThatThrowsIsNoLongerInFlight) {
  // Takes the place of the network, so the exception starts inside the client's Do and unwinds
  // through the upload's lambda, where only the countDown destructor lowers the count.
  struct throwingTransport : base::http::internal::Transport {
    base::Result<base::http::internal::Started> RoundTrip(const base::Context&, const base::http::Request&,
                                                          const base::http::URL&, const std::string&) override {
      throw std::runtime_error("transport broke");
    }
  };
  HTTPCrashSender sender(server_.URL("/report"),
                         std::make_shared<base::http::Client>(base::http::Options{},
                                                              std::make_shared<throwingTransport>()));
  sender.Send(Report());
  EXPECT_TRUE(sender.WaitIdle(10s));
  // The count goes down while the failure unwinds, so the guard's line may follow a moment later.
  for (int i = 0; i < 1000 && log_.Matching("PANIC in crash upload").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_THAT(log_.Matching("PANIC in crash upload"), testing::ElementsAre(testing::HasSubstr("transport broke")));
}

}  // namespace
}  // namespace app
