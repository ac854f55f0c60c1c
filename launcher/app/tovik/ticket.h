// The login ticket the game client signs the player in with, and the client's command line.
//
// The launcher never signs in itself: it hands the client a short text with the login and a
// digest of the password, encoded into a block of bytes that it publishes in named shared
// memory (handoff.h), and names the handles of that memory and of an event on the client's
// command line.
//
//   base::Bytes key(8);
//   base::RandomBytes(key);
//   base::Bytes block = tovik::Encode(key, "hero", "secret");   // 12 + N bytes
//   base::Result<std::string> line = tovik::CommandLine(exe, host, port, mapping, event, "en");
//
// The block: the 8-byte key, N (the text's length, unsigned 32-bit little-endian), then the
// text encrypted with RC4 under the key. The key travels beside the ciphertext: RC4 only
// keeps the text from lying in memory as plain text; what protects the ticket is the access
// list of the shared memory.
//
// Pure functions, safe from any thread; only the key is random, and the caller brings it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/error.h"

namespace tovik {

// The first line of every ticket: 12 Base64 characters (8 bytes) that the game client
// expects, fixed when the launcher is built (LAUNCHER_TICKET_HEADER).
std::string_view TicketHeader();

// SHA-256 of the password's UTF-8 bytes as 64 lower-case hex digits.
std::string PasswordHash(std::string_view password);

// text with & < > " ' as XML entities; a byte that is not UTF-8 becomes U+FFFD.
std::string EscapeXML(std::string_view text);

// The ticket text: the header line, a line feed, then the XML document with the escaped
// login and the password's digest, with nothing between its pieces and no final line end.
// The password itself never enters it.
std::string TicketText(std::string_view login, std::string_view password);

// data XOR the RC4 keystream of key (at least one byte; no keystream bytes dropped). The
// same call decrypts.
base::Bytes RC4(std::span<const uint8_t> key, std::span<const uint8_t> data);

// The key length Encode takes.
inline constexpr size_t kKeySize = 8;
// The ticket block of login and password under key (exactly kKeySize bytes). The plain
// text is wiped before the function returns; the caller wipes the block when done with it.
base::Bytes Encode(std::span<const uint8_t> key, std::string_view login, std::string_view password);

// 1 to 253 bytes, each an ASCII letter, a digit, '-', '.' or ':'.
bool ValidHost(std::string_view host);
// At most 16 bytes, each an ASCII letter, a digit or '_'; the empty locale is valid.
bool ValidLocale(std::string_view locale);

// The client's command line:
//   "<exe>" -t +auth_ip <host> -auth_port <port> -handle <mapping>:<event>[ -lang <locale>]
// the handles as 8 or more upper-case hex digits. The handle values are the caller's: the
// client inherits the handles under the same values. Checked in this order, the first
// failure returned as a plain error: host and locale ("invalid server address or
// language"), port 1 to 65535 ("invalid server port"), exe not empty and free of '"' and
// NUL ("invalid game path").
base::Result<std::string> CommandLine(std::string_view exe, std::string_view host, int port, uintptr_t mapping,
                                      uintptr_t event, std::string_view locale);

}  // namespace tovik
