#include "launcher/app/core/protect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "launcher/app/core/settings.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::FailsWithText;
using testing_support::HoldsValue;
using testing_support::IsOk;

base::Bytes B(std::string_view s) { return base::Bytes(s.begin(), s.end()); }

class DpapiTest : public testing::Test {
 protected:
  std::unique_ptr<Protector> p_ = NewDpapiProtector();
};

TEST_F(DpapiTest, SealsAndUnseals) {
  ASSERT_TRUE(p_);
  base::Result<base::Bytes> a = p_->Protect(B("пароль-123"));
  base::Result<base::Bytes> b = p_->Protect(B("пароль-123"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);  // every seal is salted
  EXPECT_THAT(p_->Unprotect(*a), HoldsValue(B("пароль-123")));
  EXPECT_THAT(p_->Unprotect(*b), HoldsValue(B("пароль-123")));
}

TEST_F(DpapiTest, RefusesEmptyAndChangedInput) {
  EXPECT_THAT(p_->Protect({}), FailsWithText(testing::Eq("dpapi: empty input")));
  EXPECT_THAT(p_->Unprotect({}), FailsWithText(testing::Eq("dpapi: empty input")));
  base::Result<base::Bytes> sealed = p_->Protect(B("secret"));
  ASSERT_TRUE(sealed.has_value());
  // The blob ends with the encrypted data and its keyed hash. (Wine does not check some
  // header fields, such as the provider's identifier, so the test changes the tail.)
  for (size_t from_end : {1, 10, 30}) {
    SCOPED_TRACE(from_end);
    base::Bytes changed = *sealed;
    changed[changed.size() - from_end] ^= 0x01;
    base::Result<base::Bytes> opened = p_->Unprotect(changed);
    ASSERT_FALSE(opened.has_value()) << "a changed seal was opened";
    EXPECT_TRUE(base::FirstSysCode(opened.error()).has_value()) << opened.error().text();
  }
}

// The remembered password goes through the settings file sealed and comes back.
TEST_F(DpapiTest, RememberedPasswordNeverInClearText) {
  testing_support::TempDir tmp;
  const std::string path = tmp.Join("launcher.json");
  const std::string password = "hunter2-Пароль";
  Settings s = DefaultSettings();
  ASSERT_THAT(s.SetPassword(p_.get(), password), IsOk());
  ASSERT_THAT(SaveSettings(path, s), IsOk());

  std::string file = testing_support::ReadFileOrDie(path);
  EXPECT_THAT(file, Not(HasSubstr("hunter2")));
  EXPECT_THAT(file, HasSubstr("\"password\": \"" + s.Password + "\""));
  EXPECT_EQ(LoadSettings(path).GetPassword(p_.get()), password);
}

}  // namespace
}  // namespace app
