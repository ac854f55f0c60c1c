/*
 * Maps phases to words and back by scanning one shared table, so the two directions cannot
 * disagree; a phase missing from it would get an empty word and could not be parsed.
 */
#include "updates/client/progress.h"

#include <array>
#include <utility>

namespace updates::client {

namespace {

// Every phase with its word, in the enumeration's order.
constexpr std::array<std::pair<ProgressPhase, std::string_view>, 8> kPhaseWords{{
    {ProgressPhase::kNone, ""},
    {ProgressPhase::kCheck, "check"},
    {ProgressPhase::kPrepare, "prepare"},
    {ProgressPhase::kDownload, "download"},
    {ProgressPhase::kInstall, "install"},
    {ProgressPhase::kDone, "done"},
    {ProgressPhase::kVerify, "verify"},
    {ProgressPhase::kApply, "apply"},
}};

}  // namespace

std::string_view PhaseWord(ProgressPhase phase) {
  for (const auto& [p, word] : kPhaseWords)
    if (p == phase) return word;
  // A value outside the table looks the same as kNone here, whereas ParsePhase keeps an unknown
  // word apart from the empty one.
  return {};
}

std::optional<ProgressPhase> ParsePhase(std::string_view word) {
  for (const auto& [p, w] : kPhaseWords)
    if (w == word) return p;
  return std::nullopt;
}

}  // namespace updates::client
