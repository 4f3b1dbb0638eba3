/*
 * Keeps one process-wide settings record behind a mutex, copied whole on both reading and
 * replacing.
 */
#include "imageio/options.h"

#include <mutex>

namespace {

std::mutex gLock;
ImageIoOptions gOptions;

}  // namespace

ImageIoOptions CurrentImageIoOptions() {
  std::lock_guard<std::mutex> lock(gLock);
  return gOptions;
}

void SetImageIoOptions(const ImageIoOptions& options) {
  std::lock_guard<std::mutex> lock(gLock);
  gOptions = options;
}
