// The camera-raw image server: stills decoded through libraw, rendered to sRGB
// with its defaults at 16 bits. Clips it cannot decode are refused with a text.
#include <libraw/libraw.h>

#include <cstring>
#include <string>

#include "imageio/imgsrv.h"

namespace {

// Serves stills only. OpenClip answers 0 for whatever path it gets, so no clip id is ever handed
// out, and ReadFrame refuses accordingly.
class RawServer final : public ImageServerHandler {
 public:
  int32_t OpenClip(const std::string&, ServedClip&, std::string& err) override {
    err = "Clips of this kind can't be decoded by the camera-raw server";
    return 0;
  }
  bool ReadFrame(int32_t, int32_t, const ImageServerOptions16&, ServedFrame&, std::string& err) override {
    err = "No such clip";
    return false;
  }
  bool ReadStill(const std::string& path, const ImageServerOptions16& o, ServedFrame& f, std::string& err) override {
    libraw_data_t* raw = libraw_init(0);
    if (!raw) {
      err = "Out of memory";
      return false;
    }
    // Has to be set before libraw_dcraw_process, which renders at this depth; the size check and
    // the copy below count on 16-bit samples.
    raw->params.output_bps = 16;
    libraw_processed_image_t* mem = nullptr;
    // Each step runs only if the one before succeeded, so rc ends up holding the first failure for
    // the message.
    int rc = libraw_open_file(raw, path.c_str());
    if (rc == LIBRAW_SUCCESS) rc = libraw_unpack(raw);
    if (rc == LIBRAW_SUCCESS) rc = libraw_dcraw_process(raw);
    if (rc == LIBRAW_SUCCESS) mem = libraw_dcraw_make_mem_image(raw, &rc);
    bool ok = false;
    if (rc != LIBRAW_SUCCESS || !mem) {
      err = std::string("Can't decode ") + path + ": " + libraw_strerror(rc);
    } else if (mem->type != LIBRAW_IMAGE_BITMAP || mem->colors != 3 || mem->bits != 16 || mem->width == 0 ||
               mem->height == 0 || mem->width > kImageServerMaxSide || mem->height > kImageServerMaxSide ||
               uint64_t(mem->data_size) < uint64_t(mem->width) * mem->height * 6) {
      err = "Can't decode " + path + ": not a colour image";
    } else {
      f.code = IMGSRV_U16;
      // A depth outside 0 to 3 is passed on as -1.
      f.depthOverride = o.depth >= 0 && o.depth <= 3 ? o.depth : -1;
      f.width = mem->width;
      f.height = mem->height;
      // Three samples of two bytes make six bytes a pixel: 4000 by 3000 takes 72,000,000. The
      // data_size test above has already established that the source holds that many.
      f.pixels.resize(size_t(f.width) * f.height * 6);
      const uint16_t* s = reinterpret_cast<const uint16_t*>(mem->data);
      uint16_t* d = reinterpret_cast<uint16_t*>(f.pixels.data());
      // Red, green, blue to the wire's blue, green, red.
      for (size_t i = 0; i < size_t(f.width) * f.height; ++i)
        d[3 * i] = s[3 * i + 2], d[3 * i + 1] = s[3 * i + 1], d[3 * i + 2] = s[3 * i];
      ok = true;
    }
    // Successful and failed decodes both come through here, so the image and the handle are
    // released either way.
    if (mem) libraw_dcraw_clear_mem(mem);
    libraw_close(raw);
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  RawServer server;
  return RunImageServer(argc, argv, server);
}
