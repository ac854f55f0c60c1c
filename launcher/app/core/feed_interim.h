// Interim: the few pieces of the launcher feed that the self-update side reads (the
// feed's launcher release, the version comparison, the download checks). The feed module
// brings the full feed, and the link operations as controller members; when it lands this
// file goes, and LauncherDownloadURL calls its trustedDownload and FilesURL instead.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "launcher/app/core/config.h"

namespace app {

struct LauncherInfo {
  // The feed's "launcher" object.
  struct release {
    std::string Min;      // oldest launcher version still supported
    std::string URL;      // download address of the launcher
    std::string Version;  // read and kept, unused
    std::string SHA256;   // read and kept, unused
  } Launcher;
  std::map<std::string, std::string> Links;  // the feed's "links", by key
};

// True when candidate is a newer version than current: both read as dot-separated whole
// numbers (one leading "v" dropped, cut at the first "-", "+" or blank, a part that is no
// number counting 0, missing parts 0); a blank candidate is never newer.
bool NewerVersion(std::string_view candidate, std::string_view current);

// A link we may open although it names a program: a SafeURL, secure enough unless the
// configuration allows insecure links, on the host (any letter case, port ignored) of the
// configured website or update server.
bool trustedDownload(const Config& cfg, std::string_view url);

// The website's downloads page: the feed's "files" link when SafeURL accepts it, else the
// configured website followed by "files".
std::string FilesURL(const Config& cfg, const LauncherInfo* info);

}  // namespace app
