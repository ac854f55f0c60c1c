// The game start of the host services (host.h): LaunchGame, the elevated route and the run.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "base/win_error.h"
#include "launcher/app/core/display.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/game/helper.h"
#include "launcher/app/game/host.h"
#include "launcher/app/tovik/ticket.h"
#include "launcher/app/win32/process.h"

namespace app {

namespace filepath = base::filepath;

namespace {

// "The requested operation requires elevation".
constexpr int64_t kElevationRequired = 740;

}  // namespace

// Safe to repeat: dropping the ticket after closing it turns later calls into no-ops, so a new
// start and the run's own watch can both call this.
void gameRun::close() {
  if (!ticket) return;
  ticket->Close();
  ticket.reset();
}

// The first lookup comes before any wait, so a game that has already ended returns at once. The id
// must appear under exeName: once Windows gives the id to a program of another name, the game
// counts as gone. A cancelled ctx ends the loop with its error instead of the empty one.
base::Error watchGamePid(DWORD pid, std::string_view exeName, const base::Context& ctx, base::Duration interval) {
  while (true) {
    const std::vector<DWORD> ids = win32::FindProcesses(exeName);
    if (std::find(ids.begin(), ids.end(), pid) == ids.end()) return {};
    BASE_TRY(ctx.Wait(interval));
  }
}

// Compares identity, so an older run that ends late cannot clear the newer one that has replaced
// it.
void hostServices::endGame(const gameRun* run) {
  if (game_.get() == run) game_.reset();
}

base::Result<DWORD> hostServices::launchElevated(const GameSpec& spec) {
  const std::string self = opt_.LauncherExe.empty() ? launcherExe() : opt_.LauncherExe;
  if (self.empty()) return base::NewError("launcher path unknown");
  // The values go in as given: the elevated copy checks the request's form, the server and
  // the client's command line itself, and answers a bad one with its failure status.
  const std::string parameters =
      fmt::format("-game-helper \"{}\" {} {} {} {}", spec.Exe, spec.Host, spec.Port,
                  spec.Locale.empty() ? std::string_view("-") : std::string_view(spec.Locale), ::GetCurrentProcessId());
  const std::string folder = filepath::Dir(self);
  base::Result<HANDLE> helper = RunElevatedForTesting
                                    ? RunElevatedForTesting(window_.Handle(), self, parameters, folder)
                                    : win32::RunElevated(window_.Handle(), self, parameters, folder);
  if (!helper) {
    if (base::Is(helper.error(), win32::ErrUACDeclined)) return base::Text(errAdminNotGranted, helper.error());
    return helper.error();
  }
  // A shell that handled the start without a process gives nothing to wait on, which reads
  // as a helper that never answers.
  const win32::WaitResult answer = win32::WaitProcess(*helper, HelperWaitMsForTesting);
  // Closed before the answer is examined, so the timeout path leaks no handle. Closing does not
  // stop a helper that is still running.
  win32::CloseHandle(*helper);
  if (!answer.done) return base::NewError("the elevated helper did not answer within 30 s");
  const uint32_t status = answer.exitCode;
  if (status < kHelperFailed) return static_cast<DWORD>(status);
  // The low 16 bits hold the system error: 0xA00002E4 gives 0x2E4 = 740, 0xA0000005 gives 5, and
  // 0xA0000000 gives 0, a failure without a system error. A status such as 0x1234 has already
  // returned as pid 4660.
  const int64_t code = status & 0xFFFF;
  if (code == kElevationRequired) return base::Text(errNeedsAdmin, base::WinError(code));
  if (code != 0) return base::Prefix("elevated start", base::WinError(code));
  return base::NewError("the elevated helper could not start the game");
}

// Publishes a ticket, starts the game by one of two routes and records the run. Self-test mode is
// refused before anything is touched, so the previous run keeps its ticket then; any later failure
// has already taken it away.
base::Error hostServices::LaunchGame(const GameSpec& spec) {
  if (window_.SelfTest()) return base::NewError("self-test mode: game start disabled");
  // The previous run's ticket holds the names the new one needs.
  if (game_) game_->close();
  ensureGameDPIAware(spec.Exe);

  base::Result<tovik::Handles> created = tovik::Create(spec.Login, spec.Password);
  if (!created) {
    if (base::Is(created.error(), tovik::ErrTicketBusy)) return base::Text(errLoginSessionOpen, created.error());
    return created.error();
  }
  tovik::Handles ticket = *created;
  const bool elevated = IsElevatedForTesting ? IsElevatedForTesting() : win32::IsElevated();

  std::optional<tovik::Process> proc;
  DWORD pid = 0;
  std::string way = "inherited handles";
  base::Error failed;
  // Sets pid or failed but leaves proc empty, since the helper hands back only a number; the
  // process is opened from that pid further down.
  auto throughHelper = [&] {
    way = "elevated helper";
    base::Result<DWORD> helped = launchElevated(spec);
    if (helped) {
      pid = *helped;
    } else {
      failed = helped.error();
    }
  };
  // A direct start gives the game the launcher's own rights, so it fits when none were asked for
  // or the launcher is elevated already. Asked for but not elevated goes straight to the helper.
  if (!spec.RunAsAdmin || elevated) {
    base::Result<tovik::Process> direct = ticket.Launch(spec.Exe, spec.Host, spec.Port, spec.Locale);
    if (direct) {
      proc = *direct;
      // Error 740 leads to the helper only from an unelevated launcher. An elevated one would gain
      // nothing from a second try, so the player gets the message instead.
      pid = direct->Pid;
    } else if (base::Is(direct.error(), tovik::ErrElevationRequired) && !elevated) {
      base::Log().Line("game start: elevation required (740), retrying through the elevated helper");
      throughHelper();
    } else if (base::Is(direct.error(), tovik::ErrElevationRequired)) {
      failed = base::Text(errNeedsAdmin, direct.error());
    } else {
      failed = direct.error();
    }
  } else {
    throughHelper();
  }
  if (failed) {
    // The handles have no destructor that closes them, so this must happen by hand, or the names
    // would stay taken and the next start would be refused.
    ticket.Close();
    return failed;
  }

  if (!proc && pid > 0) {
    base::Result<tovik::Process> opened = OpenProcessForTesting ? OpenProcessForTesting(pid) : tovik::OpenProcess(pid);
    if (opened) {
      proc = *opened;
    } else {
      // Not fatal, because the game is already running: the run then has a pid but no process
      // handle.
      base::Log().Logf("game (pid {}): cannot open the process for waiting: {}", pid, opened.error().text());
    }
  }

  auto run = std::make_shared<gameRun>();
  run->pid = pid;
  run->proc = proc;
  // Copies the raw handle values, so from here the run owns them and the local copy must not be
  // closed.
  run->ticket = ticket;
  run->start = base::WallNowReal();
  run->started = std::chrono::steady_clock::now();
  std::string exe = spec.Exe;
  std::replace(exe.begin(), exe.end(), '/', '\\');
  run->exeName = filepath::Base(exe, filepath::Rules::kWindows);
  std::tie(run->done, run->raiseDone) = base::WithCancel(base::Context::Background());
  run->secrets = {spec.Login, spec.Password};
  // Stored before the window is told, so code reached from GameLaunched already finds this run as
  // the current one.
  game_ = run;

  Controller* ctl = window_.Ctl();
  const Res res = ctl ? ctl->CurrentRes() : Res{};
  base::Log().Logf("game started: pid {} via {} (launcher elevated {}), {} {{{} {}}}", pid, way, elevated,
                   ParseDisplayMode(ctl ? ctl->DisplayMode() : std::string_view()), res.W, res.H);
  window_.GameLaunched(run);
  return {};
}

}  // namespace app
