// Still images by extension, and the stepping of numbered file names shared by
// every sequence reader and writer.
#pragma once

#include "foundation/str.h"
#include "imageio/reader.h"

// The still image at path, read by the format of its extension (the format
// table, imageio/formats.h), or of its bytes when it has none. Null for an
// unknown extension or when the format's reader fails.
ImgBuffer* ReadImageFile(const char* path, const ReadOptions* options, Str* err = nullptr);
// The extension (".jpg", ".tif", ...) of a file by its name, else by its first
// bytes; "" (and, for unknown bytes, the reason in err) when neither tells.
Str GuessImageExtension(const char* path, Str* err = nullptr);
// The extension of a path with its dot; "" when the file part has no dot or
// only digits follow its last dot.
Str ImageExtensionOf(const char* path);

// Steps the frame number of a name in place ("img0009.jpg" to "img0010.jpg",
// "img.jpg" to "img1.jpg"). The buffer holds bufSize bytes; false, and the name
// unchanged, when the longer name would not fit.
bool IncrementFileNumber(char* name, size_t bufSize);
// Replaces name by the next frame's name (img0099.png to img0100.png).
void MakeSequencePattern(Str& name);

// Loads a library of the program's family from the program folder: a handle,
// or null.
void* LoadProgramLibrary(const char* fileName);
