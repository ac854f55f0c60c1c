// The PNG and JPEG encoder's implementation, compiled once and on its own (its file-local
// names would clash in a unity batch).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
