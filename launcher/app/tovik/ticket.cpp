/*
 * Turns a login and a password into the encrypted ticket block and builds the client's command
 * line. Encode drives the first half: TicketText escapes the login and hashes the password, RC4
 * encrypts the text, and key, length and ciphertext are joined. CommandLine checks its text
 * arguments before formatting them, so that a blank or a quote in one cannot start another
 * argument. The functions share no mutable state.
 */
#include "launcher/app/tovik/ticket.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/crypto.h"
#include "base/text.h"

#ifndef LAUNCHER_TICKET_HEADER
#error "LAUNCHER_TICKET_HEADER must be set by the build"
#endif

namespace tovik {

namespace {

// Compares ranges instead of calling isalnum, which depends on the C locale and must not be given
// a negative char. Bytes from 0x80 up give false.
bool asciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string_view TicketHeader() { return LAUNCHER_TICKET_HEADER; }

std::string PasswordHash(std::string_view password) { return base::Sha256Hex(password); }

std::string EscapeXML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // DecodeUtf8 moves i forward, and a negative result ends the loop. A NUL in the text is code
  // point 0 and does not end it.
  for (int32_t cp = base::DecodeUtf8(text, i); cp >= 0; cp = base::DecodeUtf8(text, i)) {
    switch (cp) {
      case '&':
        // One pass over the input means emitted entities are not escaped again: "<" becomes
        // "&lt;", not "&amp;lt;".
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        base::AppendUtf8(out, cp);
    }
  }
  return out;
}

std::string TicketText(std::string_view login, std::string_view password) {
  std::string t;
  t += TicketHeader();
  t += '\n';
  t += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  t += R"(<authTicket version="1.2">)";
  t += "<storeToken>1</storeToken>";
  t += "<username>" + EscapeXML(login) + "</username>";
  // The digest is hex digits, so it needs no escaping.
  t += "<password>" + PasswordHash(password) + "</password>";
  t += "</authTicket>";
  return t;
}

base::Bytes RC4(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    // The key repeats over the 256 rounds: with 8 bytes, round 8 uses key[0] again. An empty key
    // would divide by zero, hence the required minimum of one byte.
    j = static_cast<uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  base::Bytes out(data.begin(), data.end());
  uint8_t a = 0;
  j = 0;
  for (uint8_t& b : out) {
    a = static_cast<uint8_t>(a + 1);
    j = static_cast<uint8_t>(j + s[a]);
    std::swap(s[a], s[j]);
    // The sum is an int and may pass 255; the cast wraps it into the table, 200 + 100 giving index
    // 44.
    b ^= s[static_cast<uint8_t>(s[a] + s[j])];
  }
  // The permutation is enough to continue the keystream, so it does not stay on the stack.
  base::SecureWipe(s.data(), s.size());
  return out;
}

base::Bytes Encode(std::span<const uint8_t> key, std::string_view login, std::string_view password) {
  std::string text = TicketText(login, password);
  base::Bytes cipher = RC4(key, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  base::SecureWipe(text);
  const auto n = static_cast<uint32_t>(cipher.size());
  base::Bytes block;
  block.reserve(kKeySize + sizeof n + cipher.size());
  block.insert(block.end(), key.begin(), key.end());
  // Shifts write the low byte first whatever the CPU's byte order: 300 becomes 2C 01 00 00.
  for (size_t i = 0; i < sizeof n; ++i) block.push_back(static_cast<uint8_t>(n >> (8 * i)));
  block.insert(block.end(), cipher.begin(), cipher.end());
  base::SecureWipe(cipher.data(), cipher.size());
  return block;
}

bool ValidHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!asciiAlnum(c) && c != '-' && c != '.' && c != ':') return false;
  return true;
}

bool ValidLocale(std::string_view locale) {
  if (locale.size() > 16) return false;
  for (char c : locale)
    if (!asciiAlnum(c) && c != '_') return false;
  return true;
}

base::Result<std::string> CommandLine(std::string_view exe, std::string_view host, int port, uintptr_t mapping,
                                      uintptr_t event, std::string_view locale) {
  if (!ValidHost(host) || !ValidLocale(locale)) return base::NewError("invalid server address or language");
  if (port < 1 || port > 65535) return base::NewError("invalid server port");
  // The explicit length 2 keeps the NUL in the search set; built from the bare literal, the view
  // would end at the quote.
  if (exe.empty() || exe.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos)
    return base::NewError("invalid game path");
  // The quotes let the path contain blanks. 08 is a minimum width: 0x4 prints as 00000004, and a
  // value of more than 8 digits prints in full.
  std::string line = fmt::format("\"{}\" -t +auth_ip {} -auth_port {} -handle {:08X}:{:08X}", exe, host, port,
                                 mapping, event);
  if (!locale.empty()) line += fmt::format(" -lang {}", locale);
  return line;
}

}  // namespace tovik
