#include "foundation/fileutil.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads the file into a block `extra` bytes longer than the content.
char* ReadBlock(const char* path, int64_t extra, int64_t* size) {
  if (size) *size = 0;
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  char* block = nullptr;
  long len = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
  if (len > 0 && len < 0x7FFFFFFFL && std::fseek(f, 0, SEEK_SET) == 0) {
    block = static_cast<char*>(std::malloc(static_cast<size_t>(len + extra)));
    if (block && std::fread(block, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
      std::free(block);
      block = nullptr;
    }
  }
  std::fclose(f);
  if (block && size) *size = len;
  return block;
}

}  // namespace

int64_t GetFileSize64(const char* path) {
  if (!path) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  int64_t len = 0;
  if (fseeko(f, 0, SEEK_END) == 0) {
    off_t at = ftello(f);
    if (at > 0) len = at;
  }
  std::fclose(f);
  return len;
}

void* ReadWholeFile(const char* path, int64_t* size) { return ReadBlock(path, 0, size); }

char* ReadTextFile(const char* path, int64_t* size) {
  int64_t len = 0;
  char* block = ReadBlock(path, 1, &len);
  if (block) block[len] = 0;
  if (size) *size = len;
  return block;
}
