/*
 * Checks the hashing, Ed25519, random and wiping functions of base/crypto.h against published
 * vectors, hand-made edge cases and a separate test signer. The data is kept as hex text in
 * tables, and each test decodes the rows it needs and passes raw bytes to the code under test.
 * Ed25519 is approached from three sides: signatures that must or must not verify, keys that must
 * or must not decode, and messages from empty to several MiB. The threaded test stands first on
 * purpose, because library initialisation happens once per process and can be raced only by its
 * first users.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "testing/ed25519_signer.h"
#include "testing/matchers.h"

namespace base {
namespace {

// One signature vector, every field in hex: a 32-byte secret seed, the 32-byte public key, the
// message (which may be empty) and the 64-byte signature, R followed by S. The tests dereference
// HexDecode's result without a check, so a new row must be valid hex.
struct Vector {
  const char *secret, *pub, *msg, *sig;
};
// RFC 8032, section 7.1: tests 1, 2, 3, 1024 and the SHA(abc) test.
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
    {"f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
     "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1e355f6c50544e23fb1433ddf"
     "73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d658675fc6ea534e0810a4432826bf58c941efb65d57a338b"
     "bd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da9"
     "03401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
     "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed185ce81bd84359d44254d9562"
     "9e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6"
     "079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f27088d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e694"
     "85bbc9c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
     "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2"
     "af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301"
     "651339e22904cc8c42f58c30c04aafdb038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f672451"
     "7b65e614ad6808d6f6ee34dff7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
     "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e488acba6b965610b5480109c8"
     "b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a4"
     "3dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba7"
     "7c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
     "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00"
     "a0b9d0",
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// GoogleTest runs the tests of a suite in the order they are defined unless told to shuffle, so a
// test that uses libgcrypt must not be placed above this one. Otherwise initialisation would be
// over before the threads start, and the race would go untested.
TEST(CryptoTest, UsableFromManyThreadsAtOnce) {
  // The first test of this program to use libgcrypt, from eight threads at once: the
  // library is initialised once, before any of them uses it (ThreadSanitizer watches this).
  constexpr int kThreads = 8;
  // Holds the threads back until all have decoded their inputs, so that their first calls into
  // libgcrypt fall close together. The count must equal the number of threads that arrive: with a
  // larger one they would wait forever.
  std::latch start(kThreads);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference, which holds because the threads are joined before those locals go
    // away.
    threads.emplace_back([&, t] {
      // There are five vectors for eight threads, so threads 5, 6 and 7 use vectors 0, 1 and 2
      // again.
      const Vector& v = kRfc8032[t % std::size(kRfc8032)];
      Bytes pub = *HexDecode(v.pub), msg = *HexDecode(v.msg), sig = *HexDecode(v.sig), bad = sig;
      // Thread t flips the lowest bit of byte t, which for 0 to 7 lies in R, the first 32 bytes. S
      // is untouched and still in range, so the refusal has to come from the comparison with the
      // recomputed R.
      bad[t] ^= 1;
      start.arrive_and_wait();
      // Results are gathered in one bool and counted, so the main thread does a single check at
      // the end. One round covers verification, hashing and random bytes, each of which calls
      // EnsureGcrypt for itself.
      bool ok = Ed25519Verify(pub, msg, sig) && !Ed25519Verify(pub, msg, bad) &&
                Sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" &&
                RandomUint64() != RandomUint64();
      if (ok) ++good;
    });
  }
  // The joins must come before good is read; until then some threads may not have added their
  // result.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads);
}

TEST(CryptoTest, Sha256StandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes are exactly 15,625 blocks of 64, so the padding takes a block of its own after
  // a long run of full ones.
  std::string million(1000000, 'a');
  EXPECT_EQ(Sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CryptoTest, StreamingMatchesOneShot) {
  std::string data;
  // The cast keeps the low byte of i * 7. As 7 is odd, the bytes run through all 256 values before
  // they repeat, which brings in zero bytes and bytes above 127 as well.
  for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>(i * 7));
  Sha256Hasher h;
  // 997 is no multiple of the 64-byte block, so updates begin and end inside blocks and the hasher
  // must carry partial ones over. 10,000 bytes make ten pieces of 997 and a last one of 30, which
  // substr cuts short by itself.
  for (size_t pos = 0; pos < data.size(); pos += 997) h.Update(std::string_view(data).substr(pos, 997));
  EXPECT_EQ(h.Finish(), Sha256(data));
  h.Update("abc");  // Finish resets
  EXPECT_EQ(HexEncode(h.Finish()), Sha256Hex("abc"));
}

TEST(CryptoTest, Ed25519Rfc8032Vectors) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(v.pub);
    Bytes pub = *HexDecode(v.pub), msg = *HexDecode(v.msg), sig = *HexDecode(v.sig);
    EXPECT_TRUE(Ed25519Verify(pub, msg, sig));
    // The signer of testing/ reproduces the same signature (Ed25519 is deterministic).
    auto key = testing_support::Ed25519FromSeed(*HexDecode(v.secret));
    // Deriving the public key from the seed checks the test signer on its own, before its
    // signature is compared. Other tests rely on that signer for messages that have no published
    // signature.
    EXPECT_EQ(HexEncode(key.public_key), v.pub);
    EXPECT_EQ(HexEncode(testing_support::Ed25519Sign(key, msg)), v.sig);
    // Any flipped bit of message or signature fails.
    Bytes bad_sig = sig;
    // Byte 10 belongs to R. R is also hashed into k, so the flip changes both the value computed
    // and the bytes it is compared with.
    bad_sig[10] ^= 1;
    EXPECT_FALSE(Ed25519Verify(pub, msg, bad_sig));
    Bytes bad_msg = msg;
    // A byte is appended rather than flipped because the first vector's message is empty and has
    // none to flip. Even a zero byte must count, since it changes the hash that gives k.
    bad_msg.push_back(0);
    EXPECT_FALSE(Ed25519Verify(pub, bad_msg, sig));
  }
}

// Signatures at the edges of RFC 8032's verification, each with OpenSSL's answer (its
// Ed25519 is strict and cofactorless too). We give the same answer, except that we refuse
// keys of small order or in a non-canonical encoding, which OpenSSL takes.
struct EdgeCase {
  // A row holds the name shown on failure and the key, message and signature in hex.
  const char *name, *pub, *msg, *sig;
  // The answer expected from our code, then OpenSSL's. The second is recorded data: the test does
  // not call OpenSSL, it only uses the difference between the two.
  bool verifies, openssl;
};
// Made with a reference implementation for this test: TEST 1's key (a = its secret scalar)
// signs "crafted" with a chosen R of known discrete log r, S = r + k a mod L.
const EdgeCase kEdgeCases[] = {
    {"S = L", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69daedd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010", false, false},
    {"TEST 2 with S + L", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69daf52db7415978abc61b2c2eb6aeebfca0387b2eaeb4302aeeb00d291612bb0c10", false, false},
    {"TEST 2 with S + 15 L", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69daebc42857cae3ac97d4bfb89fdb952ec5397b2eaeb4302aeeb00d291612bb0cf0", false, false},
    {"R the neutral element, canonical (r = 0)", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "63726166746564",
     "0100000000000000000000000000000000000000000000000000000000000000a5debfc1129b35646d16f0ccc36c27e9ef2695d67c40b12ef3085d62bf4ddd05", true, true},
    {"R the neutral element as y = p + 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "63726166746564",
     "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7fdf7931109a7043b9bf1056333ab375df5bffc6cc71e30f72305e6dbe81cfc60b", false, false},
    {"R the neutral element with the sign bit (negative zero)", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "63726166746564",
     "0100000000000000000000000000000000000000000000000000000000000080d3a810658c9f2a6b108d1cd3af235ab370f9e9072420c1f29cfebcc6e75fea05", false, false},
    {"R the neutral element as y = p + 1 with the sign bit", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "63726166746564",
     "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff594c5987d10cb5b788b98a73762a4a8c16a2e356d724ccde372d89193ac0f603", false, false},
    {"R of order 8 (holds only with the cofactor)", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "63726166746564",
     "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a6a12332e0a6dbce160bd3a14dd133f5053f4618ddb45501fb03a1dbe412acf09", false, false},
    {"A the neutral element: S = r verifies any message", "0100000000000000000000000000000000000000000000000000000000000000", "63726166746564",
     "ef4f62f8479733ad879cfaced3c89a9c39dd4fc795ef2efa1c3eafe4d729a0813930000000000000000000000000000000000000000000000000000000000000", false, true},
    {"A of order 8, k = 0 mod 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", "63726166746564",
     "c9a3f86aae465f0e56513864510f3997561fa2c9e85ea21dc2292309f3cd60220200000000000000000000000000000000000000000000000000000000000000", false, true},
    {"A the neutral element as y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "63726166746564",
     "58666666666666666666666666666666666666666666666666666666666666660100000000000000000000000000000000000000000000000000000000000000", false, true},
    {"A the neutral element with the sign bit (negative zero)", "0100000000000000000000000000000000000000000000000000000000000080", "63726166746564",
     "58666666666666666666666666666666666666666666666666666666666666660100000000000000000000000000000000000000000000000000000000000000", false, true},
    {"key off the curve (y = 2), TEST 2's signature", "0200000000000000000000000000000000000000000000000000000000000000", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00", false, false},
    {"all-zero key (of order 4) and signature", "0000000000000000000000000000000000000000000000000000000000000000", "09",
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", false, true},
    {"TEST 2's key, all-zero signature", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", false, false},
};

// Most rows turn on one rule of Verify. As L times the base point is the neutral element, S + L
// gives the same point as S, and without the check S < L a signature could be rewritten into a
// second valid one. The rows with an odd R work because Verify encodes its own result and compares
// bytes: y = p + 1 names the same point as y = 1, but Encode yields only the canonical form, so
// the bytes differ.
TEST(CryptoTest, Ed25519EdgeCases) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    Bytes pub = *HexDecode(c.pub), msg = *HexDecode(c.msg), sig = *HexDecode(c.sig);
    EXPECT_EQ(Ed25519Verify(pub, msg, sig), c.verifies);
    // The answers may differ only because we refuse the key itself, so Decode must fail here too.
    // The all-zero key is such a row: y = 0 is a point of order 4, refused as small order before
    // any signature is looked at. A new row where they differ for another reason fails this check.
    if (c.verifies != c.openssl) {
      EXPECT_FALSE(Ed25519PublicKey::Decode(pub).has_value());
    }
  }
}

TEST(CryptoTest, Ed25519KeyDecoding) {
  // A key in hex and the exact error text wanted for it.
  struct Case {
    const char *name, *pub;
    const char* want;  // nullptr: decodes
  };
  // These repeat the texts of Ed25519PublicKey::Decode word for word, so a change of wording there
  // must be made here and in the list in crypto.h as well.
  constexpr const char* kSmall = "ed25519 public key is of small order";
  constexpr const char* kY = "ed25519 public key is not canonical: y is not below 2^255-19";
  constexpr const char* kZero = "ed25519 public key is not canonical: x is zero and the sign bit is set";
  constexpr const char* kOff = "ed25519 public key is not a point of the curve";
  // When a key breaks several rules, the row fixes which is reported. Decode checks length first,
  // then the encoding, and small order last. The neutral element with its sign bit set is
  // therefore reported as x being zero, not as small order, and with y = p + 1 and the sign bit
  // set it is y that is reported. The sign bit alone is no fault: with y = 0 it selects the other
  // root x, another point of order 4.
  const Case cases[] = {
      {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", nullptr},
      {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", nullptr},
      // The eight points of small order.
      {"neutral", "0100000000000000000000000000000000000000000000000000000000000000", kSmall},
      {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kSmall},
      {"order 4 (all zero)", "0000000000000000000000000000000000000000000000000000000000000000", kSmall},
      {"order 4, odd x", "0000000000000000000000000000000000000000000000000000000000000080", kSmall},
      {"order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", kSmall},
      {"order 8, odd x", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", kSmall},
      {"order 8, other y", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", kSmall},
      {"order 8, other y, odd x", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", kSmall},
      // Their encodings that are not canonical.
      {"neutral, y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kY},
      {"neutral, y = p + 1, odd x", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kY},
      {"order 4, y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kY},
      {"order 4, y = p, odd x", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kY},
      {"neutral, negative zero", "0100000000000000000000000000000000000000000000000000000000000080", kZero},
      {"order 2, negative zero", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kZero},
      // Others.
      {"y = p + 3 (y = 3 is on the curve)", "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kY},
      {"all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kY},
      {"y = 2, off the curve", "0200000000000000000000000000000000000000000000000000000000000000", kOff},
      {"31 bytes", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f70751", "ed25519 public key is 31 bytes, want 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pub = *HexDecode(c.pub);
    Result<Ed25519PublicKey> key = Ed25519PublicKey::Decode(pub);
    if (c.want == nullptr) {
      // ASSERT, not EXPECT: the next line reads through key, which holds no value if decoding
      // failed. It leaves the whole test, so later rows are then not tried.
      ASSERT_THAT(key, testing_support::IsOk());
      // bytes() must give back the encoding exactly as it came in. Verify hashes those bytes into
      // k, so any change to them would break valid signatures.
      EXPECT_EQ(HexEncode(key->bytes()), c.pub);
    } else {
      // Eq compares the whole text, so a message that merely contains the wanted words does not
      // pass.
      EXPECT_THAT(key, testing_support::FailsWithText(::testing::Eq(c.want)));
    }
  }
}

TEST(CryptoTest, Ed25519SignsAndVerifiesMessagesOfAnySize) {
  // i * 131 alone repeats every 256 bytes, so the shifted term adds one more for each 512. Byte 0
  // is 0, while byte 512 is 1, as 512 * 131 is a multiple of 256. Swapped or repeated stretches of
  // a long message thus tend to show in the hash.
  auto pattern = [](size_t n) {
    Bytes msg(n);
    for (size_t i = 0; i < n; ++i) msg[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return msg;
  };
  // A 4 MiB message signed by a reference implementation, confirmed with OpenSSL: a fault in
  // hashing long messages that signer and verifier shared would not show otherwise.
  const Vector& t1 = kRfc8032[0];
  // 4 << 20 is 4,194,304 bytes. The fixed signature below belongs to exactly this length and
  // pattern, so changing either makes it fail.
  Bytes big = pattern(size_t(4) << 20);
  EXPECT_TRUE(Ed25519Verify(*HexDecode(t1.pub), big,
                            *HexDecode("c98dcc8b55ea94ad4ea552bffb7101f342c3d7a6024bf4cc4e1584af1ce3589f"
                                       "e7c2616762d23cce7ad13ee10ec5336d2c09cbb2748d28cc0c590f55d94c890d")));
  // Around and far above 65,535 bytes, the largest a libgcrypt S-expression atom holds: a
  // signed manifest is routinely larger.
  auto key = testing_support::Ed25519FromSeed(*HexDecode(kRfc8032[1].secret));
  // 65535 and 65536 stand on both sides of the limit, 0 and 1 are the smallest sizes, and 3 << 20
  // is 3,145,728 bytes. The casts make the list one type, which the braces need.
  for (size_t n : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(3) << 20}) {
    SCOPED_TRACE(n);
    Bytes msg = pattern(n);
    std::array<uint8_t, 64> sig = testing_support::Ed25519Sign(key, msg);
    EXPECT_TRUE(Ed25519Verify(key.public_key, msg, sig));
    // An empty message has no byte to flip, and msg[0] would be out of bounds.
    if (n == 0) continue;
    // Flips a bit in the middle, byte 32768 of 65536, so a hash that covered only the start or the
    // end of a long message would be caught. With n = 1 it is byte 0.
    msg[n / 2] ^= 1;
    EXPECT_FALSE(Ed25519Verify(key.public_key, msg, sig));
  }
}

TEST(CryptoTest, Ed25519RefusesWrongSizes) {
  Bytes pub = *HexDecode(kRfc8032[0].pub), sig = *HexDecode(kRfc8032[0].sig);
  // The vector signs the empty message, so {} is the right message and the length is the only
  // thing wrong.
  EXPECT_FALSE(Ed25519Verify(std::span(pub).first(31), {}, sig));
  // 63 bytes would leave S one byte short; Verify checks the size before it splits the signature
  // into R and S.
  EXPECT_FALSE(Ed25519Verify(pub, {}, std::span(sig).first(63)));
  // The same key and signature at full length verify, which shows that the two refusals above come
  // from the sizes alone.
  EXPECT_TRUE(Ed25519Verify(pub, {}, sig));
}

TEST(CryptoTest, RandomAndWipe) {
  // Two equal draws from a working generator have a chance of 1 in 2^64, so a failure here means a
  // broken generator, not bad luck.
  EXPECT_NE(RandomUint64(), RandomUint64());
  std::string secret = "hunter2";
  // The string form wipes the characters and then clears the string, so only its emptiness can be
  // checked here. The zeroing is checked on the plain buffer below, which stays readable.
  SecureWipe(secret);
  EXPECT_TRUE(secret.empty());
  char buf[4] = {1, 2, 3, 4};
  SecureWipe(buf, sizeof buf);
  // The length is passed because a wiped buffer is all NUL: built from the pointer alone, the
  // string would end at the first byte and be empty.
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace base
