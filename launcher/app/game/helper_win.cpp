#include "launcher/app/game/helper.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/settings.h"
#include "launcher/app/core/validate.h"
#include "launcher/app/tovik/handoff.h"
#include "launcher/app/tovik/ticket.h"
#include "launcher/app/win32/process.h"

namespace app {

namespace filepath = base::filepath;

namespace {

std::optional<int64_t> wholeNumber(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A full path: a drive with a separator after it ("C:\"), or a share or device path
// ("\\host\share\...", "\\?\..."). "C:x" and "\x" depend on the current drive and folder.
bool absolutePath(std::string_view path) {
  const size_t volume = filepath::VolumeLen(path, filepath::Rules::kWindows);
  if (volume == 0) return false;
  if (filepath::IsSep(path[0], filepath::Rules::kWindows)) return true;
  return path.size() > volume && filepath::IsSep(path[volume], filepath::Rules::kWindows);
}

std::string clientExeName(const Config& cfg) {
  std::string exe = cfg.GameExe;
  for (char& c : exe)
    if (c == '/') c = '\\';
  return filepath::Base(exe, filepath::Rules::kWindows);
}

bool realParentIsLauncher(DWORD pid) {
  if (pid == 0 || pid != win32::ParentProcessId()) return false;
  const std::string parent = win32::ProcessImagePath(pid);
  const std::string self = launcherExe();
  return !parent.empty() && !self.empty() && base::EqualsIgnoreCase(filepath::Clean(parent), filepath::Clean(self));
}

std::string realHelperClientRoot(const Config& cfg) {
  // Only the configured folder: the helper takes no flags, so no override applies.
  // Read only: an elevated process writes nothing in the player's folders, not even the
  // ".bad" copy of a damaged file.
  std::string saved;
  if (base::Result<std::string> dir = AppDataDir(cfg.AppDir))
    saved = LoadSettingsReadOnly(filepath::Join(*dir, "launcher.json")).ClientRoot;
  return DetectClientRoot(filepath::Dir(launcherExe()), saved, cfg.GameExe);
}

}  // namespace

uint32_t helperStatus(const base::Error& err) {
  const std::optional<int64_t> code = base::FirstSysCode(err);
  if (!code) return kHelperFailed;
  return kHelperFailed + static_cast<uint32_t>(*code & 0xFFFF);
}

bool helperAllowed(const helperRequest& req, const Config& cfg, const helperChecks& checks) {
  const bool parentOK = checks.parentIsLauncher ? checks.parentIsLauncher(req.parent) : realParentIsLauncher(req.parent);
  if (!parentOK) {
    base::Log().Logf("game helper: refused, parent {} is not this launcher", req.parent);
    return false;
  }
  const std::string folder = checks.helperClientRoot ? checks.helperClientRoot(cfg) : realHelperClientRoot(cfg);
  // Whether the file is there is not asked here: the caller tells a missing client apart.
  const bool clientOK =
      !folder.empty() && base::EqualsIgnoreCase(filepath::Clean(req.exe), filepath::Clean(GameExePath(folder, cfg.GameExe)));
  if (!clientOK) {
    base::Log().Logf("game helper: refused {} (client folder {})", base::Quote(req.exe), base::Quote(folder));
    return false;
  }
  // The launcher always passes the configured server and language; another server would
  // get the player's ticket. No language ("-") only leaves the client at its own default,
  // so it passes whatever language is configured.
  const bool localeOK = req.locale.empty() || req.locale == cfg.GameLocale;
  if (req.host != cfg.LoginHost || req.port != cfg.LoginPort || !localeOK) {
    base::Log().Logf("game helper: refused server {}:{} with language {} (not the configured one)", req.host, req.port,
                     base::Quote(req.locale));
    return false;
  }
  return true;
}

uint32_t RunGameHelper(std::span<const std::string> args, const Config& cfg, const helperChecks& checks) {
  if (args.size() != 5) return kHelperMalformed;
  helperRequest req{.exe = args[0], .host = args[1], .locale = args[3] == "-" ? std::string() : args[3]};
  const std::optional<int64_t> port = wholeNumber(args[2]);
  if (!port || *port < INT32_MIN || *port > INT32_MAX) return kHelperMalformed;
  req.port = static_cast<int>(*port);
  if (!base::EqualsIgnoreCase(filepath::Base(req.exe, filepath::Rules::kWindows), clientExeName(cfg)) ||
      !absolutePath(req.exe))
    return kHelperMalformed;
  const std::optional<int64_t> parent = wholeNumber(args[4]);
  req.parent = parent && *parent > 0 && *parent <= UINT32_MAX ? static_cast<DWORD>(*parent) : 0;

  // Who asks is judged before anything the request names is looked at: a stranger learns
  // nothing from an elevated process about which files exist.
  if (!helperAllowed(req, cfg, checks)) return kHelperRefused;
  // As the normal start sees the client: a link counts as what it points to.
  if (!IsRegularFile(req.exe)) return kHelperNotFound;
  // The client's command line would refuse these later, after the ticket was opened.
  if (!tovik::CommandLine(req.exe, req.host, req.port, 0, 0, req.locale)) return kHelperMalformed;

  base::Result<tovik::Handles> ticket = tovik::OpenByName();
  if (!ticket) return helperStatus(ticket.error());
  base::Result<tovik::Process> client = ticket->Launch(req.exe, req.host, req.port, req.locale);
  // The client inherited its own handles to the ticket; ours go with this process.
  ticket->Close();
  if (!client) {
    if (base::Is(client.error(), tovik::ErrElevationRequired)) return kHelperElevation;
    return helperStatus(client.error());
  }
  const DWORD pid = client->Pid;
  client->Close();
  return pid;
}

}  // namespace app
