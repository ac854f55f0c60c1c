#include "launcher/app/core/crash_report.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <utility>

#include "base/background.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/feed.h"
#include "updates/fsutil/fsutil.h"

namespace app {

namespace json = base::json;
namespace fsutil = updates::fsutil;

namespace {

const json::Record<CrashReport>& reportRecord() {
  static const auto record = [] {
    auto log = json::Record<CrashLog>().Optional("name", &CrashLog::Name).Optional("text", &CrashLog::Text);
    return json::Record<CrashReport>()
        .Optional("v", &CrashReport::V)
        .Optional("kind", &CrashReport::Kind)
        .Optional("launcher", &CrashReport::Launcher, json::Omit::kEmpty)
        .Optional("exit_code", &CrashReport::ExitCode, json::Omit::kEmpty)
        .Optional("uptime_sec", &CrashReport::UptimeSec)
        .Optional("display", &CrashReport::Display, json::Omit::kEmpty)
        .Optional("os", &CrashReport::OS, json::Omit::kEmpty)
        .Optional("arch", &CrashReport::Arch, json::Omit::kEmpty)
        .Optional("login", &CrashReport::Login, json::Omit::kEmpty)
        .Optional("machine", &CrashReport::Machine)
        .Optional("time", &CrashReport::Time)
        .Optional("logs", &CrashReport::Logs, json::ListOf(log.codec()), json::Omit::kEmpty);
  }();
  return record;
}

std::string defaultSystemName() { return "windows"; }

// A new installation id: 32 random bytes as lower-case hex.
std::string newMachineID() {
  std::array<uint8_t, 32> raw{};
  base::RandomBytes(raw);
  return base::HexEncode(raw);
}

// Secrets shorter than this stay in the text: they would mask ordinary words.
constexpr size_t kMinMasked = 4;

// Byte ranges [first, second) of raw to show as "***", keyed by their start.
using Masks = std::map<size_t, size_t>;

bool overlaps(const Masks& masks, size_t begin, size_t end) {
  auto next = masks.lower_bound(begin);
  if (next != masks.end() && next->first < end) return true;
  return next != masks.begin() && std::prev(next)->second > begin;
}

// The occurrences of every maskable secret in raw, in the list's order: a later secret is
// not looked for inside an earlier one's occurrence, as replacing one after the other would
// not find it there. Secrets are valid UTF-8, so a match in the raw bytes is a match in
// the repaired text too: repair never joins a secret's first byte to a broken sequence.
Masks findMasks(std::string_view raw, const std::vector<std::string>& secrets) {
  Masks masks;
  for (const std::string& secret : secrets) {
    if (secret.size() < kMinMasked) continue;
    for (size_t at = raw.find(secret); at != std::string_view::npos; at = raw.find(secret, at)) {
      if (overlaps(masks, at, at + secret.size())) {
        ++at;
        continue;
      }
      masks.emplace(at, at + secret.size());
      at += secret.size();
    }
  }
  return masks;
}

// Whether text shows in raw[keep:] outside every mask (an occurrence that starts before
// keep but reaches into it counts).
bool showsInClear(std::string_view raw, size_t keep, std::string_view text, const Masks& masks) {
  const size_t from = keep >= text.size() ? keep - text.size() + 1 : 0;
  for (size_t at = raw.find(text, from); at != std::string_view::npos; at = raw.find(text, at + 1)) {
    auto mask = masks.upper_bound(at);
    const bool inside = mask != masks.begin() && std::prev(mask)->second >= at + text.size();
    if (!inside) return true;
  }
  return false;
}

// The text of raw[keep:] as the report shows it: ill-formed runs as "?", masks as "***"
// (a mask that starts before keep and reaches into the kept part too).
std::string maskedText(std::string_view raw, size_t keep, const Masks& masks) {
  std::string out;
  out.reserve(raw.size() - keep);
  size_t at = keep;
  for (const auto& [begin, end] : masks) {
    if (end <= keep) continue;
    if (begin > at) out += base::ToValidUtf8(raw.substr(at, begin - at), "?");
    out += "***";
    at = end;
  }
  out += base::ToValidUtf8(raw.substr(at), "?");
  return out;
}

struct candidate {
  std::string path;
  base::WallTime modified;
};

}  // namespace

std::string (*systemName)() = defaultSystemName;

base::Result<std::string> CrashReportJSON(const CrashReport& report) {
  return json::Encode(report, reportRecord(), json::Style::kCompact);
}

std::string machineID(const std::string& folder) {
  std::string id;
  const std::string path = folder.empty() ? std::string() : base::filepath::Join(folder, "machine.id");
  if (!path.empty()) {
    if (auto read = fsutil::ReadAll(path); read && read->size() >= 16) id = std::move(*read);
  }
  if (id.empty()) {
    id = newMachineID();
    if (!path.empty()) {
      // A failure only means a new id next time.
      base::IgnoreError(fsutil::MkdirAll(folder, 0755));
      base::IgnoreError(fsutil::WriteAtomic(path, id, 0600));
    }
  }
  return base::Sha256Hex(id);
}

LogSecrets CrashSecrets(std::string_view login, std::string_view password) {
  LogSecrets s;
  if (!password.empty()) {
    const base::Sha256Digest digest = base::Sha256(password);
    std::string hex = base::HexEncode(digest);
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    s.Texts = {std::string(password), std::move(hex), std::move(upper), base::Base64Encode(digest)};
    if (password.size() < kMinMasked) s.Unmaskable = password;
  }
  if (!login.empty()) s.Texts.emplace_back(login);
  return s;
}

base::Result<std::string> readTail(const std::string& path, size_t limit) {
  std::ifstream in(base::FsPath(path), std::ios::binary | std::ios::ate);
  if (!in) return base::NewError("open " + path + ": cannot read the file");
  const std::streamoff size = in.tellg();
  const std::streamoff start = size > static_cast<std::streamoff>(limit) ? size - static_cast<std::streamoff>(limit) : 0;
  in.seekg(start);
  std::string out(static_cast<size_t>(size - start), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (in.bad()) return base::NewError("read " + path + ": cannot read the file");
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::vector<CrashLog> CollectGameLogs(const std::string& folder, base::WallTime since, const LogSecrets& secrets) {
  auto entries = fsutil::ListDir(folder);
  if (!entries) return {};
  std::vector<candidate> found;
  for (std::string& path : *entries) {
    const std::string name = base::filepath::Base(path);
    if (!base::EndsWithIgnoreCase(name, ".log") && !base::EndsWithIgnoreCase(name, ".crash")) continue;
    // Regular files only: a link named "x.log" may lead anywhere outside the folder, and
    // its target would go to the website with the report.
    auto info = fsutil::Lstat(path);
    if (!info || info->type != fsutil::FileType::kRegular) continue;
    if (info->modified < since - kCrashLogSlack) continue;
    found.push_back({std::move(path), info->modified});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const candidate& a, const candidate& b) { return a.modified > b.modified; });

  // A secret that the tail's start cuts would leave its end in clear: read enough before the
  // tail to find it whole, mask, then keep only the tail's part.
  size_t longest = secrets.Unmaskable.size();
  for (const std::string& s : secrets.Texts)
    if (s.size() >= kMinMasked) longest = std::max(longest, s.size());
  const size_t extra = longest > 0 ? longest - 1 : 0;

  std::vector<CrashLog> logs;
  for (const candidate& c : found) {
    if (logs.size() == kCrashLogMax) break;
    auto raw = readTail(c.path, kCrashLogTail + extra);
    if (!raw) continue;
    const size_t keep = raw->size() > kCrashLogTail ? raw->size() - kCrashLogTail : 0;
    const Masks masks = findMasks(*raw, secrets.Texts);
    if (!secrets.Unmaskable.empty() && showsInClear(*raw, keep, secrets.Unmaskable, masks)) continue;
    logs.push_back({base::filepath::Base(c.path), maskedText(*raw, keep, masks)});
  }
  return logs;
}

HTTPCrashSender::HTTPCrashSender(std::string url, std::shared_ptr<const base::http::Client> client,
                                 base::Duration timeout)
    : URL(std::move(url)), Client(std::move(client)), timeout_(timeout) {}

std::shared_ptr<HTTPCrashSender> NewCrashSender(std::string url) {
  return std::make_shared<HTTPCrashSender>(std::move(url), NewHTTPClient(kCrashSendTimeout));
}

void HTTPCrashSender::Send(const CrashReport& report) {
  {
    std::lock_guard lock(inFlight_->mu);
    ++inFlight_->count;
  }
  base::StartBackground("crash upload", [report, url = URL, client = Client, timeout = timeout_, inFlight = inFlight_] {
    // Counted down however the upload ends, a failure that throws included: WaitIdle must
    // not wait out its limit for an upload that is over.
    struct countDown {
      const std::shared_ptr<InFlight>& state;
      ~countDown() {
        std::lock_guard lock(state->mu);
        if (--state->count == 0) state->idle.notify_all();
      }
    } done{inFlight};
    auto body = CrashReportJSON(report);
    if (!body || !client) return;
    base::http::Request req{.method = base::http::Method::kPost,
                            .url = url,
                            .headers = {{"Content-Type", "application/json"}},
                            .body = *body,
                            .timeout = timeout};
    auto resp = client->Do(base::Context::Background(), req);
    if (!resp) {
      base::Log().Logf("crash report: {}", resp.error().text());
      return;
    }
    auto answer = (*resp)->ReadAll(512);
    const std::string text = answer ? std::string(base::TrimSpace(*answer)) : std::string();
    base::Log().Logf("crash report ({}, {} bytes): HTTP {} {}", report.Kind, body->size(), (*resp)->status(), text);
  });
}

bool HTTPCrashSender::WaitIdle(base::Duration limit) {
  std::unique_lock lock(inFlight_->mu);
  return inFlight_->idle.wait_for(lock, limit, [&] { return inFlight_->count == 0; });
}

}  // namespace app
