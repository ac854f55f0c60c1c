// release_build: publishes a folder as a signed release with the test key.
//
//   release_build --src DIR --out DIR --channel client --version 1.0.0 --sequence 1
//                 [--created RFC3339] [--expires RFC3339] [--entry PATH] [--delete PATH]...
//                 [--ignore PATTERN]...
//
// --created fixes the manifest's creation time (default: now), so that the same folder gives
// the same release bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testing/release/release_builder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: release_build --src DIR --out DIR --channel NAME --version TEXT --sequence N\n"
               "                     [--created RFC3339] [--expires RFC3339] [--entry PATH] [--delete PATH]...\n"
               "                     [--ignore PATTERN]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::ReleaseOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (flag == "--src") o.source = value;
    else if (flag == "--out") o.out = value;
    else if (flag == "--channel") o.channel = value;
    else if (flag == "--version") o.version = value;
    else if (flag == "--entry") o.entry = value;
    else if (flag == "--delete") o.deletes.push_back(value);
    else if (flag == "--ignore") o.ignore.push_back(value);
    else if (flag == "--sequence") {
      char* end = nullptr;
      o.sequence = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0') return Usage();
    } else if (flag == "--created" || flag == "--expires") {
      base::Result<base::Timestamp> t = base::ParseRFC3339(value);
      if (!t) {
        std::fprintf(stderr, "release_build: %s: %s\n", argv[i - 1], t.error().text().c_str());
        return 2;
      }
      (flag == "--created" ? o.created : o.expires) = *t;
    } else {
      return Usage();
    }
  }
  if (o.source.empty() || o.out.empty()) return Usage();
  base::Result<testing_support::Release> r = testing_support::BuildRelease(o);
  if (!r) {
    std::fprintf(stderr, "release_build: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%s %s (sequence %llu): %zu files, %zu blobs (%d new), %lld bytes\n", r->manifest.Channel.c_str(),
              r->manifest.Version.c_str(), static_cast<unsigned long long>(r->manifest.Sequence),
              r->manifest.Files.size(), r->blobs.size(), r->new_blobs, static_cast<long long>(r->manifest.TotalSize));
  return 0;
}
