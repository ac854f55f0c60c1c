// Fuzz target: ParseLauncherInfo of arbitrary bytes. Anything may be refused; nothing may
// crash, leak or read out of bounds, and a feed that parses keeps every limit and cleaning
// rule it promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/app/core/feed.h"
#include "launcher/app/core/urls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace app;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<LauncherInfo> info = ParseLauncherInfo(text);
  if (!info) return 0;
  if (info->News.size() > kMaxNewsItems || info->Events.size() > kMaxFeedEvents) __builtin_trap();
  if (info->Server.Players && (*info->Server.Players < 0 || *info->Server.Players > kMaxPlayers)) __builtin_trap();
  if (cleanText(info->Server.Name, kMaxServerName + 1) != info->Server.Name) __builtin_trap();
  if (cleanText(info->Server.Rates, kMaxFeedLabel + 1) != info->Server.Rates) __builtin_trap();
  for (const APIEvent& e : info->Events)
    if (cleanText(e.Kind, kMaxFeedLabel + 1) != e.Kind) __builtin_trap();
  for (const NewsItem& item : info->News) {
    if (item.Title.empty()) __builtin_trap();
    // Cleaning is idempotent: a cleaned title cleans to itself (the cut mark included).
    if (cleanText(item.Title, kMaxNewsTitle + 1) != item.Title) __builtin_trap();
    if (cleanText(item.Date, kMaxFeedLabel + 1) != item.Date) __builtin_trap();
    if (!item.URL.empty() && !SafeURL(item.URL)) __builtin_trap();
    if (!item.Image.empty() && !SafeURL(item.Image)) __builtin_trap();
  }
  // The version check on the feed's own texts must stay a strict order.
  if (NewerVersion(info->Launcher.Min, info->Launcher.Version) &&
      NewerVersion(info->Launcher.Version, info->Launcher.Min))
    __builtin_trap();
  (void)ExecutableLink(info->Launcher.URL);
  return 0;
}
