#include "testing/golden.h"

// Private copies of the codecs: the product links its own decoder, and these stay out of
// its way.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

namespace testing_support {

namespace {

// Paths in tests are Unix paths from the build; a Windows build under Wine reaches them
// through the Z: drive.
std::string NativePath(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

bool UpdatingGoldens() {
  const char* v = std::getenv("LAUNCHER_UPDATE_GOLDENS");
  return v != nullptr && std::string(v) == "1";
}

// Differing pixels red, the rest the reference at a quarter of its brightness.
std::vector<uint8_t> DiffPicture(std::span<const uint8_t> actual, std::span<const uint8_t> golden, int tolerance) {
  std::vector<uint8_t> diff(actual.size());
  for (size_t i = 0; i + 3 < actual.size(); i += 4) {
    bool differs = false;
    for (int c = 0; c < 4; ++c) differs |= std::abs(int(actual[i + c]) - int(golden[i + c])) > tolerance;
    if (differs) {
      diff[i] = 255, diff[i + 1] = 0, diff[i + 2] = 0;
    } else {
      for (int c = 0; c < 3; ++c) diff[i + c] = uint8_t(golden[i + c] / 4);
    }
    diff[i + 3] = 255;
  }
  return diff;
}

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

std::vector<uint8_t> SwapRedBlue(std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out(pixels.begin(), pixels.end());
  for (size_t i = 0; i + 3 < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return out;
}

base::Error SavePng(const std::string& path, int w, int h, std::span<const uint8_t> rgba) {
  if (w <= 0 || h <= 0 || rgba.size() != size_t(w) * h * 4)
    return base::NewError(fmt::format("cannot save {}: {} bytes for {} x {} pixels", path, rgba.size(), w, h));
  if (!stbi_write_png(NativePath(path).c_str(), w, h, 4, rgba.data(), w * 4))
    return base::NewError(fmt::format("cannot write {}", path));
  return {};
}

base::Result<PngPixels> LoadPng(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(NativePath(path).c_str(), &w, &h, &channels, 4),
                                                 stbi_image_free);
  if (!data) return base::NewError(fmt::format("cannot read {}: {}", path, stbi_failure_reason()));
  PngPixels out{w, h, std::vector<uint8_t>(data.get(), data.get() + size_t(w) * h * 4)};
  return out;
}

::testing::AssertionResult MatchesGolden(int w, int h, std::span<const uint8_t> rgba, const std::string& goldenPath,
                                         int tolerance) {
  base::Result<PngPixels> golden = LoadPng(goldenPath);
  const bool sameSize = golden.has_value() && golden->W == w && golden->H == h;
  int worst = 0;
  if (sameSize)
    for (size_t i = 0; i < rgba.size(); ++i) worst = std::max(worst, std::abs(int(rgba[i]) - int(golden->RGBA[i])));
  if (sameSize && worst <= tolerance) return ::testing::AssertionSuccess();

  const std::string diffDir = "golden-diff";
  std::error_code ignored;
  std::filesystem::create_directories(diffDir, ignored);  // the pictures below are viewing aids
  const std::string diffPath = diffDir + "/" + Stem(goldenPath) + ".diff.png";

  if (UpdatingGoldens()) {
    // Only a reference this build no longer matches is rewritten, so that a run under Wine
    // within its tolerance keeps the exact native one.
    if (base::Error err = SavePng(goldenPath, w, h, rgba)) return ::testing::AssertionFailure() << err.text();
    if (sameSize) base::IgnoreError(SavePng(diffPath, w, h, DiffPicture(rgba, golden->RGBA, 0)));  // a viewing aid only
    return ::testing::AssertionSuccess() << "rewrote " << goldenPath;
  }

  const std::string actualPath = diffDir + "/" + Stem(goldenPath) + ".actual.png";
  if (!golden.has_value()) {
    base::IgnoreError(SavePng(actualPath, w, h, rgba));  // a viewing aid only
    return ::testing::AssertionFailure() << golden.error().text() << " (actual picture in " << actualPath
                                         << "; `make goldens` writes the reference)";
  }
  if (!sameSize) {
    base::IgnoreError(SavePng(actualPath, w, h, rgba));
    return ::testing::AssertionFailure() << "size " << w << " x " << h << ", golden " << goldenPath << " is "
                                         << golden->W << " x " << golden->H;
  }
  base::IgnoreError(SavePng(actualPath, w, h, rgba));
  base::IgnoreError(SavePng(diffPath, w, h, DiffPicture(rgba, golden->RGBA, tolerance)));
  return ::testing::AssertionFailure() << "differs from " << goldenPath << " by up to " << worst
                                       << " (tolerance " << tolerance << "); actual " << actualPath << ", difference "
                                       << diffPath;
}

}  // namespace testing_support
