#include "base/crypto.h"

#include <gtest/gtest.h>

#include "testing/ed25519_signer.h"

namespace base {
namespace {

TEST(CryptoTest, Sha256StandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string million(1000000, 'a');
  EXPECT_EQ(Sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CryptoTest, StreamingMatchesOneShot) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>(i * 7));
  Sha256Hasher h;
  for (size_t pos = 0; pos < data.size(); pos += 997) h.Update(std::string_view(data).substr(pos, 997));
  EXPECT_EQ(h.Finish(), Sha256(data));
  h.Update("abc");  // Finish resets
  EXPECT_EQ(HexEncode(h.Finish()), Sha256Hex("abc"));
}

struct Vector {
  const char *secret, *pub, *msg, *sig;
};
// RFC 8032, section 7.1: tests 1, 2, 3 and the SHA(abc) test.
const Vector kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST(CryptoTest, Ed25519Rfc8032Vectors) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(v.pub);
    Bytes pub = *HexDecode(v.pub), msg = *HexDecode(v.msg), sig = *HexDecode(v.sig);
    EXPECT_TRUE(Ed25519Verify(pub, msg, sig));
    // The signer of testing/ reproduces the same signature (Ed25519 is deterministic).
    auto key = testing_support::Ed25519FromSeed(*HexDecode(v.secret));
    EXPECT_EQ(HexEncode(key.public_key), v.pub);
    EXPECT_EQ(HexEncode(testing_support::Ed25519Sign(key, msg)), v.sig);
    // Any flipped bit of message or signature fails.
    Bytes bad_sig = sig;
    bad_sig[10] ^= 1;
    EXPECT_FALSE(Ed25519Verify(pub, msg, bad_sig));
    Bytes bad_msg = msg;
    bad_msg.push_back(0);
    EXPECT_FALSE(Ed25519Verify(pub, bad_msg, sig));
  }
}

TEST(CryptoTest, Ed25519SignsAndVerifiesMessagesOfAnySize) {
  // Messages around and far above 65,535 bytes, the largest a libgcrypt S-expression atom
  // holds: a signed manifest is routinely larger.
  auto key = testing_support::Ed25519FromSeed(*HexDecode(kRfc8032[1].secret));
  for (size_t n : {size_t(65534), size_t(65535), size_t(65536), size_t(3) << 20}) {
    SCOPED_TRACE(n);
    Bytes msg(n);
    for (size_t i = 0; i < n; ++i) msg[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    std::array<uint8_t, 64> sig = testing_support::Ed25519Sign(key, msg);
    EXPECT_TRUE(Ed25519Verify(key.public_key, msg, sig));
    msg[n / 2] ^= 1;
    EXPECT_FALSE(Ed25519Verify(key.public_key, msg, sig));
  }
}

TEST(CryptoTest, Ed25519RefusesANonCanonicalS) {
  // S + L verifies the same equation; RFC 8032 requires S < L, so the signature cannot be
  // altered into a second valid one.
  Bytes pub = *HexDecode(kRfc8032[2].pub), msg = *HexDecode(kRfc8032[2].msg), sig = *HexDecode(kRfc8032[2].sig);
  const uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    unsigned v = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(Ed25519Verify(pub, msg, sig));
}

TEST(CryptoTest, Ed25519RefusesWrongSizes) {
  Bytes pub = *HexDecode(kRfc8032[0].pub), sig = *HexDecode(kRfc8032[0].sig);
  EXPECT_FALSE(Ed25519Verify(std::span(pub).first(31), {}, sig));
  EXPECT_FALSE(Ed25519Verify(pub, {}, std::span(sig).first(63)));
}

TEST(CryptoTest, RandomAndWipe) {
  EXPECT_NE(RandomUint64(), RandomUint64());
  std::string secret = "hunter2";
  SecureWipe(secret);
  EXPECT_TRUE(secret.empty());
  char buf[4] = {1, 2, 3, 4};
  SecureWipe(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace base
