// Fuzz target for the scene file reader. Each input is written to a file and
// read; a tree that reads is listed, saved, read again and saved again, and
// both saves must match byte for byte.
//
// Built with SCENE_FUZZ_SEEDS it is instead a small program that writes seed
// files into the folder named by its argument.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scenedb/iosvc.h"
#include "support/readfile.h"

namespace {

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

#ifndef SCENE_FUZZ_SEEDS

namespace {

std::string TempFolder() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::string TempName(const char* what) {
  return TempFolder() + "/scene_fuzz-" + std::to_string(getpid()) + "-" + what;
}

// The run's files, removed when the run ends.
struct Files {
  const std::string in = TempName("in.zvj"), a = TempName("a.zvj"), b = TempName("b.zvj");
  ~Files() {
    unlink(in.c_str());
    unlink(a.c_str());
    unlink(b.c_str());
  }
} g_files;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& in = g_files.in;
  const std::string& a = g_files.a;
  const std::string& b = g_files.b;
  if (!WriteBytes(in, data, size)) std::abort();
  NodeTab t;
  if (!ReadScene(t, in.c_str())) {
    if (t.Count() != 0 || !SceneIoReadErrorText()[0]) std::abort();
    return 0;
  }
  std::string listing;
  Dump(t, listing);
  // A root of 0x10000 slots or more reads as the other byte order.
  if (t.Count() >= 0x10000) return 0;
  if (!WriteScene(t, a.c_str())) std::abort();
  NodeTab again;
  if (!ReadScene(again, a.c_str())) std::abort();
  if (!WriteScene(again, b.c_str())) std::abort();
  if (ReadBytes(a) != ReadBytes(b)) std::abort();
  return 0;
}

#else

namespace {

void Add(NodeTab& t, int32_t slot, NodeHdr* n) {
  t.Reserve(slot + 1);
  delete t.Exchange(slot, n);
}

// A small scene with values, lists, nesting and an empty slot.
NodeTab* SeedTree() {
  auto* root = new NodeTab;
  auto* objs = new NodeTab;
  Add(*root, 0, objs);
  int32_t iv = 42;
  double dv = 1.25;
  double vec[3] = {1, 2, 3};
  int64_t id = 77;
  float fv = 0.5f;
  Add(*objs, 0, new Datum(DT_INT, &iv, 4));
  Add(*objs, 1, new Datum(DT_DBL, &dv, 8));
  Add(*objs, 2, new Datum(DT_STR, "Camera01", 9));
  Add(*objs, 4, new Datum(DT_VEC, vec, 24));
  Add(*objs, 5, new Datum(DT_LONGID, &id, 8));
  Add(*objs, 6, new Datum(DT_FLOAT, &fv, 4));
  double key[4] = {1, 2, 3, 0};
  auto* keys = new ListHdr(DT_GENKEY, nullptr, 32);
  keys->Reserve(3);
  for (int i = 0; i < 3; ++i) std::memcpy(keys->Elem(i), key, 32);
  Add(*root, 1, keys);
  auto* fov = new ListHdr(DT_FOVKEY, nullptr, 16);
  fov->Reserve(2);
  Add(*root, 2, fov);
  auto* inner = new NodeTab;
  Add(*inner, 1, new Datum(DT_HEXKEY, nullptr, 56));
  auto* mid = new NodeTab;
  Add(*mid, 0, inner);
  Add(*root, 3, mid);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  NodeTab* tree = SeedTree();
  NodeTab empty;
  const std::string gz = dir + "/seed-stored.zvj";
  if (!WriteScene(*tree, gz.c_str()) || !WriteScene(*tree, (dir + "/seed-compressed.zvj").c_str(), true) ||
      !WriteScene(empty, (dir + "/seed-empty.zvj").c_str())) {
    std::fprintf(stderr, "%s\n", SceneIoErrorText());
    return 1;
  }
  // The raw stream, which the reader takes as it stands.
  gzFile f = gzopen(gz.c_str(), "rb");
  std::string raw;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) raw.append(buf, static_cast<size_t>(n));
  gzclose(f);
  if (!WriteBytes(dir + "/seed-raw.zvj", raw.data(), raw.size())) return 1;
  // A big-endian stream: a 16-slot root with an int, a 100-byte old transform
  // key and a list of 12-byte field-of-view keys.
  const unsigned char be[] = {
      0, 0, 0, 16,                                            // root count
      0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 9,                     // int 9
      0, 0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 1,       // list of fov keys, 1 element
      0x40, 0x3e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,               // default
      0x40, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,               // element
  };
  std::string bes(reinterpret_cast<const char*>(be), sizeof be);
  for (int i = 2; i < 16; ++i) bes.append(4, '\0');
  if (!WriteBytes(dir + "/seed-bigendian.zvj", bes.data(), bes.size())) return 1;
  delete tree;
  return 0;
}

#endif
