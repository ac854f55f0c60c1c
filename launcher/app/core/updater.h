// What the controller works through: the client's update channel (Updater and the Plan a
// check finds), the launcher's own update (SelfUpdater), and the runner of its background
// tasks. The update adapters implement the first two over the update engine; tests and the
// self-test bring their own.
//
//   base::Result<std::shared_ptr<app::Plan>> plan = updater.Check(ctx, folder, false, nullptr);
//   if (plan && !(*plan)->UpToDate()) err = (*plan)->Apply(ctx, onProgress);
//
// Threads: Check, Apply and Update run on background tasks; SetBase runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "launcher/app/core/progress.h"

namespace app {

// Receives progress reports on a background task; must not block.
using ProgressFunc = std::function<void(const Progress&)>;

// What the update gate decides on.
struct PlanInfo {
  int Files = 0;                          // files to install
  int Deletes = 0;                        // files to delete
  int64_t InstallBytes = 0;               // total size of the files to install
  std::vector<std::string> ReleaseFiles;  // every file of the release
  int64_t ReleaseBytes = 0;               // total size of the release
  bool FirstInstall = false;              // nothing recorded as installed in the folder
};

// What a check found; carried out by Apply. Used by one task at a time.
class Plan {
 public:
  virtual ~Plan() = default;
  // Installs the release; progress (may be empty) receives reports on the calling task
  // and on the engine's workers, never after Apply returned.
  virtual base::Error Apply(const base::Context& ctx, const ProgressFunc& progress) = 0;
  virtual int64_t Bytes() const = 0;  // bytes to download
  virtual PlanInfo Info() const = 0;
  virtual bool UpToDate() const = 0;  // nothing to install or delete
  virtual std::string Version() const = 0;
};

// Takes the update server in use before each operation. Called on the main thread; an
// operation already running keeps the base it started with. Channels without a server of
// their own (the fake updater) keep the default, which ignores it.
class BaseSetter {
 public:
  virtual ~BaseSetter() = default;
  virtual void SetBase(const std::string& /*base*/, const std::string& /*channel*/) {}
};

// The client update channel. Check runs on a background task.
class Updater : public BaseSetter {
 public:
  // Compares folder with the channel's release; full hashes every file (repair). progress
  // may be empty.
  virtual base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                                    const ProgressFunc& progress) = 0;
};

// The launcher's own update. The controller calls only SetBase and Update (on a task); the
// window the other two.
class SelfUpdater : public BaseSetter {
 public:
  // True when a new launcher was installed.
  virtual base::Result<bool> Update(const base::Context& ctx) = 0;
  virtual base::Error Restart(const std::vector<std::string>& args) = 0;
  virtual void Cleanup() = 0;
};

// Runs background tasks. The product starts a thread per task; tests run them by hand.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void Run(std::function<void()> task) = 0;
};

}  // namespace app
