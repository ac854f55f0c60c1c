// The phases of a progress report, shared by the update engine and the launcher that shows
// its reports. Each phase has one word, the one logs and translation keys ("phase." + word)
// use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace updates::client {

enum class ProgressPhase : uint8_t {
  kNone,      // no report yet: the word is empty
  kCheck,     // the engine hashes the folder's files during a check
  kPrepare,   // the engine assembles staged contents from local files
  kDownload,  // the engine downloads blobs from the update server
  kInstall,   // the engine commits the staged files into the folder
  kDone,      // the engine finished an apply
  kVerify,    // the launcher verifies the folder before a repair (its own report)
  kApply,     // the launcher's simulated updater installs its files
};

// The phase's word: "", "check", "prepare", "download", "install", "done", "verify",
// "apply".
std::string_view PhaseWord(ProgressPhase phase);
// The phase of a word; absent for a word that names none (the empty word is kNone).
std::optional<ProgressPhase> ParsePhase(std::string_view word);

}  // namespace updates::client
