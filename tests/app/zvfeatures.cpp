// The Features panel test's helper, built against the engine library:
//   zvfeatures write DIR W H FRAMES DX DY
//                                writes a textured sequence moving DX, DY
//                                pixels a frame as DIR/plate.0001.png, ...
//                                (8-bit RGB, light compression), three
//                                frames at a time
//   zvfeatures headless IN OUT   detects, links and peels the active shot of
//                                scene IN as "Blips all frames" and "Peel All"
//                                do, and writes scene OUT
//   zvfeatures compare A B       compares the active shot's blip lists and the
//                                tracker tables field by field (row identities
//                                apart, blips by the row of their tracker);
//                                status 1 when they differ
//   zvfeatures count SCENE       prints "frames F blips B trackers T" of the
//                                active shot
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "features/autorefine.h"
#include "features/blip.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/hooktable.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"

namespace {

// Makes test plates as numbered PNGs, runs blip detection, linking and peeling on a scene without
// the panel, and checks two resulting scenes against each other. The scene commands load through
// Open, which reports a failed load and otherwise reloads the shot caches and refreshes the active
// object before any work. Comparison turns row identities into row numbers first, then walks
// tracker attributes recursively and blips byte for byte, gathering the result in one Compare.
// Plate writing shares one generator among three threads that draw frame numbers from an atomic
// counter. Each command returns its exit status through main.
bool Open(SceneDoc& doc, const char* path) {
  if (!OpenScene(doc, path, false)) return std::fprintf(stderr, "cannot open %s\n", path), false;
  DocShotCacheTable(doc).ReloadAllShots();
  if (doc.GetSafeCount(A_OBJECT) > 0) RefreshActiveObject(doc);
  return true;
}

int Headless(const char* in, const char* out) {
  SceneDoc doc;
  if (!Open(doc, in)) return 2;
  const int32_t shot = doc.activeShot;
  // Only the active shot is processed, over its stored start to end frames.
  const int32_t first = doc.GetInt(A_SHOT, shot, SHOT_START), last = doc.GetInt(A_SHOT, shot, SHOT_END);
  AutoTrackStatus status;
  // Detection and linking form one accepted step and peeling a second, so peeling starts from
  // blips that are already linked and accepted.
  doc.BeginMondo();
  if (!FindShotBlips(doc, shot, first, last, status)) return std::fprintf(stderr, "detection failed\n"), 1;
  LinkBlips(doc, shot, first, last, &status);
  doc.SetInt(0, A_SCENE, SCENE_SPLCHG);
  doc.AcceptMondo("Find Blips");
  doc.BeginMondo();
  // Objects on other shots are passed over, since only the active shot has been detected and
  // linked here.
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o)
    if (doc.GetInt(A_OBJECT, o, OBJ_SHOT) == shot) {
      PeelBlips(doc, o);
      RefineObjectAutoTrackers(doc, o);  // as the program's Peel All
    }
  doc.AcceptMondo("Peel All");
  if (!WriteScene(doc, out)) return std::fprintf(stderr, "cannot write %s\n", out), 2;
  return 0;
}

// Running tally of a comparison. It holds references, so both scenes must outlive it.
struct Compare {
  const SceneDoc& a;
  const SceneDoc& b;
  // fields counts the slots visited, nested ones included, and the identity fields; blips are
  // tallied separately by the caller. differ counts mismatches of both kinds.
  int32_t fields = 0, differ = 0;
  std::string first;

  void Differs(const std::string& where) {
    // Only the first mismatch keeps its description; later ones just raise the count.
    if (differ++ == 0) first = where;
  }
  // One slot of both scenes: its type, and its bytes, elements or children.
  void Slot(const std::string& where, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int depth) {
    ++fields;
    const int32_t ta = a.GetSafeType(a0, a1, a2, a3), tb = b.GetSafeType(a0, a1, a2, a3);
    if (ta != tb) return Differs(where + " type");
    // Unset in both scenes counts as equal, with nothing to read.
    if (ta == DT_NUL) return;
    const NodeHdr* na = a.GetNode(a0, a1, a2, a3);
    const NodeHdr* nb = b.GetNode(a0, a1, a2, a3);
    if (ta == DT_LIS) {
      const auto* la = dynamic_cast<const ListHdr*>(na);
      const auto* lb = dynamic_cast<const ListHdr*>(nb);
      // Equal element size and count must hold before the memcmp below, which takes its length
      // from the first list alone.
      if (!la || !lb || la->Elem_Len() != lb->Elem_Len() || la->Count() != lb->Count()) return Differs(where + " list");
      if (std::memcmp(la->Data(), lb->Data(), static_cast<size_t>(la->Elem_Len()) * la->Count()) != 0)
        Differs(where + " elements");
      return;
    }
    if (ta == DT_NOD) {
      const int32_t n = a.GetCount(a0, a1, a2, a3);
      if (n != b.GetCount(a0, a1, a2, a3)) return Differs(where + " children");
      // All four places are used at depth 3, so a node there is compared by its child count only.
      if (depth >= 3) return;
      for (int32_t i = 0; i < n; ++i) {
        int32_t p[4] = {a0, a1, a2, a3};
        // The child index goes into the next free place: a tracker attribute enters at depth 2, so
        // its children fill a3.
        p[depth + 1] = i;
        Slot(where + "." + std::to_string(i), p[0], p[1], p[2], p[3], depth + 1);
      }
      return;
    }
    const int32_t len = a.GetLen(a0, a1, a2, a3);
    if (len != b.GetLen(a0, a1, a2, a3)) return Differs(where + " length");
    // The spare byte keeps the buffers non-empty, so data() is a valid pointer even for a
    // zero-length value.
    std::vector<char> va(static_cast<size_t>(len) + 1), vb(static_cast<size_t>(len) + 1);
    a.GetValue(ta, va.data(), len, a0, a1, a2, a3);
    b.GetValue(tb, vb.data(), len, a0, a1, a2, a3);
    if (std::memcmp(va.data(), vb.data(), static_cast<size_t>(len)) != 0) Differs(where + " value");
  }
};

// Maps each tracker's identity to its row; if an identity occurs twice, the later row wins.
std::map<int64_t, int32_t> RowsByRuid(const SceneDoc& doc) {
  std::map<int64_t, int32_t> out;
  for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) out[doc.GetLongId(A_TRACKER, t, TRACKER_RUID)] = t;
  return out;
}

int CompareScenes(const char* pa, const char* pb) {
  SceneDoc a, b;
  if (!Open(a, pa) || !Open(b, pb)) return 2;
  Compare c{a, b};
  const int32_t na = a.GetSafeCount(A_TRACKER), nb = b.GetSafeCount(A_TRACKER);
  // Trackers are paired by row number, so unequal counts end the comparison at once.
  if (na != nb) return std::printf("trackers: %d against %d\n", na, nb), 1;
  const std::map<int64_t, int32_t> ra = RowsByRuid(a), rb = RowsByRuid(b);
  const auto row = [](const std::map<int64_t, int32_t>& m, int64_t id) {
    auto it = m.find(id);
    // An identity that names no tracker gives -1, so two blips without a known tracker still
    // match.
    return it == m.end() ? -1 : it->second;
  };
  // Row identities differ between runs: those fields are compared by the row they name.
  const auto idRow = [&](const SceneDoc& d, const std::map<int64_t, int32_t>& m, int32_t t, int32_t at) {
    // The -2 marks a field that holds no identity, keeping it distinct from the -1 of an identity
    // without a row.
    return d.GetSafeType(A_TRACKER, t, at) == DT_LONGID ? row(m, d.GetLongId(A_TRACKER, t, at)) : -2;
  };
  for (int32_t t = 0; t < na; ++t) {
    // The larger count is used so that attributes present in just one scene are visited too.
    const int32_t attrs = std::max(a.GetCount(A_TRACKER, t), b.GetCount(A_TRACKER, t));
    for (int32_t at = 0; at < attrs; ++at) {
      const std::string where = "tracker " + std::to_string(t) + " attribute " + std::to_string(at);
      if (at == TRACKER_RUID || at == TRACKER_PLNSTACK) {
        ++c.fields;
        if (idRow(a, ra, t, at) != idRow(b, rb, t, at)) c.Differs(where + " row");
        continue;
      }
      c.Slot(where, A_TRACKER, t, at, -1, 2);
    }
  }
  // The first scene's active shot selects the blips in both scenes.
  const int32_t shot = a.activeShot;
  int32_t blips = 0;
  const int32_t frames = std::max(a.GetSafeCount(A_BLIP, shot), b.GetSafeCount(A_BLIP, shot));
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t n = BlipCount(a, shot, f);
    if (n != BlipCount(b, shot, f)) {
      c.Differs("frame " + std::to_string(f) + " blip count");
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      Blip x = GetBlip(a, shot, f, i), y = GetBlip(b, shot, f, i);
      ++blips;
      const int32_t tx = row(ra, x.trk), ty = row(rb, y.trk);
      // The identities were compared as rows above; zeroing them lets memcmp judge the remaining
      // bytes exactly, with no tolerance.
      x.trk = y.trk = 0;
      if (tx != ty || std::memcmp(&x, &y, sizeof x) != 0) c.Differs("frame " + std::to_string(f) + " blip " + std::to_string(i));
    }
  }
  std::printf("trackers %d (%d fields), blips %d: %d differ%s%s\n", na, c.fields, blips, c.differ,
              c.differ ? ", first: " : "", c.first.c_str());
  // A comparison without trackers or without blips also gives 1, so two empty scenes cannot pass
  // as a match.
  return c.differ == 0 && na > 0 && blips > 0 ? 0 : 1;
}

// An 8-bit RGB PNG of W x H; false on error.
bool WritePng(const std::string& path, int32_t w, int32_t h, const std::vector<unsigned char>& rgb) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any later png call ends
  // in the cleanup below. The null tests come first because png_jmpbuf needs a valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  // The default level takes four times as long for the same pixels.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed at w * 3 bytes; the cast comes first so the offset is computed in size_t.
  for (int32_t y = 0; y < h; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a late write error shows up here.
  return std::fclose(out) == 0;
}

// The array a starts at W, so a[0] to a[4] are W, H, FRAMES, DX and DY.
int Write(const char* dir, char** a) {
  SeqParams p;
  p.width = std::atoi(a[0]);
  p.height = std::atoi(a[1]);
  p.frames = std::atoi(a[2]);
  p.dtx = std::atof(a[3]);
  p.dty = std::atof(a[4]);
  p.spacing = 9.0;
  p.blobSigma = 2.2;
  const SeqGen gen(p);
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic increment gives each frame to one thread. A failure stops the others before they
    // claim another frame, though frames in progress are finished.
    for (int32_t f; !failed && (f = next++) < p.frames;) {
      char name[64];
      // Frames count from 0 but file names from 1: frame 0 becomes plate.0001.png.
      std::snprintf(name, sizeof name, "/plate.%04d.png", f + 1);
      const std::string path = std::string(dir) + name;
      const std::vector<uint16_t> rgb = gen.Render16(f);
      std::vector<unsigned char> row(rgb.size());
      // Rounds 16 bits to 8, as 65535 / 257 is 255: 128 gives 0, 129 gives 1 and 65535 gives 255.
      // The sum is done in int, so it cannot wrap. Despite its name, row holds the whole image.
      for (size_t i = 0; i < rgb.size(); ++i) row[i] = static_cast<unsigned char>((rgb[i] + 128) / 257);
      if (!WritePng(path, p.width, p.height, row)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(work);
  // The threads use this function's locals by reference, so they must end before it returns.
  for (std::thread& t : threads) t.join();
  return failed ? 2 : 0;
}

int Count(const char* path) {
  SceneDoc doc;
  if (!Open(doc, path)) return 2;
  const int32_t shot = doc.activeShot;
  int32_t frames = 0, blips = 0;
  for (int32_t f = 0; f < doc.GetSafeCount(A_BLIP, shot); ++f) {
    const int32_t n = BlipCount(doc, shot, f);
    // Only frames with blips are counted: counts of 0, 5 and 3 print as 2 frames and 8 blips.
    frames += n > 0;
    blips += n;
  }
  std::printf("frames %d blips %d trackers %d\n", frames, blips, doc.GetSafeCount(A_TRACKER));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitPrefs(1);
  InstallBatchHookTable();
  // Stays 2 when no command matches, so a usage error shares its status with a scene that cannot
  // be opened.
  int status = 2;
  if (argc == 8 && std::strcmp(argv[1], "write") == 0)
    status = Write(argv[2], argv + 3);
  else if (argc == 4 && std::strcmp(argv[1], "headless") == 0)
    status = Headless(argv[2], argv[3]);
  else if (argc == 4 && std::strcmp(argv[1], "compare") == 0)
    status = CompareScenes(argv[2], argv[3]);
  else if (argc == 3 && std::strcmp(argv[1], "count") == 0)
    status = Count(argv[2]);
  else
    std::fprintf(stderr, "usage: zvfeatures write DIR W H FRAMES DX DY | headless IN OUT | compare A B | count SCENE\n");
  // Commands return their status instead of exiting, so the hook table is removed after failures
  // too.
  UninstallBatchHookTable();
  return status;
}
