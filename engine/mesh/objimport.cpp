/*
 * Turns OBJ text into the lists of a mesh. The reader collects positions, normals, texture
 * coordinates and faces in tables, and gives a position used with several normal and texture pairs
 * one extra vertex for each further pair. After parsing, the user may be asked to merge vertices
 * that differ only in their normals; then the tables are written out in one pass. Parsing, asking
 * and building must run in this order, because each step works on the tables the one before left.
 * Failures leave their reason in a per-thread string.
 */
#include "mesh/objimport.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/normals.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Cleared at the start of each ReadOBJ and handed out by reference, so a caller who needs the text
// after another import must copy it.
thread_local std::string gError;

// Most elements one table may hold: vertex numbers and their complements
// must stay within int32.
constexpr int32_t kMaxElems = 0x7fff0000;

struct ObjFace {
  int32_t flg;
  // The sign tells the two kinds apart even for extra vertex 0: ~0 is -1 and ~4 is -5.
  int32_t c[3];  // a vertex number, or ~e for extra vertex e
};

// The first normal and texture pair seen with a position, -1 for none, and the head of the chain
// of its extra vertices, also -1 when empty.
struct Slot {
  int32_t normal, tex, next;
};

// A further pair of the position pos; next links the extra vertices of the same position.
struct Extra {
  int32_t pos, normal, tex, next;
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next whitespace-separated token of at most maxLen characters (a longer
// run continues as the next token, as a width-limited %s scan reads it).
const char* NextToken(const char*& p, size_t maxLen, size_t& len) {
  while (IsBlank(*p)) ++p;
  if (!*p) return nullptr;
  const char* start = p;
  while (*p && !IsBlank(*p) && static_cast<size_t>(p - start) < maxLen) ++p;
  len = static_cast<size_t>(p - start);
  return start;
}

// Up to n doubles after the keyword; reading stops at the first that does
// not parse, and the rest stay 0.
void ReadNumbers(const char* p, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0;
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves end at p when it converts nothing.
    if (end == p) return;
    out[i] = v;
    p = end;
  }
}

// One field of a corner: the integer at p (0 when none), p moved past it.
long long CornerField(const char*& p, const char* end) {
  // The field is copied so that the conversion cannot run past the token. Up to 63 characters are
  // kept, and the rest up to the slash is skipped so that the next field starts in the right
  // place.
  char buf[64];
  size_t n = 0;
  while (p < end && *p != '/' && n + 1 < sizeof buf) buf[n++] = *p++;
  while (p < end && *p != '/') ++p;
  buf[n] = 0;
  return std::strtoll(buf, nullptr, 10);
}

// An OBJ number (1-based, negative: from the end so far) as an index into a
// table of count elements; out of range gives -1.
int32_t ResolveIndex(long long raw, int32_t count) {
  if (raw > INT32_MAX || raw < -static_cast<long long>(INT32_MAX)) return -1;  // beyond any table
  long long k = raw - 1;
  // With count 10, raw 1 gives 0, raw -1 gives -2 + 11 = 9, and raw 0, an empty field, gives -1 +
  // 11 = 10, which is out of range and so -1.
  if (k < 0) k += static_cast<long long>(count) + 1;
  return k >= 0 && k < count ? static_cast<int32_t>(k) : -1;
}

class ObjReader {
 public:
  ObjReader(SceneDoc& doc, int32_t mesh, const std::string& folder, MeshFileHooks& hooks)
      : doc_(doc), mesh_(mesh), folder_(folder), hooks_(hooks) {}

  bool Parse(FILE* f);
  void AskStripNormals();
  void Build();
  int32_t Unrecognized() const { return unknown_; }
  bool HasNormals() const { return keepNormals_; }

 private:
  // Setting tooMany_ also ends the loop in Parse, which then reports the failure.
  bool Full(int32_t count) {
    if (count < kMaxElems) return false;
    tooMany_ = true;
    return true;
  }
  // NaN and infinities ("nan", "inf", 1e999) are no coordinates: the file is refused.
  bool Finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) {
        badLine_ = lineNo_;
        return false;
      }
    return true;
  }
  int32_t Corner(const char* tok, size_t len);
  void Line(char* line);
  void StripWithoutTextures();
  void StripWithTextures();

  // The document and the hooks are held by reference and must outlive the reader.
  SceneDoc& doc_;
  int32_t mesh_;
  std::string folder_;
  MeshFileHooks& hooks_;  // the import's questions
  PagedTab<Vector> pos_, nrm_;
  PagedTab<Point> tex_;
  PagedTab<ObjFace> faces_;
  // Kept in step with pos_, one slot for each position.
  PagedTab<Slot> slots_;
  // extras2_ is scratch for StripWithTextures, the recount without normals.
  PagedTab<Extra> extras_, extras2_;
  int32_t unknown_ = 0;
  int64_t lineNo_ = 0, badLine_ = 0;
  // keepNormals_ decides whether Build writes normals; it starts as sawNormals_ and stripping
  // clears it.
  bool sawNormals_ = false, sawTex_ = false, keepNormals_ = false, tooMany_ = false;
};

// Finds or makes the vertex for one "v/t/n" token. If corners 5/1, 5/2 and 5/1 come first for
// position 4, the first claims its slot and returns 4, the second makes extra vertex 0 and returns
// -1, and the third matches the slot and returns 4 again.
int32_t ObjReader::Corner(const char* tok, size_t len) {
  const char* p = tok;
  const char* end = tok + len;
  const long long rv = CornerField(p, end);
  long long rt = 0, rn = 0;
  if (p < end && *p == '/') {
    ++p;
    rt = CornerField(p, end);
    if (p < end && *p == '/') {
      ++p;
      rn = CornerField(p, end);
    }
  }
  // Numbers are resolved against the tables as filled so far, so negative ones count back from the
  // latest element read.
  const int32_t v = ResolveIndex(rv, pos_.Count());
  // A corner naming no known position falls back to vertex 0; if the file ends without positions,
  // Build drops the faces.
  if (v < 0) return 0;
  const int32_t t = ResolveIndex(rt, tex_.Count());
  const int32_t n = ResolveIndex(rn, nrm_.Count());
  Slot& s = slots_[v];
  if (s.normal == n && s.tex == t) return v;
  if (s.normal == -1 && s.tex == -1) {
    s.normal = n, s.tex = t;
    return v;
  }
  for (int32_t e = s.next; e >= 0; e = extras_[e].next)
    if (extras_[e].normal == n && extras_[e].tex == t) return ~e;
  // The sum is tested because Build numbers the extra vertices after the positions.
  if (Full(pos_.Count() + extras_.Count())) return 0;
  const int32_t e = extras_.Count();
  extras_.Append(Extra{v, n, t, s.next});
  s.next = e;
  return ~e;
}

void ObjReader::Line(char* line) {
  const char* p = line;
  size_t len = 0;
  const char* key = NextToken(p, 1000, len);
  if (!key) return;
  // len is captured by reference, so a branch may overwrite it only because no keyword test
  // follows.
  const auto is = [&](const char* k) { return std::strlen(k) == len && std::memcmp(key, k, len) == 0; };
  if (is("v") || is("vn")) {
    double x[3];
    ReadNumbers(p, x, 3);
    if (!Finite(x, 3)) return;
    // A quarter turn about X, which keeps the handedness: (0,1,0) becomes (0,0,1), and (0,0,1)
    // becomes (0,-1,0).
    const Vector zup(x[0], -x[2], x[1]);
    if (len == 1) {
      if (Full(pos_.Count())) return;
      pos_.Append(zup);
      slots_.Append(Slot{-1, -1, -1});
    } else {
      if (Full(nrm_.Count())) return;
      nrm_.Append(zup);
      sawNormals_ = true;
    }
  } else if (is("vt")) {
    double uv[2];
    ReadNumbers(p, uv, 2);
    if (!Finite(uv, 2)) return;
    if (Full(tex_.Count())) return;
    tex_.Append(Point(uv[0], uv[1]));
    sawTex_ = true;
  } else if (is("f")) {
    int32_t c[4];
    int k = 0;
    size_t tl = 0;
    const char* toks[4];
    size_t lens[4];
    for (; k < 4; ++k) {
      toks[k] = NextToken(p, 60, tl);
      if (!toks[k]) break;
      lens[k] = tl;
    }
    // Tested before Corner runs, so that an incomplete face creates no extra vertices.
    if (k < 3) return;
    // One is added because a quad appends two faces.
    if (Full(faces_.Count() + 1)) return;
    for (int i = 0; i < k; ++i) c[i] = Corner(toks[i], lens[i]);
    if (k == 3) {
      faces_.Append(ObjFace{7, {c[0], c[1], c[2]}});
    } else {
      // A quad is cut from its first to its third corner: corners 0 1 2 3 give (0,1,2) and
      // (0,2,3).
      faces_.Append(ObjFace{3, {c[0], c[1], c[2]}});
      faces_.Append(ObjFace{6, {c[0], c[2], c[3]}});
    }
  } else if (is("o")) {
    const char* name = NextToken(p, 1000, len);
    if (name) MeshEdit(doc_, mesh_).SetName(std::string(name, len).c_str());
  } else if (is("usemap")) {
    const char* name = NextToken(p, 1000, len);
    if (!name) return;
    const std::string file = JoinMeshPath(folder_, std::string(name, len));
    // Opened only to see that the file exists; otherwise the mesh's texture setting stays as it
    // is.
    if (FILE* t = std::fopen(file.c_str(), "rb")) {
      std::fclose(t);
      MeshEdit(doc_, mesh_).SetTextureFile(file.c_str());
    }
  } else if (*key == '#' || is("g") || is("s") || is("usemtl") || is("mtllib") || is("maplib")) {
    // ignored
  } else {
    ++unknown_;
  }
}

bool ObjReader::Parse(FILE* f) {
  char line[1024];
  bool lineStart = true;  // a line longer than the buffer comes in pieces
  while (!tooMany_ && badLine_ == 0 && std::fgets(line, sizeof line, f)) {
    if (lineStart) ++lineNo_;
    lineStart = std::strchr(line, '\n') != nullptr;
    Line(line);
  }
  if (badLine_ != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Line %lld of the OBJ file gives a coordinate that is not a finite number.",
                  static_cast<long long>(badLine_));
    gError = text;
    return false;
  }
  if (tooMany_) {
    char text[128];
    std::snprintf(text, sizeof text, "The OBJ file holds more than %d elements of one kind.", kMaxElems);
    gError = text;
    return false;
  }
  // fgets returns null at the end of the file and on a read error alike; ferror tells them apart.
  if (std::ferror(f)) {
    gError = "The OBJ file could not be read to its end.";
    return false;
  }
  keepNormals_ = sawNormals_;
  return true;
}

// Without texture numbers the extra vertices of a position differ only in their normals, so each
// corner goes back to its position. The faces must be rewritten before extras_ is cleared.
void ObjReader::StripWithoutTextures() {
  for (int32_t i = 0; i < faces_.Count(); ++i)
    for (int32_t& c : faces_[i].c)
      if (c < 0) c = extras_[~c].pos;
  for (int32_t v = 0; v < slots_.Count(); ++v) slots_[v].normal = -1, slots_[v].next = -1;
  extras_.Clear();
  keepNormals_ = false;
}

void ObjReader::StripWithTextures() {
  // Counts the vertices again as if there were no normals: map[e] is the
  // vertex each old extra vertex becomes (a number, or ~ a new extra).
  PagedTab<int32_t> map;
  // Each extra vertex hangs on the chain of one slot, so the walk below fills every entry.
  map.GrowZeroed(extras_.Count());
  extras2_.Clear();
  for (int32_t v = 0; v < slots_.Count(); ++v) {
    // Extra vertices from here on belong to this position, so the search never merges across
    // positions.
    const int32_t first2 = extras2_.Count();
    for (int32_t e = slots_[v].next; e >= 0; e = extras_[e].next) {
      const int32_t t = extras_[e].tex;
      if (t == slots_[v].tex) {
        map[e] = v;
        continue;
      }
      int32_t hit = -1;
      for (int32_t k = first2; k < extras2_.Count() && hit < 0; ++k)
        if (extras2_[k].tex == t) hit = k;
      if (hit < 0) {
        hit = extras2_.Count();
        extras2_.Append(Extra{v, -1, t, -1});
      }
      map[e] = ~hit;
    }
  }
  const int32_t nv = pos_.Count();
  char text[256];
  std::snprintf(text, sizeof text,
                "Do you want to strip the normals from this object? That will reduce the number of generated "
                "vertices from %d to %d (%d in input).",
                nv + extras_.Count(), nv + extras2_.Count(), nv);
  // Nothing but the scratch tables has changed so far, so a "no" leaves the import as it was. The
  // question is skipped when stripping would save no vertex.
  if (extras2_.Count() == extras_.Count() || !hooks_.AskYesNo(text)) return;
  for (int32_t i = 0; i < faces_.Count(); ++i)
    for (int32_t& c : faces_[i].c)
      if (c < 0) c = map[~c];
  for (int32_t v = 0; v < slots_.Count(); ++v) slots_[v].normal = -1, slots_[v].next = -1;
  extras_.Clear();
  // The order is kept, so that k is still the number the faces took from map.
  for (int32_t k = 0; k < extras2_.Count(); ++k) {
    Extra x = extras2_[k];
    x.next = slots_[x.pos].next;
    slots_[x.pos].next = k;
    extras_.Append(x);
  }
  keepNormals_ = false;
}

void ObjReader::AskStripNormals() {
  // Normals that caused no extra vertex cost nothing, so there is nothing to ask.
  if (!sawNormals_ || extras_.Count() == 0) return;
  if (!sawTex_) {
    const int32_t nv = pos_.Count();
    char text[256];
    std::snprintf(text, sizeof text,
                  "Do you want to strip the normals from this object? That will reduce the number of generated "
                  "vertices from %d to %d.",
                  nv + extras_.Count(), nv);
    if (hooks_.AskYesNo(text)) StripWithoutTextures();
    return;
  }
  StripWithTextures();
}

template <typename T, typename F>
void PutList(SceneDoc& doc, int32_t mesh, int32_t attr, int32_t type, const T& dflt, int32_t n, F&& fill) {
  auto* list = new ListHdr(type, &dflt, static_cast<int32_t>(sizeof(T)));
  list->Reserve(n);
  T* out = static_cast<T*>(list->Data());
  for (int32_t i = 0; i < n; ++i) out[i] = fill(i);
  MeshEdit(doc, mesh).ReplaceList(attr, list);
}

// Final vertices are the nv positions in file order, then the extra vertices. With nv 8, a corner
// stored as ~2 becomes vertex 10.
void ObjReader::Build() {
  const int32_t nv = pos_.Count(), ne = extras_.Count(), n = nv + ne;
  // The position, normal and texture numbers of every final vertex.
  const auto posOf = [&](int32_t i) { return i < nv ? i : extras_[i - nv].pos; };
  const auto nrmOf = [&](int32_t i) { return i < nv ? slots_[i].normal : extras_[i - nv].normal; };
  const auto texOf = [&](int32_t i) { return i < nv ? slots_[i].tex : extras_[i - nv].tex; };
  PutList(doc_, mesh_, MESH_VTX, DT_VEC, Vector(0, 0, 0), n, [&](int32_t i) { return pos_[posOf(i)]; });
  if (keepNormals_)
    PutList(doc_, mesh_, MESH_NORMAL, DT_VEC, Vector(1, 0, 0), n, [&](int32_t i) {
      const int32_t k = nrmOf(i);
      return k >= 0 ? nrm_[k] : Vector(0, 0, 0);
    });
  if (sawTex_)
    PutList(doc_, mesh_, MESH_TEXC, DT_POINT, Point(0, 0), n, [&](int32_t i) {
      const int32_t k = texOf(i);
      return k >= 0 ? tex_[k] : Point(0, 0);
    });
  PutList(doc_, mesh_, MESH_ORIGVTX, DT_INT, int32_t{-1}, n, posOf);
  if (keepNormals_) PutList(doc_, mesh_, MESH_ORIGNORM, DT_INT, int32_t{-1}, n, nrmOf);
  if (sawTex_) PutList(doc_, mesh_, MESH_ORIGTEX, DT_INT, int32_t{-1}, n, texOf);
  // Without any vertex a face has nothing to name: the faces are dropped.
  const int32_t nf = n > 0 ? faces_.Count() : 0;
  PutList(doc_, mesh_, MESH_FACE, DT_FACE, MeshFace{0, {-1, -1, -1}}, nf, [&](int32_t i) {
    const ObjFace& f = faces_[i];
    MeshFace out;
    out.flg = f.flg;
    for (int k = 0; k < 3; ++k) out.v[k] = f.c[k] >= 0 ? f.c[k] : nv + ~f.c[k];
    return out;
  });
}

}  // namespace

const std::string& LastOBJError() { return gError; }

// The two failures before SetUpImportedMesh leave the document untouched; a parse failure comes
// after the mesh has been set up, and *mesh is then not written.
bool ReadOBJ(SceneDoc& doc, const char* path, int32_t* mesh) {
  gError.clear();
  if (!path || !*path) {
    gError = "No file name.";
    return false;
  }
  FILE* f = std::fopen(path, "r");
  if (!f) {
    gError = std::strerror(errno);
    return false;
  }
  // The stream uses this buffer until fclose, so it must outlast the reading; being static also
  // keeps 64 KB off the stack.
  static thread_local char buffer[1 << 16];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  // The mesh must exist before parsing, because "o" and "usemap" lines write to its row directly.
  const int32_t m = SetUpImportedMesh(doc, path, mesh && *mesh >= 0 ? *mesh : -1);
  std::string drive, folder;
  SplitMeshPath(path, &drive, &folder, nullptr, nullptr);
  MeshFileHooks& hooks = CurrentMeshFileHooks();
  ObjReader reader(doc, m, drive + folder, hooks);
  const bool parsed = reader.Parse(f);
  std::fclose(f);
  if (!parsed) return false;
  if (reader.Unrecognized() > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%d unrecognized elements", reader.Unrecognized());
    hooks.Message(text);
  }
  reader.AskStripNormals();
  reader.Build();
  UpdateVtxs(doc, m);
  UpdateTexCos(doc, m);
  // Runs after Build because it reads the new vertex and face lists; it also covers normals the
  // user chose to strip.
  if (!reader.HasNormals() && PrefInt(PREF_ensureNormals)) CreateSmoothNormals(doc, m);
  DropMeshScratch(doc, m);
  Str tex = MeshRow(doc, m).TextureFile();
  if (tex.Len() > 0) hooks.LoadMeshTextureFile(doc, m);
  if (mesh) *mesh = m;
  return true;
}

}  // namespace zv
