#include "foundation/osrand.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Reads the device file; false unless every byte arrived.
bool ReadUrandom(unsigned char* p, size_t n) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = true;
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = false;
      break;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  close(fd);
  return ok;
}

}  // namespace

bool SecureRandomBytes(void* buffer, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Kernel without the call, or filtered by a sandbox: use the device.
      if (errno == ENOSYS || errno == EPERM) return ReadUrandom(p, n);
      return false;
    }
    if (got == 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SecureRandomU32(uint32_t* out) {
  uint32_t v;
  if (!SecureRandomBytes(&v, sizeof v)) return false;
  *out = v;
  return true;
}

bool SecureRandomBelow(uint32_t bound, uint32_t* out) {
  if (bound == 0) return false;
  // Reject the top partial block so every residue is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t v;
    if (!SecureRandomU32(&v)) return false;
    if (v < limit) {
      *out = v % bound;
      return true;
    }
  }
}
