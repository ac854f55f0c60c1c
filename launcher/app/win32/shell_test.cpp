/*
 * Runs the registry, data-protection, known-folder and version wrappers against the real system.
 * The registry cases share a fixture that names a key after the process id, relies on
 * SetRegUserString to create it, and deletes it in the destructor. Where the wrappers could not
 * produce the wanted input, as with an unterminated string or a seal under foreign entropy, a test
 * calls Windows directly and reads the result back through the wrapper.
 * ScopedMissingFunctionForTesting acts until its scope ends, so statements placed before it see
 * the system function and those after it do not.
 */
#include "launcher/app/win32/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <dpapi.h>
#include <knownfolders.h>

#include <string>
#include <vector>

#include "launcher/app/win32/bind.h"
#include "testing/matchers.h"

namespace win32 {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;
using testing_support::FailsWithText;
using testing_support::HoldsValue;
using testing_support::IsOk;

// A key of this test alone, removed with everything under it.
class RegistryTest : public ::testing::Test {
 protected:
  // Only the path is built here. The key itself appears with a test's first SetRegUserString, and
  // the process id keeps test runs going on at the same time apart.
  RegistryTest() : key_("Software\\QuelmarkLauncherTest\\win32-" + std::to_string(::GetCurrentProcessId())) {}
  ~RegistryTest() override {
    // The fixture is destroyed after a failed assertion too, so the key does not outlive the test.
    // The results are ignored because a test that wrote nothing has no key to delete.
    std::wstring key = StrPtr(key_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  bool KeyExists() const {
    std::wstring key = StrPtr(key_);
    HKEY h = nullptr;
    // RegOpenKeyExW never creates a key, so the check cannot disturb what it measures. An open
    // that fails for another reason also counts as absent.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
  }
  std::string key_;
};

TEST_F(RegistryTest, AMissingKeyIsReadAndDeletedFromWithoutBeingCreated) {
  ASSERT_FALSE(KeyExists());
  // The call succeeds and holds an empty optional: a missing key is an ordinary answer, not an
  // error.
  EXPECT_THAT(RegUserString(key_, "Path"), HoldsValue(std::nullopt));
  EXPECT_THAT(DeleteRegUserValue(key_, "Path"), IsOk());
  EXPECT_FALSE(KeyExists());
}

TEST_F(RegistryTest, WritesReadsAndDeletes) {
  // The folder name is given as UTF-8 bytes, so the value must survive the trip to UTF-16 and
  // back: 8 bytes become 4 units in the registry and 8 bytes again.
  const std::string path = "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\Quelmark\\client.exe";  // "Игры"
  ASSERT_THAT(SetRegUserString(key_, "Path", path), IsOk());
  EXPECT_THAT(RegUserString(key_, "Path"), HoldsValue(Optional(path)));

  ASSERT_THAT(SetRegUserString(key_, "Path", "HIGHDPIAWARE"), IsOk());  // overwrite
  EXPECT_THAT(RegUserString(key_, "Path"), HoldsValue(Optional(std::string("HIGHDPIAWARE"))));

  // The explicit length 3 carries the NUL into the string; without it the text would stop at "a".
  // Getting "ab" back shows that the NUL was dropped on writing, since a stored one would have cut
  // the text to "a".
  ASSERT_THAT(SetRegUserString(key_, "Nul", std::string("a\0b", 3)), IsOk());
  EXPECT_THAT(RegUserString(key_, "Nul"), HoldsValue(Optional(std::string("ab"))));

  ASSERT_THAT(DeleteRegUserValue(key_, "Path"), IsOk());
  EXPECT_THAT(RegUserString(key_, "Path"), HoldsValue(std::nullopt));
  EXPECT_THAT(DeleteRegUserValue(key_, "Path"), IsOk());  // already gone: no error
  EXPECT_THAT(DeleteRegUserValue(key_, "NeverWritten"), IsOk());
}

TEST_F(RegistryTest, ReadsRawStringValuesAndRefusesOtherTypes) {
  ASSERT_THAT(SetRegUserString(key_, "Seed", "x"), IsOk());  // makes the key
  std::wstring key = StrPtr(key_);
  HKEY h = nullptr;
  // The key must exist already, which the Seed value above takes care of.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_WRITE, &h), ERROR_SUCCESS);
  // The registry stores the 6 bytes as given, without adding a terminator. The reader must neither
  // run past them nor drop the last unit as if it were one.
  const wchar_t raw[] = {L'a', L'b', L'c'};  // no NUL
  ::RegSetValueExW(h, L"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof(raw));
  const wchar_t inner[] = {L'd', L'\0', L'e', L'\0'};  // text ends at its first NUL
  ::RegSetValueExW(h, L"Inner", 0, REG_SZ, reinterpret_cast<const BYTE*>(inner), sizeof(inner));
  const DWORD number = 0x00480048;  // "HH" if its bytes were taken for text
  ::RegSetValueExW(h, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  ::RegCloseKey(h);
  EXPECT_THAT(RegUserString(key_, "Raw"), HoldsValue(Optional(std::string("abc"))));
  EXPECT_THAT(RegUserString(key_, "Inner"), HoldsValue(Optional(std::string("d"))));
  // There, but not text: a failure, not a missing value the caller might write over.
  EXPECT_THAT(RegUserString(key_, "Number"), FailsWithText("registry value \"Number\" is not a string (type 4)"));
}

// No terminator is copied, so the byte count equals the length of the text.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(DataProtectionTest, SealsAndUnsealsForTheCurrentUser) {
  const auto secret = Bytes("correct horse battery staple");
  auto sealed = DPAPIProtect(secret);
  ASSERT_THAT(sealed, IsOk());
  EXPECT_NE(*sealed, secret);
  EXPECT_THAT(DPAPIUnprotect(*sealed), testing_support::HoldsValue(secret));

  // DPAPI mixes fresh random data into each seal, so sealed blobs cannot be compared to find out
  // whether their secrets are equal.
  auto again = DPAPIProtect(secret);
  ASSERT_THAT(again, IsOk());
  EXPECT_NE(*again, *sealed);  // two seals of one text differ
  EXPECT_THAT(DPAPIUnprotect(*again), testing_support::HoldsValue(secret));
}

TEST(DataProtectionTest, RefusesEmptyInput) {
  EXPECT_THAT(DPAPIProtect({}), FailsWithText("dpapi: empty input"));
  EXPECT_THAT(DPAPIUnprotect({}), FailsWithText("dpapi: empty input"));
}

TEST(DataProtectionTest, RefusesAChangedByte) {
  auto sealed = DPAPIProtect(Bytes("hunter2"));
  // The loop below indexes from size() - 24, which would wrap around for a shorter blob; a DPAPI
  // header alone is longer than that.
  ASSERT_THAT(sealed, IsOk());
  // The header, the end of the cipher text and the signature. (Wine's own sealing does not
  // protect every byte of its middle part, so the probes stay where every system checks.)
  for (size_t i : {size_t{0}, sealed->size() - 24, sealed->size() - 1}) {
    SCOPED_TRACE(i);
    // Each probe changes a fresh copy, so exactly one bit differs from a blob known to be good.
    auto changed = *sealed;
    // XOR is certain to change the byte, while a fixed value could equal the one already there.
    changed[i] ^= 0x01;
    auto result = DPAPIUnprotect(changed);
    EXPECT_FALSE(result.has_value());
  }
}

TEST(DataProtectionTest, RefusesDataSealedWithAnotherEntropy) {
  // Seal with the system directly, under another entropy than the launcher's.
  HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll");
  ASSERT_NE(crypt32, nullptr);
  // The step through void* avoids the compiler warning about casting between unrelated function
  // types.
  auto protect = reinterpret_cast<decltype(&::CryptProtectData)>(
      reinterpret_cast<void*>(::GetProcAddress(crypt32, "CryptProtectData")));
  ASSERT_NE(protect, nullptr);
  std::string text = "hunter2";
  std::string other = "some.other.entropy.value.1";
  // DATA_BLOB holds non-const pointers, which is why both strings are mutable.
  DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(text.data())};
  DATA_BLOB entropy{static_cast<DWORD>(other.size()), reinterpret_cast<BYTE*>(other.data())};
  DATA_BLOB out{};
  ASSERT_TRUE(protect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // The system allocated the output, so it is copied before LocalFree releases it.
  std::vector<uint8_t> sealed(out.pbData, out.pbData + out.cbData);
  ::LocalFree(out.pbData);
  // The seal is intact and belongs to the same user, which leaves the entropy as the only reason
  // to refuse it.
  EXPECT_FALSE(DPAPIUnprotect(sealed).has_value());
}

TEST(DataProtectionTest, MissingFunctionGivesTheLookupError) {
  ScopedMissingFunctionForTesting hide("CryptUnprotectData");
  // One byte is enough to get past the empty-input check, whose error would otherwise hide the
  // lookup's.
  EXPECT_THAT(DPAPIUnprotect(Bytes("x")), FailsWithText(HasSubstr("CryptUnprotectData not found in crypt32.dll")));
}

TEST(KnownFolderTest, FindsTheDocumentsFolder) {
  std::string documents = KnownFolder(FOLDERID_Documents);
  ASSERT_FALSE(documents.empty());
  std::wstring wide = StrPtr(documents);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << documents;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);

  // With the function hidden, the failure shows up as an empty path; KnownFolder has no other way
  // to report it.
  ScopedMissingFunctionForTesting hide("SHGetKnownFolderPath");
  EXPECT_EQ(KnownFolder(FOLDERID_Documents), "");
}

TEST(SystemTest, WindowsVersionFromRtlGetVersion) {
  WindowsVersionInfo version = WindowsVersion();
  // Major number 6 covers Windows Vista to 8.1; later systems report 10.
  EXPECT_GE(version.major, 6u);
  EXPECT_GT(version.build, 0u);

  ScopedMissingFunctionForTesting hide("RtlGetVersion");
  WindowsVersionInfo none = WindowsVersion();
  EXPECT_EQ(none.major, 0u);
  EXPECT_EQ(none.build, 0u);
  EXPECT_EQ(none.servicePack, "");
}

}  // namespace
}  // namespace win32
