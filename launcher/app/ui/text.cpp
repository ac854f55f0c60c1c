/*
 * Turns a weight into a family name and a bold flag, and text options into string-format flags,
 * trimming and alignments; the only outside input is the installed-family probe.
 */
#include "launcher/app/ui/text.h"

namespace ui {

std::string_view SerifName(const FamilyProbe& installed) {
  for (std::string_view name : HeadingFamilies)
    if (installed(name)) return name;
  return {};
}

std::string_view FamilyFor(Weight weight, const FamilyProbe& installed) {
  switch (weight) {
    case Weight::Semibold:
      return kSemiboldFamily;
    case Weight::Heading: {
      // Only headings consult the probe; the other weights return a fixed name.
      std::string_view serif = SerifName(installed);
      return serif.empty() ? kSansFamily : serif;
    }
    default:
      return kSansFamily;
  }
}

bool IsBold(Weight weight) { return weight == Weight::Bold || weight == Weight::Heading; }

namespace {
Align KnownAlign(Align a) { return a == Align::Center || a == Align::Far ? a : Align::Near; }
}  // namespace

StringFormatSpec FormatFor(const TextOpts& opts) {
  StringFormatSpec spec{.H = KnownAlign(opts.H), .V = KnownAlign(opts.V)};
  if (opts.Wrap) {
    spec.Flags = kFormatLineLimit;
    spec.Trim = Trimming::EllipsisWord;
  } else {
    spec.Flags = kFormatNoWrap;
    spec.Trim = Trimming::EllipsisCharacter;
  }
  if (opts.Path) spec.Trim = Trimming::EllipsisPath;
  // Comes last to override both trims above. The flag is added, not assigned, so a wrapped text
  // keeps its line limit: 0x2000 | 0x4000 = 0x6000.
  if (opts.NoTrim) {
    spec.Flags |= kFormatNoClip;
    spec.Trim = Trimming::None;
  }
  return spec;
}

}  // namespace ui
