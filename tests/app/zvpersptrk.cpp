// Native helper of the tracker benchmark of the perspective view, built
// against the engine library:
//   zvpersptrk PATH ARRAYS WIDTH HEIGHT FRAME
// writes a solved scene of 20 000 solved trackers in front of a camera with a
// 2000-frame solved path and field of view, and a moving object with a
// 2000-frame solved path in view of it, then writes to ARRAYS what the view
// locked to the camera at FRAME on a WIDTH x HEIGHT client draws, in world
// coordinates: "PZTK" then three lists, each an int32 vertex count, the
// vertices (three floats) and for the first two an RGB byte triple a vertex:
// the tracker marks (triangles), the grid lines with the axes (segments) and
// the object's path (a line strip).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspview.h"

#include "app/persptrkscene.h"

namespace {

void Rgb(uint32_t c, std::vector<uint8_t>& out) {
  out.push_back(uint8_t(c & 0xFF));
  out.push_back(uint8_t((c >> 8) & 0xFF));
  out.push_back(uint8_t((c >> 16) & 0xFF));
}

bool WriteList(FILE* f, const std::vector<float>& v, const std::vector<uint8_t>* rgb) {
  const int32_t n = static_cast<int32_t>(v.size() / 3);
  if (std::fwrite(&n, 4, 1, f) != 1 || std::fwrite(v.data(), 4, v.size(), f) != v.size()) return false;
  return !rgb || std::fwrite(rgb->data(), 1, rgb->size(), f) == rgb->size();
}

int Run(const char* path, const char* arrays, int32_t w, int32_t h, int32_t frame) {
  SceneDoc doc;
  int32_t cam = 0, o = 0;
  BuildPerspTrkScene(doc, cam, o);
  doc.file_name.Assign(path);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;

  // What the locked view draws.
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = w, v.height = h;
  v.lockObj = cam;
  v.lockFrame = frame;
  const PerspSetup setup = v.PrepareView(frame);
  if (!setup.drawable) return 1;
  v.BuildTrackerMarks(frame);
  std::vector<float> trk = v.markVerts;
  std::vector<uint8_t> trkRgb;
  for (int32_t c : v.markItems) Rgb(uint32_t(c), trkRgb);

  Transform g;
  v.GridXform(g);
  std::vector<float> lines, axes, grid;
  std::vector<uint8_t> gridRgb;
  PerspGridLines(v.worldSize, lines, axes);
  auto put = [&](const std::vector<float>& l, int32_t colour) {
    for (size_t i = 0; i + 2 < l.size(); i += 3) {
      const Vector p = Vector(l[i], l[i + 1], l[i + 2]) * g;
      grid.insert(grid.end(), {float(p.x), float(p.y), float(p.z)});
      Rgb(uint32_t(PrefColor(colour)), gridRgb);
    }
  };
  put(lines, PREFCOLOR_GRID_LINES);
  put(axes, PREFCOLOR_3D_AXES);

  std::vector<Vector> pv, keys;
  std::vector<float> pathv;
  if (PerspObjectPath(doc, o, 1, -1, pv, keys))
    for (const Vector& p : pv) pathv.insert(pathv.end(), {float(p.x), float(p.y), float(p.z)});

  FILE* f = std::fopen(arrays, "wb");
  if (!f) return 1;
  const bool ok = std::fwrite("PZTK", 1, 4, f) == 4 && WriteList(f, trk, &trkRgb) && WriteList(f, grid, &gridRgb) &&
                  WriteList(f, pathv, nullptr);
  std::fclose(f);
  std::printf("trackers %zu vertices, grid %zu, path %zu, world size %g\n", trk.size() / 3, grid.size() / 3,
              pathv.size() / 3, v.worldSize);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6) return Run(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr, "usage: zvpersptrk PATH ARRAYS WIDTH HEIGHT FRAME\n");
  return 2;
}
