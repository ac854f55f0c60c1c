/*
 * Checks the handoff of a login ticket on Windows: the named mapping and event, their access
 * lists, and the launch of a fake client that inherits them. Handles given to Keep are closed by
 * the fixture's destructor even when an assertion ends a test early, because a name still held
 * makes the next Create fail as busy. The fake client is steered through environment variables,
 * which have to be set before Launch and are cleared again by the destructor.
 */
#include "launcher/app/tovik/handoff.h"

#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/app/tovik/ticket.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace tovik {
namespace {

using testing::HasSubstr;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;
using namespace std::chrono_literals;

// Every test leaves the names free for the next one.
class HandoffTest : public testing::Test {
 protected:
  ~HandoffTest() override {
    for (Handles& h : held_) h.Close();
    // Ends the forced error that LaunchFailures sets; it lives outside the fixture and would
    // otherwise reach later launches.
    FailCreateProcessForTesting(0);
    // A null value removes the variable, so a client started by a later test does not inherit it.
    for (const char* v : {"FAKE_CLIENT_RECORD", "FAKE_CLIENT_DECOY", "FAKE_CLIENT_EXIT", "FAKE_CLIENT_SIGNAL"})
      SetEnvironmentVariableA(v, nullptr);
  }
  // Stores a copy of the handle values. Work through the returned reference from then on: Close
  // nulls the fields of the stored copy, which lets the destructor call Close on it again without
  // closing stale values.
  Handles& Keep(Handles h) { return held_.emplace_back(h); }
  std::deque<Handles> held_;  // references stay valid as it grows
};

// Binary mode keeps line ends as they were written, for a byte-for-byte comparison. A missing file
// reads as an empty string, so it shows up as a mismatch in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(base::Utf8ToWide(path)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(HandoffTest, OneTicketAtATime) {
  base::Result<Handles> first = Create("hero", "secret");
  ASSERT_THAT(first, IsOk());
  Handles& h = Keep(*first);
  EXPECT_THAT(Create("hero", "secret"), FailsWith(ErrTicketBusy));
  EXPECT_NE(h.View, nullptr) << "the first one stays";
  base::Result<Handles> opened = OpenByName();
  ASSERT_THAT(opened, IsOk()) << "its names still exist";
  // Has to happen before the last Create below: a named kernel object lives until its last handle
  // is closed, so this second set would keep the names taken.
  opened->Close();

  h.Close();
  EXPECT_EQ(h.Mapping, nullptr);
  EXPECT_EQ(h.Event, nullptr);
  EXPECT_EQ(h.View, nullptr);
  h.Close();  // harmless
  EXPECT_FALSE(h.Signaled(10'000)) << "at once, without an event";
  base::Result<Handles> again = Create("hero", "secret");
  ASSERT_THAT(again, IsOk()) << "Close frees the names";
  Keep(*again);
}

TEST_F(HandoffTest, SquattedEventIsBusy) {
  // Takes only the event's name, so that Create gets its mapping and then fails halfway.
  HANDLE squat = CreateEventW(nullptr, TRUE, FALSE, kEventName);
  ASSERT_NE(squat, nullptr);
  EXPECT_THAT(Create("hero", "secret"), FailsWith(ErrTicketBusy));
  // Had the failed Create kept its mapping handle, the name would still open here.
  HANDLE left = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
  EXPECT_EQ(left, nullptr) << "the mapping was closed again";
  if (left) CloseHandle(left);
  CloseHandle(squat);
  EXPECT_THAT(OpenByName(), FailsWithText(HasSubstr("OpenFileMapping: ")));
}

TEST_F(HandoffTest, MappingHoldsExactlyTheBlock) {
  base::Result<Handles> created = Create("hero", "secret");
  ASSERT_THAT(created, IsOk());
  Keep(*created);
  base::Result<Handles> opened = OpenByName();
  ASSERT_THAT(opened, IsOk());
  Handles& o = Keep(*opened);
  EXPECT_EQ(o.View, nullptr);

  const std::string text = TicketText("hero", "secret");
  // 8 key bytes and 4 length bytes come before the text.
  const size_t size = 12 + text.size();
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(o.Mapping, FILE_MAP_READ, 0, 0, size));
  ASSERT_NE(view, nullptr);
  // The length is little-endian: 300 would be stored as 2C 01 00 00. The top byte is widened to
  // uint32_t first, since shifting a promoted int by 24 could run into its sign bit.
  EXPECT_EQ(view[8] | view[9] << 8 | view[10] << 16 | uint32_t{view[11]} << 24, text.size());
  // The first 8 bytes of the block are the key, and a second RC4 pass under it decrypts.
  const base::Bytes plain = RC4({view, 8}, {view + 12, text.size()});
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
  UnmapViewOfFile(view);

  // The section's own size (a view may reach to the end of its last page).
  struct {
    // The order and widths of these fields must match what NtQuerySection writes for class 0.
    void* base;
    ULONG attributes;
    LARGE_INTEGER size;
  } info{};
  using querySection = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  // Looked up at run time. ntdll.dll is loaded in every Windows process, so GetModuleHandleW finds
  // it and there is no module reference to release.
  auto query = reinterpret_cast<querySection>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(query(o.Mapping, 0 /* SectionBasicInformation */, &info, sizeof info, nullptr), 0);
  // Windows keeps the size asked for; Wine rounds it up to whole pages.
  const LONGLONG page = 4096, asked = static_cast<LONGLONG>(size);
  // The rounding adds a page less one and divides: 300 gives 4395 / 4096 = 1 page, hence 4096.
  EXPECT_THAT(info.size.QuadPart, testing::AnyOf(asked, (asked + page - 1) / page * page));
}

// The access list of both objects, read back: the current user, SY and BA, nobody else.
TEST_F(HandoffTest, OnlyUserSystemAndAdministrators) {
  base::Result<Handles> created = Create("hero", "secret");
  ASSERT_THAT(created, IsOk());
  Handles& h = Keep(*created);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Receives the TOKEN_USER and, behind it, the SID it points to. The user pointer below refers
  // into this buffer, so the buffer has to outlive it.
  uint8_t userBuf[256];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuf, sizeof userBuf, &n));
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuf)->User.Sid;
  uint8_t system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD sz = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &sz));
  // The call above replaced sz with the length of the SID it wrote, so the full capacity is set
  // again.
  sz = sizeof admins;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &sz));

  for (HANDLE object : {h.Mapping, h.Event}) {
    // dacl will point into the descriptor sd, so only sd is freed, and not before the entries have
    // been compared.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              ERROR_SUCCESS);
    // More than a pointer check: an object with a null DACL grants access to everyone.
    ASSERT_NE(dacl, nullptr);
    // The exact count, together with the three comparisons below, rules out an entry for anyone
    // else. The order of the entries matters too.
    ASSERT_EQ(dacl->AceCount, 3);
    PSID want[] = {user, system, admins};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      // The SID is stored inside the entry starting at SidStart, so its address is what EqualSid
      // takes.
      EXPECT_TRUE(EqualSid(&allowed->SidStart, want[i]));
    }
    LocalFree(sd);
  }
}

TEST_F(HandoffTest, SignaledWaitsAndStaysSet) {
  base::Result<Handles> created = Create("hero", "secret");
  ASSERT_THAT(created, IsOk());
  Handles& h = Keep(*created);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(h.Signaled(200));
  // The bound is 50 ms below the timeout because Windows waits follow a coarse timer tick and may
  // end slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

  base::Result<Handles> client = OpenByName();
  ASSERT_THAT(client, IsOk());
  // Sets the event through a second handle opened by name; the wait on h sees it because both
  // refer to one kernel object.
  ASSERT_TRUE(SetEvent(Keep(*client).Event));
  const auto set = std::chrono::steady_clock::now();
  EXPECT_TRUE(h.Signaled(10'000));
  // A wait that succeeds would reset an auto-reset event, and this second one would then fail.
  EXPECT_TRUE(h.Signaled(0)) << "manual reset";
  EXPECT_LT(std::chrono::steady_clock::now() - set, 2s);
}

// The fake client gets the ticket through the inherited mapping, signals, and cannot use
// an inheritable handle of ours that is not the ticket's.
TEST_F(HandoffTest, ClientDecodesTheTicketAndGetsNothingElse) {
  testing_support::TempDir dir;
  // The decoy is inheritable and open during Launch, so a launch that passed on every inheritable
  // handle would give it to the client.
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof inheritable, .bInheritHandle = TRUE};
  HANDLE decoy = CreateEventW(&inheritable, TRUE, TRUE, nullptr);
  ASSERT_NE(decoy, nullptr);
  const std::string record = dir.Join("record.txt");
  SetEnvironmentVariableW(L"FAKE_CLIENT_RECORD", base::Utf8ToWide(record).c_str());
  // An inherited handle has the same value in the child, so the number in hex is all the client
  // needs to try it.
  SetEnvironmentVariableW(L"FAKE_CLIENT_DECOY",
                          base::Utf8ToWide(fmt::format("{:X}", reinterpret_cast<uintptr_t>(decoy))).c_str());

  base::Result<Handles> created = Create("hero", "secret");
  ASSERT_THAT(created, IsOk());
  Handles& h = Keep(*created);
  base::Result<Process> p = h.Launch(testing_support::SiblingExecutable("fake_game_client"), "127.0.0.1", 1237, "en");
  ASSERT_THAT(p, IsOk());
  EXPECT_TRUE(h.Signaled(20'000));
  // Waiting for the exit also makes sure the client has finished the record before it is read
  // below.
  EXPECT_THAT(p->Wait(), testing_support::HoldsValue(0u));
  p->Close();
  p->Close();  // harmless
  CloseHandle(decoy);
  // Should a Wine ever ignore the handle list, the decoy line reads "usable" here.
  EXPECT_EQ(ReadFile(record), "decoy: unusable\nticket:\n" + TicketText("hero", "secret"));
}

TEST_F(HandoffTest, WaitGivesTheExitCode) {
  // The last code is the Windows access violation status. Its top bit is set, so it comes through
  // intact only as an unsigned 32-bit value.
  for (uint32_t code : {0u, 1u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    SetEnvironmentVariableW(L"FAKE_CLIENT_EXIT", base::Utf8ToWide(fmt::format("{:#x}", code)).c_str());
    base::Result<Handles> created = Create("hero", "secret");
    ASSERT_THAT(created, IsOk());
    base::Result<Process> p = created->Launch(testing_support::SiblingExecutable("fake_game_client"), "h", 1, "");
    ASSERT_THAT(p, IsOk());
    // Works even if the client has already exited: the handle in p keeps the process object and
    // its id alive.
    base::Result<Process> opened = OpenProcess(p->Pid);
    ASSERT_THAT(opened, IsOk());
    EXPECT_THAT(opened->Wait(), testing_support::HoldsValue(code));
    EXPECT_THAT(p->Wait(), testing_support::HoldsValue(code));
    opened->Close();
    p->Close();
    // Closed in each pass rather than left to the fixture, because the next Create needs the
    // names.
    created->Close();
  }
}

TEST_F(HandoffTest, LaunchFailures) {
  base::Result<Handles> created = Create("hero", "secret");
  ASSERT_THAT(created, IsOk());
  Handles& h = Keep(*created);
  const std::string exe = testing_support::SiblingExecutable("fake_game_client");
  EXPECT_THAT(h.Launch(exe, "h", 0, ""), FailsWithText("invalid server port"));
  EXPECT_THAT(h.Launch(exe + ".missing", "h", 1, ""), FailsWithText(HasSubstr("CreateProcess: ")));
  // exe exists and the arguments are valid, so the failure below comes from this forced code.
  FailCreateProcessForTesting(740);  // the requested operation requires elevation
  base::Result<Process> elevated = h.Launch(exe, "h", 1, "");
  EXPECT_THAT(elevated, FailsWith(ErrElevationRequired));
  EXPECT_EQ(elevated.error(), ErrElevationRequired) << "not wrapped in CreateProcess";
  EXPECT_THAT(OpenProcess(0x7FFFFFF0), FailsWithText(testing::Not(testing::IsEmpty())));
}

}  // namespace
}  // namespace tovik
