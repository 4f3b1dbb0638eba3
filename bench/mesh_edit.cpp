// DeleteSelectedVertices removing half the vertices of a grid mesh with every
// per-vertex list present (normals, texture coordinates, colours, as-loaded
// numbers) and vertex-tracker links, beside Blender's bmesh.ops.delete on the
// same grid (with UV and colour layers) timed inside Blender. Rounds
// alternate ours and Blender's; the ratio is Blender's time over ours, min and
// median. Our time includes the undo records of the deletion.
// Then TriangulateMesh over random points seen face on, beside scipy's
// Delaunay (Qhull) on the same points, timed inside Blender's Python.
//   bench_mesh_edit [rounds] [side] [points]   (defaults 3, 1000: 1 M vertices, 100000)
#include <algorithm>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "mesh/meshedit.h"
#include "mesh/testkit.h"
#include "support/testpaths.h"

namespace {

using namespace meshtest;
using Clock = std::chrono::steady_clock;

// Builds a grid mesh in a scene, times an edit on it, then does the same with a mesh of loose
// points. An edit runs between BeginUndo and AcceptUndo with the clock around the edit call alone,
// and UndoStep then puts the mesh back so that the next round meets the same input. The peer runs
// as a separate process that leaves its seconds and counts in a text file, which is parsed into a
// second list of times. The two lists feed the ratios, and the counts of both sides are compared
// as a check that they did the same work.
template <typename T>
void Install(SceneDoc& doc, int32_t m, int32_t a, int32_t ty, const std::vector<T>& v) {
  // The zeroed T gives the list its element size and a blank element, so T must have the layout
  // that the type code ty stands for. The list is handed to PutNode and is not deleted here.
  const T zero{};
  auto* list = new ListHdr(ty, &zero, sizeof(T));
  list->AssignElems(v.data(), static_cast<int32_t>(v.size()));
  doc.PutNode(list, A_MESH, m, a);
}

// Takes its argument by value, so sorting leaves the caller's rounds in order. The input must not
// be empty, which is why callers test the peer's list first. An even count averages the middle
// two: 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int32_t side = argc > 2 ? std::max(4, std::atoi(argv[2])) : 1000;
  const int32_t n = side * side;
  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    // A partial read is shown as -1, which can't trigger the warning below; a file that doesn't
    // open leaves zeros.
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // The limit scales with the machine: with 16 processors, a load above 8 marks the figures.
  std::printf("load average %.2f %.2f %.2f on %ld processors%s\n", load[0], load[1], load[2], cpus,
              load[0] > 0.5 * double(cpus) ? "  (under load: figures are not evidence)" : "");
  const bool blender = std::system("command -v blender >/dev/null 2>&1") == 0;
  if (!blender) std::printf("blender is not installed: our times only\n");

  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  {
    // The inner block frees these large arrays before anything is timed.
    std::vector<Vector> v(static_cast<size_t>(n)), nrm(static_cast<size_t>(n), Vector(0, 0, 1));
    std::vector<Point> t(static_cast<size_t>(n));
    std::vector<int32_t> col(static_cast<size_t>(n)), orig(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      // Vertices run row by row, so with a side of 1000 vertex 2003 sits at column 3, row 2.
      v[k] = Vector(k % side, k / side, 0);
      t[k] = Point(double(k % side) / side, double(k / side) / side);
      col[k] = k & 0xFFFFFF, orig[k] = k;
    }
    std::vector<MeshFace> f;
    // Two triangles per grid cell: a side of 1000 gives 2 * 999 * 999 = 1996002 faces.
    f.reserve(2 * size_t(side - 1) * size_t(side - 1));
    for (int32_t j = 0; j + 1 < side; ++j)
      for (int32_t i = 0; i + 1 < side; ++i) {
        const int32_t a = j * side + i;
        // Both triangles share the diagonal from a to a + side + 1 and run counter-clockwise seen
        // from +z, in agreement with the normals (0, 0, 1). With a side of 4, the first cell gives
        // 0, 1, 5 and 0, 5, 4.
        f.push_back(MeshFace{3, {a, a + 1, a + side + 1}});
        f.push_back(MeshFace{6, {a, a + side + 1, a + side}});
      }
    std::vector<VertexTrackerLink> links;
    for (int32_t k = 0; k < n; k += n / 100) links.push_back(VertexTrackerLink{0, k, k});
    std::vector<int32_t> flags(static_cast<size_t>(n)), sel;
    // The flags and the selection list describe the same vertices and have to agree. The left half
    // of the columns is taken: with a side of 1000, columns 0 to 499, or 500000 vertices in
    // ascending order.
    for (int32_t k = 0; k < n; ++k)
      if (k % side < side / 2) flags[k] = 1, sel.push_back(k);
    s.Fill([&] {
      Install(s.doc, m, MESH_VTX, DT_VEC, v);
      Install(s.doc, m, MESH_NORMAL, DT_VEC, nrm);
      Install(s.doc, m, MESH_TEXC, DT_POINT, t);
      Install(s.doc, m, MESH_VTXCOLOR, DT_INT, col);
      Install(s.doc, m, MESH_ORIGVTX, DT_INT, orig);
      Install(s.doc, m, MESH_ORIGNORM, DT_INT, orig);
      Install(s.doc, m, MESH_ORIGTEX, DT_INT, orig);
      Install(s.doc, m, MESH_FACE, DT_FACE, f);
      Install(s.doc, m, MESH_TRACKER_LINK, DT_VTXTRKLINK, links);
      Install(s.doc, m, MESH_VTXFLG, DT_INT, flags);
      Install(s.doc, m, MESH_SELVTX, DT_INT, sel);
    });
  }
  const std::string out = s.dir.File("edit.txt");
  std::vector<double> ours, theirs;
  int32_t leftV = 0, leftF = 0, theirV = 0, theirF = 0;
  for (int r = 0; r < rounds; ++r) {
    // Opening and accepting the undo step stay outside the clock; the records made during the
    // deletion are inside it.
    s.doc.BeginUndo();
    const auto t0 = Clock::now();
    zv::DeleteSelectedVertices(s.doc, m);
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    s.doc.AcceptUndo("Delete vertices");
    // The counts must be read before UndoStep, which brings the deleted vertices back. Without
    // that step, the second round would start from a mesh already cut in half.
    leftV = zv::NMeshVtx(s.doc, m), leftF = zv::NMeshFace(s.doc, m);
    s.doc.UndoStep();
    if (blender) {
      // Blender ignores what follows the bare --, leaving the side and the result path to the
      // script.
      const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                              "/bench/mesh_edit.py' -- " + std::to_string(side) + " '" + out + "' >/dev/null 2>&1";
      double sec = 0;
      if (std::system(cmd.c_str()) == 0) {
        FILE* f = std::fopen(out.c_str(), "r");
        // A time counts only if the process succeeded and the three values parse, so theirs can
        // end up shorter than ours.
        if (f && std::fscanf(f, "%lf %d %d", &sec, &theirV, &theirF) == 3) theirs.push_back(sec);
        if (f) std::fclose(f);
      }
    }
  }
  std::vector<double> ratio;
  // Stops at the shorter list. A peer time of 2.0 s beside 0.5 s of ours gives 4.
  for (size_t k = 0; k < theirs.size() && k < ours.size(); ++k) ratio.push_back(theirs[k] / ours[k]);
  std::printf("%-10s %10s %10s %10s %10s %10s\n", "vertices", "left", "ours ms", "blender ms", "ratio min", "ratio med");
  // Columns without peer data print 0, since neither Median nor min_element may be given an empty
  // list. The count check uses the last values read.
  std::printf("%-10d %10d %10.1f %10.1f %10.2f %10.2f%s\n", n, leftV, 1e3 * Median(ours),
              theirs.empty() ? 0.0 : 1e3 * Median(theirs),
              ratio.empty() ? 0.0 : *std::min_element(ratio.begin(), ratio.end()), ratio.empty() ? 0.0 : Median(ratio),
              !theirs.empty() && (theirV != leftV || theirF != leftF) ? "  COUNTS DIFFER" : "");

  // Triangulation of random points in the view plane.
  const int32_t np = argc > 3 ? std::max(3, std::atoi(argv[3])) : 100000;
  // The fixed seed gives the same points on each run, so runs can be compared.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Vector> pv(static_cast<size_t>(np));
  for (Vector& p : pv) p = Vector(u(rng), u(rng), 0);
  const int32_t tm = s.AddMesh(pv, {});
  const std::string tout = s.dir.File("tri.txt");
  if (blender) {
    FILE* b = std::fopen((tout + ".bin").c_str(), "wb");
    // Writes x and y in one go, 16 bytes a point, which relies on y directly following x as an
    // 8-byte double. The z left out is 0 for these points.
    for (const Vector& p : pv) std::fwrite(&p.x, 8, 2, b);
    std::fclose(b);
  }
  std::vector<double> tOurs, tTheirs;
  int32_t faces = 0, theirFaces = 0;
  for (int r = 0; r < rounds; ++r) {
    s.doc.BeginUndo();
    const auto t0 = Clock::now();
    zv::TriangulateMesh(s.doc, tm, 0, Transform());
    tOurs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    s.doc.AcceptUndo("Triangulate mesh");
    // Again read before the undo, which takes the new faces away so that the next round
    // triangulates bare points.
    faces = zv::NMeshFace(s.doc, tm);
    s.doc.UndoStep();
    if (blender) {
      // The leading word tri tells this call apart from the deletion one. The script is given only
      // the result path; the points lie beside it under the same name with .bin added.
      const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                              "/bench/mesh_edit.py' -- tri " + std::to_string(np) + " '" + tout + "' >/dev/null 2>&1";
      double sec = 0;
      if (std::system(cmd.c_str()) == 0) {
        FILE* f = std::fopen(tout.c_str(), "r");
        if (f && std::fscanf(f, "%lf %d", &sec, &theirFaces) == 2) tTheirs.push_back(sec);
        if (f) std::fclose(f);
      }
    }
  }
  // The vector is reused, and leftover deletion ratios would otherwise enter the minimum and
  // median below.
  ratio.clear();
  for (size_t k = 0; k < tTheirs.size() && k < tOurs.size(); ++k) ratio.push_back(tTheirs[k] / tOurs[k]);
  std::printf("%-10s %10s %10s %10s %10s %10s\n", "points", "faces", "ours ms", "scipy ms", "ratio min", "ratio med");
  std::printf("%-10d %10d %10.1f %10.1f %10.2f %10.2f%s\n", np, faces, 1e3 * Median(tOurs),
              tTheirs.empty() ? 0.0 : 1e3 * Median(tTheirs),
              ratio.empty() ? 0.0 : *std::min_element(ratio.begin(), ratio.end()), ratio.empty() ? 0.0 : Median(ratio),
              !tTheirs.empty() && theirFaces != faces ? "  FACE COUNTS DIFFER:" : "");
  // Points within 1e-5 of the extent of their neighbour in x order are merged
  // before triangulating (two faces fewer each); scipy keeps them.
  if (!tTheirs.empty() && theirFaces != faces) std::printf("  scipy %d faces\n", theirFaces);
  return 0;
}
