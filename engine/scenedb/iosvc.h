// Scene files: the binary stream of a node tree inside a gzip container.
//
// A table record is its slot count and, per slot, a tag (0 empty, 1 table,
// 2 list, else the datum type) followed by the child's record. A list record
// is element type, element length, count, the default element and the
// elements; a datum record is its size and its payload. Numbers are written
// little-endian; files in the other byte order are read too (a root count of
// 0x10000 or more marks them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "scenedb/node.h"

class SceneDb;

// Largest piece moved by one gzip call.
constexpr int64_t kGzPiece = 16 * 1024 * 1024;
// Tables nested deeper than this are refused on reading.
constexpr int32_t kSceneMaxDepth = 64;

// ---- whole files ----

// Loads the file into the database's root, which must be empty. On failure
// answers 0, leaves the database empty and puts the reason in
// SceneIoReadErrorText. A file that cannot be opened is tried once more after
// 750 ms. The stream must end right after the root, with its gzip trailer
// intact. Tables, lists and values are refused before anything is allocated
// for them when the rest of the stream cannot hold them, when one of them
// needs more memory than 256 times the file's size (at least 256 MiB), or
// when together they would need more than 2048 times the file's size (at
// least 1 GiB) or than the memory available. The undo state is not touched.
int ReadScene(SceneDb& db, const char* path);
int ReadScene(NodeTab& root, const char* path);

// Saves the whole tree: into a new file beside the target, which then replaces
// the target, so a failed save leaves the previous file as it was and the
// target's name always holds a whole file. A symbolic link is followed: the
// file it points at is replaced. compress picks gzip best compression ("wb9")
// over stored blocks ("wb0"). With a backup suffix, the previous file is kept
// under the replaced file's name + suffix (quietly skipped when that cannot
// be made). Answers 1, or 0 with the reason in SceneIoErrorText.
int WriteScene(const SceneDb& db, const char* path, bool compress = false, const char* backupSuffix = nullptr);
int WriteScene(const NodeTab& root, const char* path, bool compress = false, const char* backupSuffix = nullptr);

// The texts and the count below belong to the calling thread.
// Last failure of a write (empty after a success); at most 1023 characters.
const char* SceneIoErrorText();
// Last failure of a read (empty after a success); at most 1023 characters.
const char* SceneIoReadErrorText();
// Raw stream bytes written to the current (or last) file.
int64_t SceneIoBytesWritten();
// The memory reads take as available (tests); 0 goes back to the system's
// figure. Answers the previous setting.
int64_t SetSceneReadAvailableMemory(int64_t bytes);

// ---- stream pieces ----

// Reads n bytes in pieces of at most kGzPiece; stops at the first short
// piece and answers the bytes of the complete pieces.
int64_t GzReadAll(gzFile gz, void* buf, int64_t n);
// Writes n bytes in pieces of at most kGzPiece; on a short piece records the
// failure in SceneIoErrorText and stops. Adds what it wrote to
// SceneIoBytesWritten and answers it.
int64_t GzWriteAll(gzFile gz, const void* buf, int64_t n);

// Reverses the byte order of a payload's values in place (only whole values
// inside size are touched).
void SwapPayload(int32_t type, void* payload, int32_t size);
// Checks a payload's size against its type and widens old record sizes.
// payload is a C-heap block (std::malloc); it may be reallocated and size
// changed. Answers 1, or 0 when the size does not suit the type.
int UpgradePayload(int32_t type, char*& payload, int32_t& size);

// ---- nodes ----

// Fills an empty table from a table record (little-endian or the other order).
int ReadNodeTab(NodeTab& table, gzFile gz);
int ReadNodeTabSwapped(NodeTab& table, gzFile gz);
// Reads the record of a child with that tag (1 table, 2 list, else a datum
// type; not 0); answers the new node or null on failure.
NodeHdr* ReadNode(int32_t tag, gzFile gz);
NodeHdr* ReadNodeSwapped(int32_t tag, gzFile gz);
// Appends the node's record (without its tag). Answers 1 or 0.
int WriteNode(const NodeHdr& node, gzFile gz);

// Text listing of a node with a line prefix; answers 1, or 0 when writing failed.
int Dump(const NodeHdr& node, FILE* out, const char* prefix = "");
int Dump(const NodeHdr& node, std::string& out, const char* prefix = "");
// Listing of a whole database.
int Dump(const SceneDb& db, FILE* out);
int Dump(const SceneDb& db, std::string& out);
