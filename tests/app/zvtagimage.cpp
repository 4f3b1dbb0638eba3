// Native helper of the menu-tools test: writes AprilTag ID of the tag36h11
// family as a binary PGM, each cell SCALE pixels square, inside the family's
// own white border (the library's picture of the tag).
//   zvtagimage ID SCALE OUT.pgm   (prints the picture's size in pixels)
#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zvtagimage ID SCALE OUT.pgm\n");
    return 2;
  }
  const int id = std::atoi(argv[1]), scale = std::atoi(argv[2]);
  apriltag_family_t* fam = tag36h11_create();
  image_u8_t* tag = apriltag_to_image(fam, id);
  const int w = tag->width * scale, h = tag->height * scale;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = tag->buf[(y / scale) * tag->stride + x / scale];
  FILE* f = std::fopen(argv[3], "wb");
  if (!f) return 1;
  std::fprintf(f, "P5\n%d %d\n255\n", w, h);
  std::fwrite(px.data(), 1, px.size(), f);
  std::fclose(f);
  std::free(tag->buf);
  std::free(tag);
  tag36h11_destroy(fam);
  std::printf("%d %d\n", w, h);
  return 0;
}
