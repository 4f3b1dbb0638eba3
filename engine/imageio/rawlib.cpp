/*
 * Stands in for the libraw functions the engine calls and forwards each to the shared library,
 * which the first call loads. Every wrapper looks up its target once and keeps it in a
 * function-local static. If loading failed, the wrappers answer with an error or null, and the
 * stored reason can be asked for.
 */
#include "imageio/rawlib.h"

#include <dlfcn.h>
#include <libraw/libraw.h>

#include <string>

namespace {

// Two macro steps are needed: the inner one puts its argument in quotes as written, so the version
// macro must be expanded by the outer one first. A value of 23 would give "libraw_r.so.23", which
// ties the loaded library to the headers used in the build.
#define ZV_RAW_STR(x) #x
#define ZV_RAW_SONAME(major) "libraw_r.so." ZV_RAW_STR(major)
constexpr char kRawSoname[] = ZV_RAW_SONAME(LIBRAW_SHLIB_CURRENT);

struct Loaded {
  void* handle = nullptr;
  std::string reason;
};

// The static's initialiser runs once even when threads race to it, and a failed load is not tried
// again. The object is never freed, so the reason's text stays valid for the whole run.
const Loaded& Library() {
  static const Loaded* loaded = [] {
    auto* l = new Loaded;
    // RTLD_NOW makes unresolved symbols fail here, where a reason is kept, and not in a later
    // call.
    l->handle = dlopen(kRawSoname, RTLD_NOW | RTLD_LOCAL);
    if (!l->handle) {
      const char* e = dlerror();
      l->reason = std::string("the camera raw library cannot be loaded: ") + (e ? e : kRawSoname);
    }
    return l;
  }();
  return *loaded;
}

// The library's own entry point of the name, looked up once.
#define ZV_RAW_FN(name)                                                                                       \
  static const auto f = reinterpret_cast<decltype(&::name)>(Library().handle ? dlsym(Library().handle, #name) \
                                                                             : nullptr)

}  // namespace

const char* RawLibraryMissing() {
  const Loaded& l = Library();
  return l.handle ? nullptr : l.reason.c_str();
}

// In place of the library's own (hidden: only the engine's calls come here).
#define ZV_RAW_ENTRY extern "C" __attribute__((visibility("hidden")))

ZV_RAW_ENTRY const char* libraw_strerror(int errorcode) {
  ZV_RAW_FN(libraw_strerror);
  return f ? f(errorcode) : RawLibraryMissing();
}

ZV_RAW_ENTRY libraw_data_t* libraw_init(unsigned int flags) {
  ZV_RAW_FN(libraw_init);
  return f ? f(flags) : nullptr;
}

ZV_RAW_ENTRY int libraw_open_buffer(libraw_data_t* lr, void* buffer, size_t size) {
  ZV_RAW_FN(libraw_open_buffer);
  return f ? f(lr, buffer, size) : LIBRAW_UNSPECIFIED_ERROR;
}

ZV_RAW_ENTRY int libraw_unpack(libraw_data_t* lr) {
  ZV_RAW_FN(libraw_unpack);
  return f ? f(lr) : LIBRAW_UNSPECIFIED_ERROR;
}

ZV_RAW_ENTRY int libraw_dcraw_process(libraw_data_t* lr) {
  ZV_RAW_FN(libraw_dcraw_process);
  return f ? f(lr) : LIBRAW_UNSPECIFIED_ERROR;
}

ZV_RAW_ENTRY libraw_processed_image_t* libraw_dcraw_make_mem_image(libraw_data_t* lr, int* errc) {
  ZV_RAW_FN(libraw_dcraw_make_mem_image);
  // A failure is reported both ways: null as the result, and the code through errc when the caller
  // gave one.
  if (f) return f(lr, errc);
  if (errc) *errc = LIBRAW_UNSPECIFIED_ERROR;
  return nullptr;
}

ZV_RAW_ENTRY void libraw_dcraw_clear_mem(libraw_processed_image_t* image) {
  ZV_RAW_FN(libraw_dcraw_clear_mem);
  // Without the library no image was ever made, so there is nothing to free.
  if (f) f(image);
}

ZV_RAW_ENTRY void libraw_close(libraw_data_t* lr) {
  ZV_RAW_FN(libraw_close);
  if (f) f(lr);
}
