#include "mesh/dxfimport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"

namespace zv {

namespace {

// Most vertices or faces one mesh list may hold.
constexpr int32_t kMaxElems = 0x7fff0000;
// Growth step of the lists of a mesh read from a DXF file.
constexpr int32_t kListStep = 2040;

uint32_t Low32(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return static_cast<uint32_t>(bits);
}

// One group: its code line read as an integer and its value line without
// its line end.
class DxfPairs {
 public:
  explicit DxfPairs(FILE* f) : f_(f) {}
  // False at the end of the file.
  bool Next() {
    char codeLine[1024];
    if (!std::fgets(codeLine, sizeof codeLine, f_)) return false;
    const char* p = codeLine;
    while (*p == ' ' || *p == '\t') ++p;
    const long long c = std::strtoll(p, nullptr, 10);
    code = c > INT32_MAX ? INT32_MAX : c < INT32_MIN ? INT32_MIN : static_cast<int32_t>(c);
    if (!std::fgets(value, sizeof value, f_)) value[0] = 0;
    // The last character goes (the line feed, and a carriage return before it).
    size_t n = std::strlen(value);
    if (n >= 2 && value[n - 2] == '\r' && value[n - 1] == '\n') n -= 2;
    else if (n > 0) --n;
    value[n] = 0;
    return true;
  }
  bool Is(int32_t c, const char* v) const { return code == c && std::strcmp(value, v) == 0; }
  double Number() const { return std::strtod(value, nullptr); }
  // A face vertex number as its absolute value minus one; -1 for 0 or beyond int32.
  int32_t VertexNumber() const {
    long long n = std::llabs(std::strtoll(value, nullptr, 10));
    return n >= 1 && n <= INT32_MAX ? static_cast<int32_t>(n - 1) : -1;
  }

  int32_t code = 0;
  char value[1024];

 private:
  FILE* f_;
};

class DxfReader {
 public:
  DxfReader() : corners_(vtx_) {}
  void Parse(FILE* f);
  void Install(SceneDoc& doc, int32_t mesh);
  int32_t unrecognized = 0, missing = 0, full = 0;

 private:
  // Reads the pairs of one record up to the next group code 0; false at the end of the file.
  bool VertexRecord(DxfPairs& in);
  bool FaceRecord(DxfPairs& in);
  // flags: the shown edges (a quad's diagonal is hidden, as the OBJ reader does).
  void AddFace(int32_t a, int32_t b, int32_t c, int32_t flags = 7) {
    if (faces_.size() >= static_cast<size_t>(kMaxElems)) {
      ++full;
      return;
    }
    faces_.push_back(MeshFace{flags, {a, b, c}});
  }

  std::vector<Vector> vtx_;
  std::vector<MeshFace> faces_;
  DxfCornerTable corners_;
  int32_t base_ = 0;  // the first vertex of the polyface being read
};

bool DxfReader::VertexRecord(DxfPairs& in) {
  double xyz[3] = {0, 0, 0};
  int32_t face[3] = {-1, -1, -1};
  int32_t fourth = -1;  // a quad's fourth vertex (group 74; 0 or absent: a triangle)
  int nc = 0, nf = 0;
  bool more;
  while ((more = in.Next()) && in.code != 0) {
    switch (in.code) {
      case 8:
      case 70:
        break;
      case 10:
      case 20:
      case 30:
        xyz[in.code / 10 - 1] = in.Number();
        ++nc;
        break;
      case 71:
      case 72:
      case 73:
        face[in.code - 71] = in.VertexNumber();
        ++nf;
        break;
      case 74:
        fourth = in.VertexNumber();
        break;
      default:
        ++unrecognized;
    }
  }
  if (nc == 3 && nf == 0) {
    if (vtx_.size() >= static_cast<size_t>(kMaxElems)) {
      ++full;
    } else {
      vtx_.push_back(Vector(xyz[0], xyz[1], xyz[2]));
      corners_.Appended();
    }
  } else if (nc == 3 && nf == 3) {
    // Numbers count from the polyface's first vertex; a face naming a vertex
    // that is not there is dropped.
    const int64_t n = static_cast<int64_t>(vtx_.size());
    bool ok = true;
    auto place = [&](int32_t& k) {
      const int64_t v = k < 0 ? -1 : base_ + static_cast<int64_t>(k);
      ok = ok && v >= 0 && v < n;
      k = static_cast<int32_t>(v);
    };
    for (int32_t& k : face) place(k);
    // A quad is two triangles, the second over its third and fourth vertices.
    const bool quad = fourth >= 0 && base_ + int64_t{fourth} != face[2];
    if (quad) place(fourth);
    if (ok) {
      AddFace(face[0], face[1], face[2], quad ? 3 : 7);
      if (quad) AddFace(face[0], face[2], fourth, 6);
    } else {
      ++missing;
    }
  }
  return more;
}

bool DxfReader::FaceRecord(DxfPairs& in) {
  double c[4][3] = {};
  int n = 0;
  bool more;
  while ((more = in.Next()) && in.code != 0) {
    const int32_t g = in.code;
    if (g == 8 || g == 62) continue;
    if (g >= 10 && g <= 33 && g % 10 <= 3) {
      c[g % 10][g / 10 - 1] = in.Number();
      ++n;
    } else {
      ++unrecognized;
    }
  }
  if (n == 12) {
    // A fourth corner that differs from the third makes the face a quad: two
    // triangles, the second over corners 0, 2 and 3.
    const bool quad = c[3][0] != c[2][0] || c[3][1] != c[2][1] || c[3][2] != c[2][2];
    int32_t v[4];
    for (int k = 0; k < (quad ? 4 : 3); ++k) {
      if (vtx_.size() >= static_cast<size_t>(kMaxElems)) {
        ++full;
        return more;
      }
      v[k] = corners_.Corner(Vector(c[k][0], c[k][1], c[k][2]));
    }
    AddFace(v[0], v[1], v[2], quad ? 3 : 7);
    if (quad) AddFace(v[0], v[2], v[3], 6);
  }
  return more;
}

void DxfReader::Parse(FILE* f) {
  DxfPairs in(f);
  bool more = in.Next();
  while (more && in.code >= 0) {
    if (in.Is(0, "VERTEX") || in.Is(100, "AcDbPolyFaceMeshVertex") || in.Is(100, "AcDbFaceRecord")) {
      more = VertexRecord(in);
    } else if (in.Is(0, "3DFACE")) {
      more = FaceRecord(in);
    } else {
      if (in.Is(0, "POLYLINE")) base_ = static_cast<int32_t>(vtx_.size());
      more = in.Next();
    }
  }
}

template <typename T>
void PutDxfList(SceneDoc& doc, int32_t mesh, int32_t attr, int32_t type, const T& dflt, const std::vector<T>& v) {
  auto* list = new ListHdr(type, &dflt, static_cast<int32_t>(sizeof(T)));
  list->SetGrowthStep(kListStep);
  list->AssignElems(v.data(), static_cast<int32_t>(v.size()));
  MeshEdit(doc, mesh).ReplaceList(attr, list);
}

void DxfReader::Install(SceneDoc& doc, int32_t mesh) {
  PutDxfList(doc, mesh, MESH_VTX, DT_VEC, Vector(0, 0, 0), vtx_);
  PutDxfList(doc, mesh, MESH_FACE, DT_FACE, MeshFace{0, {-1, -1, -1}}, faces_);
  for (int32_t a : {MESH_NORMAL, MESH_TEXC}) doc.ReserveMeshList(mesh, a);
}

}  // namespace

DxfCornerTable::DxfCornerTable(std::vector<Vector>& vertices) : vtx_(vertices) {
  for (int32_t& h : head_) h = -1;
  link_.assign(vtx_.size(), -1);
}

uint32_t DxfCornerTable::Bucket(const Vector& p) {
  const uint32_t n = kBuckets;
  const uint32_t a = Low32(p.x), b = Low32(p.y), c = Low32(p.z);
  return ((a % n) * (c % n) * (b % n)) % n;
}

int32_t DxfCornerTable::Corner(const Vector& p) {
  const uint32_t b = Bucket(p);
  for (int32_t v = head_[b]; v >= 0; v = link_[static_cast<size_t>(v)]) {
    const Vector& q = vtx_[static_cast<size_t>(v)];
    if (q.x == p.x && q.y == p.y && q.z == p.z) return v;
  }
  const int32_t v = static_cast<int32_t>(vtx_.size());
  vtx_.push_back(p);
  link_.push_back(head_[b]);
  head_[b] = v;
  return v;
}

bool ReadDXF(SceneDoc& doc, const char* path, int32_t* mesh) {
  if (!path || !*path) return false;
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  static thread_local char buffer[1 << 16];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const bool fresh = !mesh || *mesh < 0;
  const int32_t m = SetUpImportedMesh(doc, path, fresh ? -1 : *mesh);
  if (fresh) MeshEdit(doc, m).SetBackFaces(true);
  if (mesh) *mesh = m;
  DxfReader reader;
  reader.Parse(f);
  std::fclose(f);
  reader.Install(doc, m);
  std::string text;
  char line[128];
  if (reader.unrecognized > 0) {
    std::snprintf(line, sizeof line, "%d unrecognized elements", reader.unrecognized);
    text = line;
  }
  if (reader.missing > 0) {
    std::snprintf(line, sizeof line, "%d faces naming missing vertices were dropped", reader.missing);
    text += (text.empty() ? "" : "\n") + std::string(line);
  }
  if (reader.full > 0) {
    std::snprintf(line, sizeof line, "%d elements past the most a mesh can hold were dropped", reader.full);
    text += (text.empty() ? "" : "\n") + std::string(line);
  }
  if (!text.empty()) CurrentMeshFileHooks().Message(text.c_str());
  UpdateVtxs(doc, m);
  return true;
}

}  // namespace zv
