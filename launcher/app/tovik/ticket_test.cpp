/*
 * Pins down the ticket's text, hash, cipher, block layout and command line against fixed expected
 * bytes. Digests and keystreams are compared with known values, because a round trip alone would
 * also pass with a wrong but symmetric cipher. The block test then takes the output of Encode
 * apart by its offsets and decrypts it with RC4, which ties the pieces together.
 */
#include "launcher/app/tovik/ticket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"
#include "testing/matchers.h"

namespace tovik {
namespace {

using testing_support::FailsWithText;
using testing_support::HoldsValue;

base::Bytes Hex(std::string_view hex) { return base::HexDecode(hex).value(); }
// Copies byte for byte; a char above 0x7F keeps its bit pattern as uint8_t.
base::Bytes BytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// 8 bytes fill two Base64 groups of three and leave two bytes, which take a third group with one
// '=': 12 characters.
TEST(TicketTest, HeaderIsTwelveBase64CharactersOfEightBytes) {
  ASSERT_EQ(TicketHeader().size(), 12u);
  EXPECT_THAT(base::Base64Decode(TicketHeader()), HoldsValue(testing::SizeIs(8)));
}

// The whole text of one login, byte for byte: every entity, a byte that is not UTF-8, and
// the digest in place of the password.
TEST(TicketTest, TextOfAFixedLogin) {
  // The header comes from TicketHeader because it is set by the build; the rest of the text is
  // spelled out.
  const std::string want = std::string(TicketHeader()) +
                           "\n"
                           R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                           R"(<authTicket version="1.2"><storeToken>1</storeToken>)"
                           "<username>a&amp;b&lt;c&gt;d&quot;e&apos;f\xEF\xBF\xBDg\xC3\xA9</username>"
                           "<password>2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411</password>"
                           "</authTicket>";
  // \xFF cannot occur in UTF-8 and turns into EF BF BD, while the valid pair C3 A9 passes through
  // unchanged.
  EXPECT_EQ(TicketText("a&b<c>d\"e'f\xFFg\xC3\xA9", "secret"), want);
  EXPECT_EQ(TicketText("hero", "secret").find("secret"), std::string::npos);
}

// The rows "secret" and "secreT" differ in the case of one letter, so folding the case before
// hashing would fail. An empty password is hashed like any other.
TEST(TicketTest, PasswordHashIsSixtyFourLowerCaseDigits) {
  struct Row {
    std::string_view password, want;
  } rows[] = {
      // sha256sum of the bytes
      {"secret", "2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411"},
      {"secreT", "7378d40bb94ec600efd9b36d7e5efafec793a2c4fafcf23a4dbe1b96a22ee272"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.password);
    EXPECT_EQ(PasswordHash(r.password), r.want);
  }
}

// Keystream vectors of RFC 6229 (RC4 over zero bytes), at the start, at 16, 240 and 4096.
TEST(TicketTest, RC4MatchesThePublishedVectors) {
  // The two key lengths cover both ways the key repeats over the 256 setup rounds: 16 bytes fit
  // evenly, while 5 bytes leave a remainder of one. Offset 240 ends at byte 255, where the
  // cipher's first index wraps to 0.
  struct Row {
    std::string_view key;
    size_t offset;
    std::string_view stream;
  } rows[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.key << " @" << r.offset);
    // Zero XOR the keystream is the keystream itself. The run starts at byte 0 and must reach the
    // offset, so offset 4096 needs 4112 bytes.
    const base::Bytes zeros(r.offset + 16, 0);
    const base::Bytes out = RC4(Hex(r.key), zeros);
    ASSERT_EQ(out.size(), zeros.size());
    EXPECT_EQ(base::HexEncode({out.data() + r.offset, 16}), r.stream);
  }
  const base::Bytes data = BytesOf("plain text");
  // Each call builds its own state from the key, so the second starts at the same keystream byte
  // as the first and undoes it.
  EXPECT_EQ(RC4(Hex("0102030405"), RC4(Hex("0102030405"), data)), data);
}

TEST(TicketTest, BlockLayoutDecodesToTheText) {
  // Encode takes the key from its caller, so a fixed one makes the block the same on every run.
  const base::Bytes key = Hex("1122334455667788");
  const std::string text = TicketText("hero", "secret");
  const base::Bytes block = Encode(key, "hero", "secret");
  // Asserted rather than expected, since the lines below index into the block. 12 is the 8-byte
  // key plus the 4-byte length.
  ASSERT_EQ(block.size(), 12 + text.size());
  EXPECT_EQ(base::Bytes(block.begin(), block.begin() + 8), key);
  // Bytes 8 to 11 hold the length, lowest byte first. The last is widened before the shift to keep
  // it out of an int's sign bit.
  const uint32_t n = block[8] | block[9] << 8 | block[10] << 16 | uint32_t{block[11]} << 24;
  EXPECT_EQ(n, text.size());
  // Reads the key back from the block, as a receiver would, instead of using the local copy.
  const base::Bytes plain = RC4({block.data(), 8}, {block.data() + 12, block.size() - 12});
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
  EXPECT_NE(base::Bytes(block.begin() + 12, block.end()), BytesOf(text)) << "the text is not stored in the clear";
}

// The boundaries of every check, in the order they are made.
TEST(TicketTest, CommandLine) {
  // The longest host ValidHost accepts; one row adds a single byte to it and must fail.
  const std::string host253(253, 'h');
  struct Row {
    const char* name;
    // std::string rather than a C string, so that the NUL row can hold all 7 bytes of its path,
    // including the zero in the middle.
    std::string exe, host;
    int port;
    std::string locale;
    std::string want;  // the line, or the error's text
    bool ok;
  } rows[] = {
      {"plain", "C:\\g\\q.exe", "127.0.0.1", 1237, "",
       "\"C:\\g\\q.exe\" -t +auth_ip 127.0.0.1 -auth_port 1237 -handle 00000004:000001A8", true},
      {"locale", "q.exe", "::1", 1, "en_GB",
       "\"q.exe\" -t +auth_ip ::1 -auth_port 1 -handle 00000004:000001A8 -lang en_GB", true},
      {"16-character locale", "q.exe", "h", 65535, std::string(16, 'l'),
       "\"q.exe\" -t +auth_ip h -auth_port 65535 -handle 00000004:000001A8 -lang llllllllllllllll", true},
      {"253-byte host", "q.exe", host253, 2, "",
       "\"q.exe\" -t +auth_ip " + host253 + " -auth_port 2 -handle 00000004:000001A8", true},
      {"254-byte host", "q.exe", host253 + "h", 2, "", "invalid server address or language", false},
      {"empty host", "q.exe", "", 2, "", "invalid server address or language", false},
      {"blank in host", "q.exe", "a b", 2, "", "invalid server address or language", false},
      {"non-ASCII host", "q.exe", "h\xC3\xA9", 2, "", "invalid server address or language", false},
      {"17-character locale", "q.exe", "h", 2, std::string(17, 'l'), "invalid server address or language", false},
      {"'-' in locale", "q.exe", "h", 2, "en-GB", "invalid server address or language", false},
      {"locale before port", "q.exe", "h", 0, "en-GB", "invalid server address or language", false},
      {"port 0", "q.exe", "h", 0, "", "invalid server port", false},
      {"port 65536", "", "h", 65536, "", "invalid server port", false},
      {"empty exe", "", "h", 2, "", "invalid game path", false},
      {"quote in exe", "a\"b.exe", "h", 2, "", "invalid game path", false},
      {"NUL in exe", std::string("a\0b.exe", 7), "h", 2, "", "invalid game path", false},
  };
  // Two rows carry two mistakes each to fix the order of the checks: a bad locale with port 0
  // reports the locale, and port 65536 with an empty exe reports the port.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The same two small handles serve every row; 0x4 and 0x1A8 show the padding to 8 digits and
    // the upper-case hex.
    base::Result<std::string> line = CommandLine(r.exe, r.host, r.port, 0x4, 0x1A8, r.locale);
    if (r.ok) {
      EXPECT_THAT(line, HoldsValue(r.want));
    } else {
      EXPECT_THAT(line, FailsWithText(r.want));
    }
  }
}

}  // namespace
}  // namespace tovik
