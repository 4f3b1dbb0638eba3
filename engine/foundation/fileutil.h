// Small file helpers shared across the program. They report failure only by
// their result and show no messages.
#pragma once

#include <cstdint>

// The file's size in bytes; 0 when it cannot be opened for reading.
int64_t GetFileSize64(const char* path);

// The whole file in a block from the C heap (release with free), its size in
// *size when size is not null. Null when the file cannot be opened, is empty,
// is 2 GiB or larger, cannot be read whole or the block cannot be allocated.
void* ReadWholeFile(const char* path, int64_t* size = nullptr);

// As ReadWholeFile, with a terminating zero byte after the content (not
// counted in *size).
char* ReadTextFile(const char* path, int64_t* size = nullptr);
