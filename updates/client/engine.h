// The update engine as its callers see it: check a folder against a channel, carry the
// plan out, update the launcher itself.
//
//   client::Options opts;
//   opts.Channel = "client";
//   client::Plan plan = BASE_TRY(client::CheckOptions(ctx, baseURL, key, folder, /*full=*/false, opts));
//   if (!plan.UpToDate()) {
//     ... plan.Bytes() still to download, plan.Files() to install, plan.Deletes() to remove ...
//     if (base::Error err = plan.Apply(ctx, onProgress)) ...;   // the folder is old or new, never a mix
//   }
//
// A check fetches and verifies the manifest, refuses downgrades, expired manifests and
// manifests of another channel, and compares every file of the release with the folder:
// it trusts the cache of sizes, modification times and hashes, or (full) hashes every file.
// It never changes a client file; it may create the folder and its state folder
// ("<folder>/.vexsync/<channel>"). The folder's lock file is held only while a check or an
// apply runs. Every failure is, or wraps, a sentinel of errors.h.
//
// Threads: one check runs on the calling task plus up to 4 hash workers; an apply on the
// calling task plus the download workers of Options; a Plan belongs to one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/encoding.h"
#include "base/error.h"
#include "updates/client/errors.h"
#include "updates/client/options.h"

namespace updates::client {

// The 32-byte Ed25519 public key from its text form (PEM, hex or Base64). A plain failure
// when the text is none of these.
base::Result<base::Bytes> ParsePublicKey(std::string_view text);

// What a check found for one folder and channel; carried out by Apply. Move-only: its
// record stays with the engine.
class Plan {
 public:
  // The engine's record of the plan (defined by the engine, opaque here).
  struct Record;

  explicit Plan(std::unique_ptr<Record> record);
  Plan(Plan&&) noexcept;
  Plan& operator=(Plan&&) noexcept;
  ~Plan();

  int64_t Bytes() const;                     // bytes still to download
  const std::string& Version() const;        // the release's version
  bool UpToDate() const;                     // nothing to install and nothing to delete
  std::vector<std::string> Files() const;    // manifest paths to install, ascending byte order
  std::vector<std::string> Deletes() const;  // manifest paths to delete, in manifest order
  int64_t InstallBytes() const;              // the sizes of Files() added up
  std::vector<std::string> ReleaseFiles() const;  // every manifest path of the release
  int64_t ReleaseBytes() const;              // the release's total size
  bool FirstInstall() const;                 // the folder had no release installed yet

  // Carries the plan out: takes the folder's lock (ErrBusy when held), checks the free
  // space, stages every new content, then commits it under the journal. progress (may be
  // empty) receives "prepare", "download", "install" and finally "done" reports, throttled.
  // A plan that changes nothing reports "done" 0 of 0 and takes no lock.
  [[nodiscard]] base::Error Apply(const base::Context& ctx, const ProgressFunc& progress);

 private:
  friend Record& recordOf(Plan& plan);
  std::unique_ptr<Record> record_;
};

// The update check of folder against the channel at baseURL. full hashes every file
// instead of trusting the cache (verify and repair). Absent options mean the defaults; an
// empty Channel means "client".
[[nodiscard]] base::Result<Plan> CheckOptions(const base::Context& ctx, std::string_view baseURL,
                                              std::span<const uint8_t> pub, const std::string& folder, bool full,
                                              const std::optional<Options>& opts = std::nullopt);

// ---------------------------------------------------------------------------------------
// The launcher's own update and restart.
//
// The launcher updates itself on the channel "launcher", whose release lives in the
// launcher's own folder and names the launcher executable as its entry file. The running
// executable is moved aside to "<exe>.old" by the commit and the new one takes its name.
// The launcher then restarts into the new file; the new process waits for the old one and
// removes the old copies.
//
//   updates::client::WaitParent();   // at start-up, before anything else runs
//   ... on a task of its own: updates::client::CleanupOld(); ...
//   bool replaced = BASE_TRY(client::SelfUpdateOptions(ctx, baseURL, key, "1.4.0", opts));
//   if (replaced && client::Restart(args).ok()) ... end this process ...
//
// Threads: SelfUpdateOptions runs on any task (one at a time per folder: ErrBusy refuses a
// second one); Restart on any thread, typically the window's; CleanupOld on a task of its
// own; WaitParent first thing in the process.

// The launcher's own update channel, and its state folder's name.
inline constexpr const char* kLauncherChannel = "launcher";

// Installs a newer launcher release beside the running executable. opts (defaults when
// absent) is copied; Channel becomes "launcher" (the server folder is ChannelDir, else
// "launcher"). The check reports no progress; OnProgress receives the reports of the apply.
// Returns whether the running executable's file was replaced, so that a restart is due:
//   - false without comparing any file when the release is not newer than currentVersion;
//   - false when the folder already matches, or only other files changed;
//   - true when the manifest's entry file was installed over the running executable.
// Failures: ErrDisk "locating the running launcher: ..." when the executable cannot be
// found; the check's and the apply's failures unchanged (a new executable that is not one
// for this machine fails with ErrMismatch wrapping the reason, e.g. ErrWrongArch).
[[nodiscard]] base::Result<bool> SelfUpdateOptions(const base::Context& ctx, std::string_view baseURL,
                                                   std::span<const uint8_t> pub, std::string_view currentVersion,
                                                   const std::optional<Options>& opts = std::nullopt);

// Starts the running executable's file (by now the new launcher) with args, this process's
// current folder and environment, in a process group of its own. Success once the process
// has started: the caller then ends itself. When the start fails and a backup of the
// previous launcher exists, the previous launcher is put back (the new file becomes
// "<exe>.failed"). Failures wrap ErrDisk:
//   "starting the new launcher: <why>"                          no backup; nothing moved
//   "starting the new launcher: <why> (previous launcher restored)"
//   "starting the new launcher: <why>; restoring the old one failed: <why>"
[[nodiscard]] base::Error Restart(const std::vector<std::string>& args);

// Waits for the launcher that restarted this one, at most timeout (15 s without it);
// returns at once when this process was not started so or that one is already gone.
void WaitParent(base::Duration timeout);
void WaitParent();

// Removes the copies an earlier update left beside the running executable ("<exe>.old...",
// "<exe>.failed"), retrying for a few seconds while a removal fails. Blocks its caller for
// at most about 5 s; reports nothing.
void CleanupOld();

}  // namespace updates::client
