/*
 * Checks Verify and ParsePublicKey against keys and signatures made by the testing_support signer,
 * together with a few hand-built byte strings. The Verify tests hold one message fixed and vary
 * the signature text or the key, comparing the exact error text so that each refusal is known to
 * come from the intended check. The key tests wrap raw key bytes in DER with Spki and then in PEM
 * with Pem, damaging single bytes in between to reach one parser branch at a time. The last test
 * joins both halves by verifying a signature with a parsed key.
 */
#include "updates/manifest/signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "testing/manifest_signer.h"
#include "testing/matchers.h"

namespace updates::manifest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::HasSubstr;
using testing_support::Ed25519FromSeed;
using testing_support::Ed25519Key;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;
using testing_support::SignatureLine;
using testing_support::SignManifest;
using testing_support::TestKey;

const std::string kMsg = R"({"format":1,"channel":"client"})";

// Being a function static, the key is built once and keeps its address, which SignManifest's list
// of key pointers needs.
const Ed25519Key& OtherKey() {
  static const Ed25519Key key = Ed25519FromSeed(std::vector<uint8_t>(32, 7));
  return key;
}

// The span views the key's own bytes, so k must outlive its use.
std::span<const uint8_t> Pub(const Ed25519Key& k = TestKey()) { return k.public_key; }

TEST(VerifyTest, SignerOutputVerifies) {
  EXPECT_THAT(Verify(Pub(), kMsg, SignManifest(kMsg)), IsOk());
  // Any one line that verifies suffices: a file signed by an old and a new key.
  EXPECT_THAT(Verify(Pub(), kMsg, SignManifest(kMsg, {&OtherKey(), &TestKey()})), IsOk());
  // The same two-line file also verifies under the key whose line comes first, so neither position
  // is favoured.
  EXPECT_THAT(Verify(Pub(OtherKey()), kMsg, SignManifest(kMsg, {&OtherKey(), &TestKey()})), IsOk());
}

TEST(VerifyTest, SignatureFileRules) {
  const std::string good = SignatureLine(kMsg);
  const std::string wrong = SignatureLine(kMsg, OtherKey());
  std::string comments;
  // Gives 100 comment and blank lines, far beyond the limit of eight, to show that they are not
  // counted.
  for (int i = 0; i < 50; ++i) comments += "# release 1.2.3\n\n";
  std::string eightBad, padded(kMaxSignatureFileBytes + 1, '\n');
  for (int i = 0; i < 8; ++i) eightBad += wrong + "\n";
  // Replaces as many bytes as it writes, so the text stays one byte over the limit while its first
  // line is a good signature.
  padded.replace(0, good.size(), good);
  struct Case {
    std::string name;
    std::string sig;
    std::string want;  // empty: verifies; "-": the bare sentinel
  };
  // The eighth-line case cuts the last wrong line and its line feed off eightBad, leaving seven,
  // then adds the good one with blanks that trimming removes. In the ninth-line case the count
  // reaches 9 and reading stops before the good line is decoded. Malformed and short lines count
  // too, so they end in the bare sentinel and not in "no signature".
  const Case cases[] = {
      {"byte order mark and CRLF", "\xEF\xBB\xBF# signed\r\n" + good + "\r\n", ""},
      {"good line after many comments", comments + good, ""},
      {"good line eighth", eightBad.substr(0, eightBad.size() - wrong.size() - 1) + "  " + good + "\t\n", ""},
      {"good line ninth", eightBad + good + "\n", "-"},
      {"comments only", comments + "   \n#x", "manifest signature does not verify: no signature"},
      {"empty", "", "manifest signature does not verify: no signature"},
      {"malformed line", "not base64!\n", "-"},
      {"short signature", base::Base64Encode(std::vector<uint8_t>(63, 1)) + "\n", "-"},
      {"signature of other bytes", SignatureLine(kMsg + " "), "-"},
      {"too big, though good comes first", padded, "manifest signature does not verify: signature file too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error err = Verify(Pub(), kMsg, c.sig);
    if (c.want.empty()) {
      EXPECT_THAT(err, IsOk());
    } else if (c.want == "-") {
      EXPECT_EQ(err, ErrBadSignature) << err.text();
    } else {
      EXPECT_THAT(err, FailsWith(ErrBadSignature, Eq(c.want)));
    }
  }
  // Exactly 16,384 bytes is still accepted, since Verify refuses only what is larger.
  EXPECT_THAT(Verify(Pub(), kMsg, std::string(kMaxSignatureFileBytes - good.size(), '\n') + good), IsOk());
}

TEST(VerifyTest, RefusesAKeyOfTheWrongLength) {
  std::vector<uint8_t> key31(TestKey().public_key.begin(), TestKey().public_key.end() - 1);
  EXPECT_THAT(Verify(key31, kMsg, SignManifest(kMsg)),
              FailsWith(ErrBadSignature, Eq("manifest signature does not verify: bad public key length 31")));
}

TEST(VerifyTest, RefusesAKeyOfSmallOrder) {
  // With the neutral element as the key, R = [r]B and S = r satisfy the group equation for
  // every message: this line would pass a check that took the key.
  std::vector<uint8_t> neutral(32, 0);
  // The encoding is little-endian, so this is y = 1, the neutral element.
  neutral[0] = 1;
  // The first 32 bytes are R and the last 32 are S.
  const std::string forged = base::Base64Encode(*base::HexDecode(
      "ef4f62f8479733ad879cfaced3c89a9c39dd4fc795ef2efa1c3eafe4d729a081"
      "3930000000000000000000000000000000000000000000000000000000000000"));
  // The text shows that decoding the key refused it, before a signature line was read.
  EXPECT_THAT(Verify(neutral, kMsg, forged + "\n"),
              FailsWith(ErrBadSignature, Eq("manifest signature does not verify: ed25519 public key is of small order")));
}

// ---- Public keys -----------------------------------------------------------------------

std::string Pem(std::string_view type, const std::vector<uint8_t>& der) {
  // The label is not checked against the contents, which lets a test put a public key under
  // "PRIVATE KEY".
  std::string b64 = base::Base64Encode(der), out = "-----BEGIN " + std::string(type) + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + std::string(type) + "-----\n";
}

// The lengths in the prefix fit a 32-byte key only: 0x21 is 33, the unused-bits byte plus 32, and
// 0x2a is 42, the 7-byte algorithm plus the 35-byte bit string. For another key size the caller
// must patch bytes 1 and 10.
std::vector<uint8_t> Spki(std::span<const uint8_t> key) {
  static constexpr uint8_t kPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  std::vector<uint8_t> der(sizeof kPrefix + key.size());
  std::copy(std::begin(kPrefix), std::end(kPrefix), der.begin());
  std::copy(key.begin(), key.end(), der.begin() + sizeof kPrefix);
  return der;
}

// A 1024-bit RSA public key made with openssl for this test.
constexpr std::string_view kRsaPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC6HBTM/cxpyn04hQnipqEcBji5\n"
    "X2pdbYxBZxFI3tieX3DD4gwvZvCilMtCMoFvPIckMWxBqKPVAijs6yqzie4AScsM\n"
    "bSnLSjShznJyaLuH+orzMZumFR0pfAIw98YdZFBnv4Tbvc9uFG4+iqfGFfppooBC\n"
    "0v+QDaVWsQ7rQ0S21QIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

TEST(ParsePublicKeyTest, EveryFormGivesTheSameKey) {
  const auto& key = TestKey().public_key;
  const std::string hex = base::HexEncode(key), b64 = base::Base64Encode(key);
  std::string upperHex = hex;
  for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Covers both hex cases, blanks inside a line, a byte order mark, Base64 split around a CRLF,
  // and PEM with text before the block. The Base64 form has 44 characters, so it never enters the
  // 64-character hex branch.
  const std::string forms[] = {
      hex,
      upperHex + "\n",
      "\xEF\xBB\xBF" + hex.substr(0, 30) + " \t" + hex.substr(30),
      b64 + "\n",
      "# release key\n" + b64.substr(0, 20) + "\r\n  " + b64.substr(20) + "\n",
      Pem("PUBLIC KEY", Spki(key)),
      "\n  # the key:\n" + Pem("PUBLIC KEY", Spki(key)) + "\n",
  };
  for (const std::string& text : forms) {
    SCOPED_TRACE(text);
    auto parsed = ParsePublicKey(text);
    // Must be an ASSERT, because the next check dereferences the result.
    ASSERT_THAT(parsed, IsOk());
    EXPECT_THAT(*parsed, ElementsAreArray(key));
  }
}

TEST(ParsePublicKeyTest, Failures) {
  const auto& key = TestKey().public_key;
  std::vector<uint8_t> withParams = Spki(key);
  // The NULL parameter adds two bytes, so both enclosing lengths grow by two, 42 to 44 and 5 to 7.
  // The DER stays well formed and the parser gets as far as the parameter check.
  withParams[1] = 0x2c;
  withParams[3] = 0x07;
  withParams.insert(withParams.begin() + 9, {0x05, 0x00});  // algorithm with a NULL parameter
  std::vector<uint8_t> shortKey = Spki(std::span<const uint8_t>(key).first(31));
  // One key byte fewer lowers both lengths by one, to 41 and 32, so the size is refused and not
  // the DER.
  shortKey[1] = 0x29;
  shortKey[10] = 0x20;
  std::vector<uint8_t> neutral(32, 0), nonCanonical(32, 0xff);
  neutral[0] = 1;
  // Little-endian ee ff ... ff 7f is 2^255 - 18, one above the field prime 2^255 - 19.
  nonCanonical[0] = 0xee;
  nonCanonical[31] = 0x7f;
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // The 64 "z" characters have the length of hex but fail to decode as such, so they are read as
  // Base64: 64 / 4 * 3 = 48 bytes. Trailing DER misses the exact 44-byte comparison, and the walk
  // then finds a byte left after the outer sequence.
  const Case cases[] = {
      {"64 characters, not hex", std::string(64, 'z'), "public key is 48 bytes, want 32"},
      {"not base64", "abc!", "public key is not base64/hex/PEM: illegal base64 data at input byte 3"},
      {"33 bytes", base::Base64Encode(std::vector<uint8_t>(33, 1)), "public key is 33 bytes, want 32"},
      {"empty", "", "public key is 0 bytes, want 32"},
      {"private key block", Pem("PRIVATE KEY", Spki(key)), "not a PEM \"PUBLIC KEY\""},
      {"no complete block", "-----BEGIN PUBLIC KEY-----\nAAAA\n", "not a PEM \"PUBLIC KEY\""},
      {"RSA key", std::string(kRsaPem), "public key is not ed25519"},
      {"garbage DER", Pem("PUBLIC KEY", {0x30, 0x03, 0x02, 0x01, 0x00}), "x509: malformed public key"},
      {"trailing DER", Pem("PUBLIC KEY", [&] { auto d = Spki(key); d.push_back(0); return d; }()),
       "x509: malformed public key"},
      {"Ed25519 with parameters", Pem("PUBLIC KEY", withParams), "x509: Ed25519 key encoded with illegal parameters"},
      {"Ed25519 of 31 bytes", Pem("PUBLIC KEY", shortKey), "x509: wrong Ed25519 public key size"},
      // Sound text, but not a key to check signatures with.
      {"all-zero key", std::string(64, '0'), "ed25519 public key is of small order"},
      {"neutral element in PEM", Pem("PUBLIC KEY", Spki(neutral)), "ed25519 public key is of small order"},
      {"y = p + 1 in Base64", base::Base64Encode(nonCanonical),
       "ed25519 public key is not canonical: y is not below 2^255-19"},
      {"off the curve", "02" + std::string(62, '0'), "ed25519 public key is not a point of the curve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ParsePublicKey(c.text), FailsWithText(Eq(c.want)));
  }
}

TEST(ParsePublicKeyTest, PicksTheFirstSoundBlock) {
  const auto& key = TestKey().public_key;
  // The first block has sound markers but a body that is not Base64, so DecodePem passes over it
  // and searches on from the line after its BEGIN.
  std::string text = "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n" + Pem("PUBLIC KEY", Spki(key));
  auto parsed = ParsePublicKey(text);
  ASSERT_THAT(parsed, IsOk());
  EXPECT_THAT(*parsed, ElementsAreArray(key));
  // A parsed key verifies what the signer made with it.
  EXPECT_THAT(Verify(*parsed, kMsg, SignManifest(kMsg)), IsOk());
}

}  // namespace
}  // namespace updates::manifest
