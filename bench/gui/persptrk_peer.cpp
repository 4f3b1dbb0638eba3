// The OSMesa peer of the tracker case of bench/views_persp.sh: draws the
// vertex arrays zvpersptrk wrote (tracker marks, grid lines, object path) with
// one draw call each, under the projection and modelview the view dumped,
// reading each frame back; prints frames per second.
//   persptrk_peer ARRAYS GLDUMP WIDTH HEIGHT FRAMES
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Loads the geometry into memory, takes one projection and one modelview from the text dump, then
// times a frame lambda that redraws from those arrays. ReadList is called three times in file
// order: marks, grid, then the path, which carries no colours. A list is an int32 point count,
// three floats per point and, if rgb is given, three bytes per point; a zero count is valid, a
// negative one is refused before it sizes a vector. Matrices and client state are set once before
// the first frame and hold for the run.
bool ReadList(FILE* f, std::vector<float>& v, std::vector<uint8_t>* rgb) {
  int32_t n = 0;
  if (std::fread(&n, 4, 1, f) != 1 || n < 0) return false;
  v.resize(size_t(n) * 3);
  if (std::fread(v.data(), 4, v.size(), f) != v.size()) return false;
  if (!rgb) return true;
  rgb->resize(size_t(n) * 3);
  return std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), frames = std::atoi(argv[5]);
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  char magic[4];
  std::vector<float> trk, grid, path;
  std::vector<uint8_t> trkRgb, gridRgb;
  if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "PZTK", 4) != 0 || !ReadList(f, trk, &trkRgb) ||
      !ReadList(f, grid, &gridRgb) || !ReadList(f, path, nullptr))
    return 1;
  std::fclose(f);
  double P[16] = {}, M[16] = {};
  bool haveP = false, haveM = false;
  char line[4096];
  FILE* g = std::fopen(argv[2], "rb");
  if (!g) return 1;
  while (std::fgets(line, sizeof line, g)) {
    // The first set-up of the dump: the mono view.
    if (line[0] == 'P' && line[1] == ' ' && !haveP) {
      // strtod moves p past the number it read, so the loop walks the 16 values in one pass. They
      // go to glLoadMatrixd in that order, which takes them column by column.
      char* p = line + 1;
      for (double& v : P) v = std::strtod(p, &p);
      haveP = true;
    } else if (line[0] == 'M' && line[1] == ' ' && !haveM) {
      char* p = line + 1;
      for (double& v : M) v = std::strtod(p, &p);
      haveM = true;
    }
  }
  std::fclose(g);
  if (!haveP || !haveM) return 1;
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  // Four bytes per RGBA pixel, so 640 x 480 takes 1228800 bytes. OSMesa draws straight into buf,
  // which must outlive the context's use.
  std::vector<unsigned char> buf(size_t(w) * h * 4), back(size_t(w) * h * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, w, h)) return 1;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(P);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(M);
  glEnable(GL_DEPTH_TEST);
  glEnableClientState(GL_VERTEX_ARRAY);
  auto frame = [&] {
    glClearColor(0.25f, 0.25f, 0.25f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, grid.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, gridRgb.data());
    glDrawArrays(GL_LINES, 0, GLsizei(grid.size() / 3));
    glVertexPointer(3, GL_FLOAT, 0, trk.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, trkRgb.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(trk.size() / 3));
    // The path has no colours of its own. With the array left on, it would take its colours from
    // trkRgb instead of glColor3f.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor3f(0.8f, 0.8f, 0.2f);
    glVertexPointer(3, GL_FLOAT, 0, path.data());
    glDrawArrays(GL_LINE_STRIP, 0, GLsizei(path.size() / 3));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  };
  // One frame outside the clock takes the first-use costs.
  frame();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.4f\n", frames / s);
  OSMesaDestroyContext(ctx);
  return 0;
}
