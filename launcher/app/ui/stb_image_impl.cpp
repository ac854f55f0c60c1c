// The decoder's implementation, compiled once and on its own (its file-local names would
// clash in a unity batch). Only the two formats the launcher embeds.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
