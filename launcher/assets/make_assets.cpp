// Paints the launcher's own pictures and icon into a folder: `make assets` runs it on
// launcher/assets, whose files the product embeds.
#include <cstdio>

#include "launcher/assets/paint.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets FOLDER\n");
    return 2;
  }
  if (base::Error err = assets::WriteAll(argv[1])) {
    std::fprintf(stderr, "make_assets: %s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
