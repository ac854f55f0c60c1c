#include "base/encoding.h"

#include <gtest/gtest.h>

namespace base {
namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(EncodingTest, HexRoundTripAndErrors) {
  EXPECT_EQ(HexEncode(B("\x01\xab\xff")), "01abff");
  EXPECT_EQ(*HexDecode("01ABff"), B("\x01\xab\xff"));
  EXPECT_FALSE(HexDecode("abc").has_value());  // odd length
  EXPECT_FALSE(HexDecode("zz").has_value());
}

TEST(EncodingTest, Base64StandardVectors) {
  // RFC 4648, section 10.
  struct Case {
    const char *plain, *enc;
  } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(B(c.plain)), c.enc);
    auto d = Base64Decode(c.enc);
    ASSERT_TRUE(d.has_value()) << c.enc;
    EXPECT_EQ(*d, B(c.plain));
  }
}

TEST(EncodingTest, Base64RefusesNonCanonical) {
  const char* bad[] = {
      "Zg",     // missing padding
      "Zg=",    // short padding
      "Zh==",   // stray bits in the last group
      "Zm9v\n", // white space
      "Zm-v",   // URL alphabet
      "Z===",   // too much padding
      "Zg==Zg==",  // padding in the middle
  };
  for (const char* s : bad) EXPECT_FALSE(Base64Decode(s).has_value()) << s;
}

}  // namespace
}  // namespace base
