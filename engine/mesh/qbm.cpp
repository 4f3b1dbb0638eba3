/*
 * Writes a mesh's geometry lists to a flat binary file, compares such a file with the mesh and
 * reads it back, and uses this to move heavy geometry out of the scene at save time. The header's
 * counts come from the mesh, and one section table gives writer, verifier and reader the same
 * order and element sizes, so the three agree byte for byte. The save pass picks a file for a
 * mesh, reuses or writes it, and only then clears the geometry. The open pass fills the mesh again
 * from that file, from the imported file, or with a box.
 */
#include "mesh/qbm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/safefile.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/meshint.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// ReadQBM clears this on entry and Fail sets it, so it is empty after a successful read. Being per
// thread, a read elsewhere does not overwrite the reason.
thread_local std::string gError;

// One section of the file: the mesh list it images.
struct Section {
  int32_t attr;
  // type and len must describe the same element: ReadQBM creates the list from both and then reads
  // count * len raw bytes into it.
  int32_t type;
  int32_t len;
  // True when the count may only be zero or nv; ReadQBM refuses a file that breaks this.
  bool perVertex;
};

// In file order; the header's counts nv, nf, nn, ... follow the same order.
constexpr Section kSections[8] = {
    {MESH_VTX, DT_VEC, 24, false},       {MESH_FACE, DT_FACE, 16, false},   {MESH_NORMAL, DT_VEC, 24, true},
    {MESH_TEXC, DT_POINT, 16, true},     {MESH_VTXCOLOR, DT_INT, 4, true},  {MESH_ORIGVTX, DT_INT, 4, true},
    {MESH_ORIGNORM, DT_INT, 4, true},    {MESH_ORIGTEX, DT_INT, 4, true},
};

// Lets the header's counts be indexed by section number, so counts[1] is nf and counts[7] is not_.
// This holds only while the eight fields stay adjacent and in the order of kSections.
const int32_t* Counts(const QBMHeader& h) { return &h.nv; }

// Null when the row holds no list under this attribute; EachSectionPiece then fills the whole
// section with zeros.
const ListHdr* MeshList(const SceneDoc& doc, int32_t mesh, int32_t a) {
  if (MeshRow(doc, mesh).Type(a) != DT_LIS) return nullptr;
  return MeshRow(doc, mesh).AnyList(a);
}

// The bytes WriteQBM puts in section s for `count` elements: the list's
// elements, and its default element past its end (a list shorter than the
// vertex count breaks the lists' invariant, but never reads out of bounds).
template <typename F>
void EachSectionPiece(const ListHdr* list, int32_t elemLen, int32_t count, F&& piece) {
  const int32_t have = list ? std::min(list->Count(), count) : 0;
  // The stored elements go out as one block. A list of 5 in a section of 8 gives one piece of five
  // elements, then three pieces of one default each.
  if (have > 0) piece(list->Data(), static_cast<int64_t>(have) * elemLen);
  // 24 bytes is the largest len in kSections, so this covers one element of whichever section
  // asks.
  static const char zeros[24] = {};
  const void* dflt = list && list->Elem_Len() == elemLen ? list->Default() : zeros;
  for (int32_t i = have; i < count; ++i) piece(dflt, elemLen);
}

// Closes on scope exit, so the early returns of the functions below need no cleanup of their own.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// MAP_FAILED, not null, is the empty state because that is what a failed mmap returns; a failed
// mapping is therefore never unmapped.
struct Map {
  void* p = MAP_FAILED;
  size_t n = 0;
  ~Map() {
    if (p != MAP_FAILED) ::munmap(p, n);
  }
};

// n bytes at offset `at` of fd into dst; false on an error or an early end.
bool ReadAt(int fd, void* dst, size_t n, int64_t at) {
  char* p = static_cast<char*>(dst);
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(at));
    // A call interrupted by a signal is repeated. A short read moves p, n and at forward and
    // loops, while zero bytes mean the file ended early and count as failure.
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return true;
}

// Returns false so that a caller can record the reason and leave in one statement.
bool Fail(const char* why) {
  gError = why;
  return false;
}


// Empty when there are no preferences or the entry is not a string.
std::string MeshAreaFolder() {
  Str s;
  if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_MESHDDAREA) == DT_STR)
    AppPrefs->GetString(s, PREF_FOLDER, PREF_FOLDER_MESHDDAREA);
  return s.Text();
}

bool ExistsNonEmpty(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// State 0 makes ReloadDeDupedMeshes pass the mesh by, as its geometry stays in the scene.
void MarkKept(SceneDoc& doc, int32_t mesh) { SetMeshDeDupe(doc, mesh, "", 0); }

// The geometry is gone from the document after this, so a file that can restore it must exist
// first. An empty path with state 1 leaves the imported file as the source for the reload.
void MoveOut(SceneDoc& doc, int32_t mesh, const std::string& path) {
  ClearMeshGeometry(doc, mesh);
  SetMeshDeDupe(doc, mesh, path.c_str(), 1);
}

// Stands in for geometry that could not be reloaded. The box is read before the geometry is
// cleared, and an inverted one (low above high on some axis) is replaced by a cube from -5 to 5.
void PlaceholderBox(SceneDoc& doc, int32_t mesh) {
  Vector lo, hi;
  GetMeshBBox(doc, mesh, lo, hi);
  ClearMeshGeometry(doc, mesh);
  if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) lo = Vector(-5, -5, -5), hi = Vector(5, 5, 5);
  // The bits of k choose low or high for x, y and z: k = 5 is binary 101 and gives (hi.x, lo.y,
  // hi.z). The face table relies on this numbering.
  for (int32_t k = 0; k < 8; ++k)
    SetMeshVtx(doc, mesh, k, Vector(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z));
  static const int32_t kFaces[12][3] = {{0, 1, 5}, {5, 4, 0}, {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3},
                                        {2, 0, 4}, {4, 6, 2}, {4, 5, 7}, {7, 6, 4}, {1, 0, 2}, {2, 3, 1}};
  for (int32_t f = 0; f < 12; ++f) SetMeshFace(doc, mesh, f, MeshFace{3, {kFaces[f][0], kFaces[f][1], kFaces[f][2]}});
  UpdateVtxs(doc, mesh);
}

}  // namespace

const std::string& LastQBMError() { return gError; }

// Counted in 4-byte words: 6 for a vertex or normal, 4 for a face or texture coordinate, 1 for the
// integer sections, 16 for the header. With 8 vertices, 12 faces and nothing else this is 4 * (48
// + 48 + 16) = 448 bytes.
int64_t QBMFileSize(const QBMHeader& h) {
  const int64_t nv = h.nv, nf = h.nf, nn = h.nn, nt = h.nt;
  const int64_t small = static_cast<int64_t>(h.nc) + h.nov + h.non + h.not_;
  return 4 * (6 * nv + 4 * nf + 6 * nn + 4 * nt + small + 16);
}

int64_t MakeQBMHeader(const SceneDoc& doc, int32_t mesh, QBMHeader& out) {
  // The reserved words must be zero in each header, because VerifyQBM compares all 64 bytes.
  std::memset(&out, 0, sizeof out);
  out.magic = kQBMMagic;
  out.version = 1;
  out.nv = MeshRow(doc, mesh).VertexCount();
  out.nf = MeshRow(doc, mesh).FaceCount();
  // An optional list counts as nv or as absent, whatever its own length; EachSectionPiece evens
  // out the difference when the section is written.
  out.nn = MeshRow(doc, mesh).NormalCount() > 0 ? out.nv : 0;
  out.nt = MeshRow(doc, mesh).TexCoordCount() > 0 ? out.nv : 0;
  out.nc = MeshRow(doc, mesh).VertexColorCount() > 0 ? out.nv : 0;
  out.nov = HasOriginalVertexNumbers(doc, mesh) ? out.nv : 0;
  out.non = HasOriginalNormalNumbers(doc, mesh) ? out.nv : 0;
  out.not_ = HasOriginalTextureNumbers(doc, mesh) ? out.nv : 0;
  return QBMFileSize(out);
}

bool WriteQBM(const SceneDoc& doc, int32_t mesh, const char* path) {
  if (!path || !*path || mesh < 0 || mesh >= NMesh(doc)) return false;
  QBMHeader h;
  const int64_t size = MakeQBMHeader(doc, mesh, h);
  std::string temp;
  bool ok = false;
  {
    // This scope ends before the rename, so the mapping and the descriptor are released by then.
    Fd f;
    // A dead writer's temporaries beside path go first.
    f.fd = CreateTempBeside(path, temp, true);
    if (f.fd < 0) return false;
    // Reserve the blocks first: a full disk fails here, not as a fault in the mapping.
    if (::posix_fallocate(f.fd, 0, size) == 0) {
      Map m;
      m.n = static_cast<size_t>(size);
      m.p = ::mmap(nullptr, m.n, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
      if (m.p != MAP_FAILED) {
        unsigned char* out = static_cast<unsigned char*>(m.p);
        std::memcpy(out, &h, sizeof h);
        out += sizeof h;
        const int32_t* counts = Counts(h);
        for (int s = 0; s < 8; ++s) {
          if (counts[s] == 0) continue;
          EachSectionPiece(MeshList(doc, mesh, kSections[s].attr), kSections[s].len, counts[s],
                           [&](const void* src, int64_t n) {
                             std::memcpy(out, src, static_cast<size_t>(n));
                             out += n;
                           });
        }
        // The pieces must add up to exactly the computed size, or the table and QBMFileSize
        // disagree and the file is given up.
        ok = out == static_cast<unsigned char*>(m.p) + size && ::msync(m.p, m.n, MS_SYNC) == 0;
      }
    }
    // The data is flushed before the rename, so that the final name does not come to stand for
    // contents not yet on disk.
    if (ok) ok = ::fsync(f.fd) == 0;
  }
  // The rename replaces an existing file in one step; until then path keeps its old contents.
  if (ok) ok = ::rename(temp.c_str(), path) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool VerifyQBM(const SceneDoc& doc, int32_t mesh, const char* path) {
  if (!path || !*path || mesh < 0 || mesh >= NMesh(doc)) return false;
  QBMHeader h;
  const int64_t size = MakeQBMHeader(doc, mesh, h);
  Fd f;
  f.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return false;
  struct stat st{};
  // With the sizes equal, the walk below cannot leave the mapping, since both follow the same
  // counts.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return false;
  Map m;
  m.n = static_cast<size_t>(size);
  m.p = ::mmap(nullptr, m.n, PROT_READ, MAP_PRIVATE, f.fd, 0);
  if (m.p == MAP_FAILED) return false;
  const unsigned char* in = static_cast<const unsigned char*>(m.p);
  // Equal headers mean equal counts, so from here the sections line up.
  if (std::memcmp(in, &h, sizeof h) != 0) return false;
  in += sizeof h;
  bool same = true;
  const int32_t* counts = Counts(h);
  for (int s = 0; s < 8 && same; ++s) {
    if (counts[s] == 0) continue;
    EachSectionPiece(MeshList(doc, mesh, kSections[s].attr), kSections[s].len, counts[s],
                     [&](const void* src, int64_t n) {
                       // Once a difference is found, the remaining pieces of the section are
                       // skipped over without comparing.
                       if (same && std::memcmp(in, src, static_cast<size_t>(n)) != 0) same = false;
                       in += n;
                     });
  }
  return same && in == static_cast<const unsigned char*>(m.p) + size;
}

bool ReadQBM(SceneDoc& doc, const char* path, int32_t* mesh) {
  gError.clear();
  if (!path || !*path) return Fail("no file name");
  Fd f;
  f.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return Fail(std::strerror(errno));
  struct stat st{};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (st.st_size < static_cast<off_t>(sizeof(QBMHeader))) return Fail("shorter than a mesh file header");
  QBMHeader h;
  if (!ReadAt(f.fd, &h, sizeof h, 0)) return Fail("cannot read the file");
  // Everything is checked before the mesh is touched.
  if (h.magic != kQBMMagic) return Fail("not a mesh file (wrong magic)");
  if (h.version != 1) return Fail("unknown mesh file version");
  const int32_t* counts = Counts(h);
  for (int s = 0; s < 8; ++s) {
    if (counts[s] < 0) return Fail("negative element count");
    // For example, nv = 100 allows nn = 0 or nn = 100, but not 99.
    if (kSections[s].perVertex && counts[s] != 0 && counts[s] != h.nv)
      return Fail("per-vertex count differs from the vertex count");
  }
  // Checked before the lists are created, so a header with huge counts cannot cause an allocation
  // larger than the file itself.
  if (QBMFileSize(h) != static_cast<int64_t>(st.st_size)) return Fail("file size disagrees with the counts");
  static const Vector kZeroVec(0, 0, 0), kNormalDflt(1, 0, 0);
  static const MeshFace kFaceDflt{0, {-1, -1, -1}};
  static const Point kTexDflt(0, 0);
  static const int32_t kIntDflt = 0;
  const void* defaults[8] = {&kZeroVec, &kFaceDflt, &kNormalDflt, &kTexDflt, &kIntDflt, &kIntDflt, &kIntDflt, &kIntDflt};
  // Each section is read straight into its list: one copy, as a plain read.
  std::unique_ptr<ListHdr> lists[8];
  int64_t at = sizeof h;
  for (int s = 0; s < 8; ++s) {
    if (counts[s] == 0) continue;
    const int64_t bytes = static_cast<int64_t>(counts[s]) * kSections[s].len;
    // The default element must match the section's type, as it is handed to the new list together
    // with the element length.
    lists[s] = std::make_unique<ListHdr>(kSections[s].type, defaults[s], kSections[s].len);
    if (!ReadAt(f.fd, lists[s]->ResizeForFill(counts[s]), static_cast<size_t>(bytes), at))
      return Fail("cannot read the file");
    at += bytes;
  }
  // Positions, normals and texture coordinates are finite numbers.
  static const struct {
    int section;
    const char* what;
  } kNumbers[] = {{0, "vertex"}, {2, "normal"}, {3, "texture coordinate"}};
  for (const auto& n : kNumbers) {
    if (!lists[n.section]) continue;
    const double* v = static_cast<const double*>(lists[n.section]->Data());
    // Number of doubles in an element: 24 / 8 = 3 for vertices and normals, 16 / 8 = 2 for texture
    // coordinates.
    const int32_t per = kSections[n.section].len / 8;
    for (int32_t i = 0; i < counts[n.section]; ++i)
      for (int32_t k = 0; k < per; ++k)
        if (!std::isfinite(v[static_cast<size_t>(i) * per + k])) {
          char why[96];
          std::snprintf(why, sizeof why, "%s %d holds a coordinate that is not a finite number", n.what, i);
          return Fail(why);
        }
  }
  if (lists[1]) {
    const MeshFace* faces = static_cast<const MeshFace*>(lists[1]->Data());
    for (int32_t i = 0; i < h.nf; ++i)
      for (int k = 0; k < 3; ++k)
        if (faces[i].v[k] < 0 || faces[i].v[k] >= h.nv) return Fail("a face names a vertex that is not in the file");
  }

  // A null or negative mesh number is passed on as -1, which asks for a new mesh.
  const int32_t target = SetUpImportedMesh(doc, path, mesh && *mesh >= 0 ? *mesh : -1);
  // release() hands each list over to the document, so the unique_ptr no longer frees it.
  for (int s = 0; s < 8; ++s)
    if (lists[s]) MeshEdit(doc, target).ReplaceList(kSections[s].attr, lists[s].release());
  DropMeshScratch(doc, target);
  UpdateVtxs(doc, target);
  UpdateTexCos(doc, target);
  if (mesh) *mesh = target;
  return true;
}

// ---- de-duplication ----

int32_t GetMeshDeDupe(const SceneDoc& doc, int32_t mesh, std::string& path) {
  // Raw: the scratch record of the row, not a stored value.
  if (NodeScratch* s = doc.FindScratch(DeDupeScratch::kId, A_MESH, mesh)) {
    // The scratch record wins over the row's stored values, so a save can find the file used last
    // time even after the row was rolled back.
    path = static_cast<DeDupeScratch*>(s)->path;
    return s->value;
  }
  path = SlotText(doc, A_MESH, mesh, MESH_DEDUPEFILE);
  return MeshRow(doc, mesh).DedupeState();
}

// Keeps the row and the scratch record in step; the old record is removed first so that the mesh
// does not gather several. A null path is stored as an empty one.
void SetMeshDeDupe(SceneDoc& doc, int32_t mesh, const char* path, int32_t state) {
  MeshEdit(doc, mesh).SetDedupe(state, path ? path : "");
  // Raw: the scratch record of the row (never saved) replaced.
  if (NodeScratch* s = doc.FindScratch(DeDupeScratch::kId, A_MESH, mesh)) doc.RemoveMeshScratch(s, mesh, -1);
  doc.AddScratch(new DeDupeScratch(state, path ? path : ""), A_MESH, mesh);  // raw: as above
}

// Modes 4 and 5 use the scene's own folder once it has a name, the others the mesh area. Modes 5
// and 7 put the scene name in front. With scene "shot", mesh "Left Arm.1" and a Ruid of 0x2a, mode
// 5 gives shot_Left_Arm_1_2a.qbm and mode 4 gives Left_Arm_1_2a.qbm.
std::string DeDupeFileName(const SceneDoc& doc, int32_t mesh, int32_t mode) {
  Str drive, folder, name;
  doc.file_name.SplitPath(&drive, &folder, &name, nullptr);
  const bool named = doc.file_name.Len() > 0;
  std::string dir;
  if ((mode == 4 || mode == 5) && named)
    dir = std::string(drive.Text()) + folder.Text();
  else
    dir = MeshAreaFolder();
  const std::string scene = named ? name.Text() : "untitled";
  std::string part;
  for (char c : SlotText(doc, A_MESH, mesh, MESH_NAME)) {
    // Spaces and dots become underscores; other characters outside letters, digits and underscore
    // are dropped.
    if (c == ' ' || c == '.') c = '_';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') part += c;
  }
  const unsigned long long ruid = static_cast<unsigned long long>(MeshRow(doc, mesh).Ruid());
  Str file;
  if (mode == 5 || mode == 7)
    file.Format("%s_%s_%llx.qbm", scene.c_str(), part.c_str(), ruid);
  else
    file.Format("%s_%llx.qbm", part.c_str(), ruid);
  return JoinMeshPath(dir, file.Text());
}

int32_t DeDupeMeshesForSave(SceneDoc& doc) {
  // The preference is in MiB: a value of 2 gives 2097152 bytes.
  const int64_t threshold = static_cast<int64_t>(PrefDouble(PREF_meshDeDupeMin) * 1024.0 * 1024.0);
  // The scene's own mode goes first; -1 there defers to the preference, and -1 in both leads to
  // the question below.
  int32_t mode = doc.GetSafeType(A_SCENE, SCENE_DEDUPEMODE) == DT_INT ? doc.GetInt(A_SCENE, SCENE_DEDUPEMODE) : -1;
  if (mode == -1) mode = PrefInt(PREF_meshDeDupeMode);
  const int32_t n = NMesh(doc);
  QBMHeader h;
  if (mode == -1) {
    bool big = false;
    // Only the returned size matters here. The user is not asked unless at least one mesh reaches
    // the threshold.
    for (int32_t m = 0; m < n && !big; ++m) big = MakeQBMHeader(doc, m, h) >= threshold;
    if (!big) {
      for (int32_t m = 0; m < n; ++m) MarkKept(doc, m);
      return 0;
    }
    const int32_t a = CurrentMeshFileHooks().AskDeDupeMode(
        "Change mesh de-duplication mode to 'Scene, Versioned'(YES)? Or leave it at 'Never'(NO)?\r"
        "There are several other modes available via the preferences.\r"
        "Read 'Mesh De-Duplication' in the manual for details.");
    // A negative answer cancels, before any mesh has been changed.
    if (a < 0) return -1;
    mode = a > 0 ? 5 : 0;
    // Storing the answer replaces the -1, so later saves that defer to the preference do not ask
    // again.
    if (AppPrefs) SetPrefInt(PREF_meshDeDupeMode, mode);
  }
  if (mode <= 0) {
    for (int32_t m = 0; m < n; ++m) MarkKept(doc, m);
    return 0;
  }
  int32_t moved = 0;
  for (int32_t m = 0; m < n; ++m) {
    const std::string import = SlotText(doc, A_MESH, m, MESH_FILENAME);
    // The imported file itself serves as the store, so nothing is written. Modes 1 to 3 do not
    // look at the threshold.
    if (mode == 1) {
      if (ExistsNonEmpty(import)) {
        MoveOut(doc, m, "");
        ++moved;
      } else {
        MarkKept(doc, m);
      }
      continue;
    }
    if (mode == 2 || mode == 3) {
      if (!ExistsNonEmpty(import)) {
        MarkKept(doc, m);
        continue;
      }
      std::string drive, folder, name;
      SplitMeshPath(import.c_str(), &drive, &folder, &name, nullptr);
      const std::string target =
          mode == 2 ? drive + folder + name + ".qbm" : JoinMeshPath(MeshAreaFolder(), name + ".qbm");
      // A file that already matches is left alone; if it does not and writing fails, the mesh
      // stays in the scene.
      if (!VerifyQBM(doc, m, target.c_str()) && !WriteQBM(doc, m, target.c_str())) {
        MarkKept(doc, m);
        continue;
      }
      MoveOut(doc, m, target);
      ++moved;
      continue;
    }
    std::string prev;
    const int32_t state = GetMeshDeDupe(doc, m, prev);
    // A mesh that shrank below the threshold returns to the scene, and its earlier record is
    // cleared.
    if (MakeQBMHeader(doc, m, h) < threshold) {
      if (state) MarkKept(doc, m);
      continue;
    }
    std::string target;
    // The previous file is taken again while it still matches the mesh, even if the mode would now
    // give another name.
    if (state && !prev.empty() && VerifyQBM(doc, m, prev.c_str())) {
      target = prev;
    } else {
      target = DeDupeFileName(doc, m, mode);
      if (!VerifyQBM(doc, m, target.c_str()) && !WriteQBM(doc, m, target.c_str())) {
        if (state) MarkKept(doc, m);
        continue;
      }
    }
    MoveOut(doc, m, target);
    ++moved;
  }
  return moved;
}

int32_t ReloadDeDupedMeshes(SceneDoc& doc) {
  int32_t boxes = 0;
  for (int32_t m = 0; m < NMesh(doc); ++m) {
    if (MeshRow(doc, m).Type(MESH_DEDUPESTATE) != DT_INT || MeshRow(doc, m).DedupeState() == 0)
      continue;
    // Copied before ReadQBM, which sets the mesh up under the .qbm path; the original import name
    // and date are then put back.
    const std::string a = SlotText(doc, A_MESH, m, MESH_FILENAME);
    const std::string b = SlotText(doc, A_MESH, m, MESH_FILEDATE);
    const std::string c = SlotText(doc, A_MESH, m, MESH_DEDUPEFILE);
    int32_t target = m;
    if (!c.empty() && ReadQBM(doc, c.c_str(), &target)) {
      SetMeshFileInfo(doc, m, a.c_str(), b.c_str());
      continue;
    }
    target = m;
    // Second choice, also the normal route for mode 1, which stores no .qbm path.
    if (!a.empty() && ReadMeshFileByType(doc, a.c_str(), &target)) continue;
    PlaceholderBox(doc, m);
    ++boxes;
  }
  return boxes;
}

}  // namespace zv
