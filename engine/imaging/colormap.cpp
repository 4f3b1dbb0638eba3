/*
 * Reads lookup-table files into ColorMap objects, applies them to pixels and shares them through a
 * locked, name-sorted cache. The extension picks a reader, which builds channel curves with
 * MakeColorMapCurve and fills grids with AllocTables and AddEntry; a null curve leaves its channel
 * unchanged. Curves and grids are held both as 16-bit codes and in floating point, one form for
 * each apply function, and both functions run the curves before the grid. Maps are reference
 * counted: the table owns one reference and Acquire hands out another, so a map dropped from the
 * table lives until its last holder releases it.
 */
#include "imaging/colormap.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// ---- small text helpers ----

void StripLineEnd(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The first white-space-delimited token (at most max characters) and the text after it.
bool FirstToken(const char* s, size_t max, std::string& tok, const char** rest) {
  while (*s && IsSpace(*s)) ++s;
  if (!*s) return false;
  const char* e = s;
  while (*e && !IsSpace(*e) && static_cast<size_t>(e - s) < max) ++e;
  tok.assign(s, e);
  *rest = e;
  return true;
}

// Whitespace-separated numbers; false when a token is not wholly a number.
bool Numbers(const char* s, std::vector<double>& out, size_t want) {
  // Running out of text is no failure, so the caller must compare out.size() with the count it
  // needs. After a bad token the numbers before it stay in out.
  out.clear();
  std::string tok;
  const char* rest = s;
  while (out.size() < want && FirstToken(rest, 90, tok, &rest)) {
    char* end = nullptr;
    const double v = std::strtod(tok.c_str(), &end);
    if (end == tok.c_str() || *end) return false;
    out.push_back(v);
  }
  return true;
}

std::string LineError(const char* path, int32_t line) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "' line %d", line);
  return std::string("Error in colormap information file '") + path + buf;
}

// Base name: after a drive prefix and the last separator, up to an extension
// (a last dot followed by something other than digits only).
std::string BaseName(const std::string& path, std::string* ext) {
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  const size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos && sep + 1 > start) start = sep + 1;
  size_t end = path.size();
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot >= start) {
    // "C:/luts/show.v2.cube" gives "show.v2" and ".cube". "grade.0012" keeps its whole name with
    // an empty extension, as a numeric ending belongs to the name.
    bool digits = true;
    for (size_t i = dot + 1; i < path.size(); ++i) digits = digits && path[i] >= '0' && path[i] <= '9';
    if (!digits) end = dot;
  }
  if (ext) *ext = path.substr(end);
  return path.substr(start, end - start);
}

uint16_t To16(double v) {
  v = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;  // NaN reads as 0
  return static_cast<uint16_t>(std::nearbyint(v * 65535.0));
}

// Reads lines in pieces of at most size - 1 characters.
class LineReader {
 public:
  LineReader(FILE* f, size_t size) : f_(f), buf_(size) {}
  // The returned text lives in buf_ and is overwritten by the next call. A line longer than the
  // buffer comes back in pieces, each counted as a line.
  char* Next() {
    if (!std::fgets(buf_.data(), static_cast<int>(buf_.size()), f_)) return nullptr;
    ++count;
    return buf_.data();
  }
  int32_t count = 0;

 private:
  FILE* f_;
  std::vector<char> buf_;
};

bool GridSizeOk(int32_t n) { return n >= 2 && n <= kColorMapMaxGrid; }
bool RowCountOk(int32_t n) { return n >= 2 && n <= kColorMapMaxRows; }

// ---- readers; each answers false with the message in *err ----

bool ReadCube(FILE* f, ColorMap& m, const char* path, std::string* err) {
  int32_t n1 = 0, n3 = 0;
  // Input bounds per channel, lo1 and hi1 for the 1-D rows, lo3 and hi3 for the grid; without a
  // range line both span 0..1.
  double lo1[3] = {0, 0, 0}, hi1[3] = {1, 1, 1}, lo3[3] = {0, 0, 0}, hi3[3] = {1, 1, 1};
  std::vector<double> rows[3];
  int64_t gridRows = 0;
  LineReader lr(f, 1024);
  std::string tok;
  std::vector<double> v;
  auto fail = [&] {
    *err = LineError(path, lr.count);
    return false;
  };
  while (char* line = lr.Next()) {
    StripLineEnd(line);
    const char* rest = nullptr;
    if (!FirstToken(line, 200, tok, &rest)) continue;
    const char* t = tok.c_str();
    if (!strcasecmp(t, "TITLE") || !strcasecmp(t, "BMD_TITLE")) {
      while (*rest && IsSpace(*rest)) ++rest;
      std::string title;
      if (*rest == '"') {
        const char* q = std::strchr(rest + 1, '"');
        title = q ? std::string(rest + 1, q) : std::string(rest + 1);
      } else {
        title = rest;
      }
      if (title.empty()) return fail();
      m.name = title;
    } else if (!strcasecmp(t, "LUT_1D_SIZE")) {
      int32_t n = 0;
      if (n1 != 0 || std::sscanf(rest, "%d", &n) != 1 || !RowCountOk(n)) return fail();
      n1 = n;
      for (auto& r : rows) r.reserve(static_cast<size_t>(n));
    } else if (!strcasecmp(t, "LUT_3D_SIZE")) {
      int32_t n = 0;
      if (n3 != 0 || std::sscanf(rest, "%d", &n) != 1 || !GridSizeOk(n)) return fail();
      n3 = n;
      m.nr = m.ng = m.nb = n;
      m.AllocTables();
    } else if (!strcasecmp(t, "LUT_1D_INPUT_RANGE") || !strcasecmp(t, "LUT_3D_INPUT_RANGE")) {
      double a, b;
      if (std::sscanf(rest, "%lf %lf", &a, &b) != 2) return fail();
      // Character 4 is the digit in LUT_1D or LUT_3D, so one branch serves both tables.
      double* lo = t[4] == '1' ? lo1 : lo3;
      double* hi = t[4] == '1' ? hi1 : hi3;
      for (int c = 0; c < 3; ++c) lo[c] = a, hi[c] = b;
    } else if (!strcasecmp(t, "DOMAIN_MIN") || !strcasecmp(t, "DOMAIN_MAX")) {
      double a[3];
      if (std::sscanf(rest, "%lf %lf %lf", &a[0], &a[1], &a[2]) != 3) return fail();
      // The two keywords differ at character 8. Whichever is read, both tables then share the same
      // domain.
      double* dst = (t[7] == 'M' || t[7] == 'm') && (t[8] == 'I' || t[8] == 'i') ? lo1 : hi1;
      for (int c = 0; c < 3; ++c) dst[c] = a[c];
      for (int c = 0; c < 3; ++c) lo3[c] = lo1[c], hi3[c] = hi1[c];
    } else if (t[0] == '#') {
      continue;
    } else {
      float r, g, b;
      if (std::sscanf(line, "%f %f %f", &r, &g, &b) != 3) return fail();
      // Rows go to the 1-D table until it has n1 of them and then to the grid, so a file with both
      // must list the 1-D rows first.
      if (n1 != 0 && static_cast<int32_t>(rows[0].size()) < n1) {
        rows[0].push_back(r), rows[1].push_back(g), rows[2].push_back(b);
      } else if (n3 != 0) {
        // Tested before AddEntry, whose cursor would wrap round and overwrite the first nodes.
        if (++gridRows > static_cast<int64_t>(n3) * n3 * n3) return fail();
        m.AddEntry(r, g, b);
      }
    }
  }
  // Nodes never filled would stay zero and show as black, so the count must match exactly.
  if (n3 != 0 && gridRows != static_cast<int64_t>(n3) * n3 * n3) return fail();
  const int32_t k = static_cast<int32_t>(rows[0].size());
  if (n1 != 0 && n3 != 0) {
    for (int c = 0; c < 3; ++c) {
      // The 1-D results feed the grid here, so they are rescaled from the grid's domain to 0..1:
      // with a 3-D range of 0 to 4, a row value of 2 becomes 0.5. An empty domain gives 0 instead
      // of a division by zero.
      const double s = hi3[c] == lo3[c] ? 0.0 : 1.0 / (hi3[c] - lo3[c]);
      for (double& x : rows[c]) x = (x - lo3[c]) * s;
    }
  }
  if (n1 != 0 && k >= 2) {
    for (int c = 0; c < 3; ++c) {
      const float span = static_cast<float>(hi1[c] - lo1[c]);
      std::vector<double> x(static_cast<size_t>(k));
      for (int32_t i = 0; i < k; ++i) x[i] = lo1[c] + span * static_cast<double>(i) / (k - 1);
      m.curve[c] = MakeColorMapCurve(x, rows[c]);
    }
  } else if (n3 != 0 && n1 == 0) {
    // The apply functions take grid input as 0..1, so another domain becomes a two-point curve in
    // front of the grid: over 0 to 4, a pixel of 1 enters at 0.25.
    bool unit = true;
    for (int c = 0; c < 3; ++c) unit = unit && lo3[c] == 0.0 && hi3[c] == 1.0;
    if (!unit)
      for (int c = 0; c < 3; ++c) m.curve[c] = MakeColorMapCurve({lo3[c], hi3[c]}, {0.0, 1.0});
  }
  return true;
}

bool Read3dl(FILE* f, ColorMap& m, const char* path, std::string* err) {
  // Blue runs fastest in this format, and AddEntry needs to know that before the first row.
  m.fillOrder = 1;
  LineReader lr(f, 1024);
  std::string tok;
  int64_t want = -1, got = 0;
  while (char* line = lr.Next()) {
    StripLineEnd(line);
    const char* rest = nullptr;
    if (!FirstToken(line, 1000, tok, &rest) || tok[0] == '#') continue;
    // The first line that is neither blank nor a comment is the mesh line. Only its number of
    // tokens matters: 17 of them mean 17 nodes per axis and 4913 rows.
    if (want < 0) {
      int32_t n = 0;
      const char* p = line;
      while (FirstToken(p, 1000, tok, &p)) ++n;
      if (!GridSizeOk(n)) {
        *err = LineError(path, lr.count);
        return false;
      }
      m.nr = m.ng = m.nb = n;
      m.AllocTables();
      want = static_cast<int64_t>(n) * n * n;
      continue;
    }
    float a[4];
    const int k = std::sscanf(line, "%f %f %f %f", &a[0], &a[1], &a[2], &a[3]);
    if (k == 4) continue;
    if (k != 3 || ++got > want) {
      *err = LineError(path, lr.count);
      return false;
    }
    // Outputs are 12-bit codes, so 4095 becomes 1.
    m.AddEntry(a[0] / 4095.0f, a[1] / 4095.0f, a[2] / 4095.0f);
  }
  if (want < 0 || got != want) {
    *err = LineError(path, lr.count);
    return false;
  }
  return true;
}

bool ReadCsp(FILE* f, ColorMap& m, const char* path, std::string* err) {
  m.fillOrder = 0;
  // All points of a curve stand on one line, hence the large buffer; a line split into pieces
  // would upset the line count below.
  LineReader lr(f, 262144);
  // L counts the lines left after blanks and metadata, and it alone decides what a line means.
  // Error messages give L, which can be lower than the line's position in the file.
  int32_t L = 0, points = 0;
  int64_t want = -1, got = 0;
  bool meta = false;
  std::vector<double> in, out;
  std::string tok;
  auto fail = [&] {
    *err = LineError(path, L);
    return false;
  };
  while (char* line = lr.Next()) {
    const char c0 = line[0];
    if (c0 == 0 || c0 == '\t' || c0 == '\n' || c0 == '\r' || c0 == ' ') continue;
    if (!std::strncmp(line, "BEGIN METADATA", 14)) {
      meta = true;
      continue;
    }
    if (!std::strncmp(line, "END METADATA", 12)) {
      meta = false;
      continue;
    }
    if (meta) continue;
    StripLineEnd(line);
    ++L;
    const char* rest = nullptr;
    if (!FirstToken(line, 200, tok, &rest)) continue;
    if (L == 1) {
      if (strcasecmp(tok.c_str(), "CSPLUTV100")) return fail();
    } else if (L == 2) {
      if (strcasecmp(tok.c_str(), "3D")) return fail();
    } else if (L <= 11) {
      const int32_t phase = (L - 3) % 3, channel = (L - 3) / 3;
      if (phase == 0) {
        if (std::sscanf(line, "%d", &points) != 1 || !RowCountOk(points)) return fail();
      } else if (phase == 1) {
        // Unreadable inputs leave the list empty; MakeColorMapCurve then sees unequal lengths and
        // returns null, so the channel passes unchanged. Bad outputs fail the whole file.
        if (!Numbers(line, in, static_cast<size_t>(points))) in.clear();
      } else {
        if (!Numbers(line, out, static_cast<size_t>(points)) || static_cast<int32_t>(out.size()) != points)
          return fail();
        m.curve[channel] = MakeColorMapCurve(in, out);
      }
    } else if (L == 12) {
      int32_t a, b, c;
      if (std::sscanf(line, "%d %d %d", &a, &b, &c) != 3 || !GridSizeOk(a) || !GridSizeOk(b) || !GridSizeOk(c))
        return fail();
      m.nr = a, m.ng = b, m.nb = c;
      m.AllocTables();
      want = static_cast<int64_t>(a) * b * c;
    } else {
      float v[4];
      if (std::sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 3 || ++got > want) return fail();
      m.AddEntry(v[0], v[1], v[2]);
    }
  }
  if (want < 0 || got != want) return fail();
  return true;
}

bool ReadIlut(FILE* f, ColorMap& m, const char* path, int32_t R, std::string* err) {
  LineReader lr(f, 1024);
  std::vector<double> col[3];
  int32_t rows = 0;
  while (char* line = lr.Next()) {
    int a, b, c;
    if (std::sscanf(line, "%d,%d,%d", &a, &b, &c) != 3) continue;
    // Surplus rows are counted so that the message below can give the true total. Values are codes
    // from 0 to R - 1: with R 16384, a code of 16383 becomes 1.
    if (++rows > R) continue;  // counted, not stored
    col[0].push_back(a / double(R - 1)), col[1].push_back(b / double(R - 1)), col[2].push_back(c / double(R - 1));
  }
  if (rows != R) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "', %d vs expected %d.", rows, R);
    *err = std::string("Wrong number of data lines in colormap information file '") + path + buf;
    return false;
  }
  std::vector<double> x(static_cast<size_t>(R));
  for (int32_t j = 0; j < R; ++j) x[j] = j / double(R - 1);
  for (int c = 0; c < 3; ++c) m.curve[c] = MakeColorMapCurve(x, col[c]);
  return true;
}

}  // namespace

// ---- curves ----

double ColorMapCurve::Eval(double v) const {
  const int32_t n = static_cast<int32_t>(x.size());
  if (v <= x[0]) return y[0];
  if (v >= x[n - 1]) return y[n - 1];
  int32_t lo = 0, hi = n - 1;
  // The end tests above leave v strictly inside, so the search keeps x[lo] < v < x[hi] and the
  // final division never meets a zero span.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (v < x[mid]) hi = mid;
    else if (v > x[mid]) lo = mid;
    else return y[mid];
  }
  return y[lo] + (y[hi] - y[lo]) * (v - x[lo]) / (x[hi] - x[lo]);
}

// Null means "leave the channel alone". It is returned for unequal lengths, fewer than two points,
// an identity, or points whose segments all miss 0..1. Otherwise the curve keeps its points for
// Eval and a 65536-entry table for 16-bit pixels.
std::unique_ptr<ColorMapCurve> MakeColorMapCurve(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  if (n != y.size() || n < 2) return nullptr;
  if (n == 2 && x[0] == 0 && x[1] == 1 && y[0] == 0 && y[1] == 1) return nullptr;
  if (n > 2 && x[0] == 0 && y[0] == 0 && x[n - 1] == 1 && y[n - 1] == 1) {
    bool identity = true;
    // The tolerance is 2^-17, about half a 16-bit step, so a smaller deviation would hardly show.
    for (size_t i = 0; i < n && identity; ++i) identity = std::fabs(x[i] - y[i]) <= 7.62939453125e-6;
    if (identity) return nullptr;
  }
  auto c = std::make_unique<ColorMapCurve>();
  c->x = x;
  c->y = y;
  c->table.assign(65536, 0);
  int32_t sMin = 100000, eMax = -1;
  auto level = [](double v) {
    const double r = std::nearbyint(v * 65535.0);
    return static_cast<uint16_t>(r > 0 ? (r < 65535 ? r : 65535) : 0);  // NaN reads as 0
  };
  for (size_t i = 1; i < n; ++i) {
    double x0 = x[i - 1], x1 = x[i], y0 = y[i - 1], y1 = y[i];
    if (!(x1 >= 0) || !(x0 <= 1)) continue;  // outside [0, 1], or NaN
    // The new y is worked out before x is reset because it needs the old x: a segment from (-1, 0)
    // to (1, 1) now starts at (0, 0.5).
    if (x0 < 0) y0 = y0 + (y1 - y0) * (0 - x0) / (x1 - x0), x0 = 0;
    if (x1 > 1) y1 = y0 + (y1 - y0) * (1 - x0) / (x1 - x0), x1 = 1;
    const int32_t s = static_cast<int32_t>(std::nearbyint(x0 * 65535.0));
    const int32_t e = static_cast<int32_t>(std::nearbyint(x1 * 65535.0));
    sMin = std::min(sMin, s), eMax = std::max(eMax, e);
    // Points closer than a 16-bit step can share one code, and e - s would then divide by zero.
    if (s == e) {
      c->table[s] = level(y0);
      continue;
    }
    // Neighbouring segments both write the code they share, so at a doubled x the later value
    // wins.
    for (int32_t p = s; p <= e; ++p) c->table[p] = level((p - s) * (y1 - y0) / (e - s) + y0);
  }
  if (eMax < 0) return nullptr;
  // Codes before the first point and after the last take the nearest written value, like the flat
  // ends in Eval.
  for (int32_t p = 0; p < sMin; ++p) c->table[p] = c->table[sMin];
  for (int32_t p = eMax + 1; p < 65536; ++p) c->table[p] = c->table[eMax];
  return c;
}

// ---- grids ----

void ColorMap::AllocTables() {
  // Needs nr, ng and nb set. mr, mg and mb are the last node index on each axis, which is also its
  // number of cells.
  const size_t n = static_cast<size_t>(nr) * ng * nb;
  grid16.assign(n, 0);
  gridF.assign(3 * n, 0.0f);
  mr = nr - 1, mg = ng - 1, mb = nb - 1;
}

void ColorMap::AddEntry(float r, float g, float b) {
  // Stores one node in both grids at the cursor. The float copy keeps values outside 0..1; the
  // packed copy clamps them and holds red in the low 16 bits, then green, then blue.
  const size_t i = Index(cur[0], cur[1], cur[2]);
  gridF[3 * i] = r, gridF[3 * i + 1] = g, gridF[3 * i + 2] = b;
  grid16[i] = static_cast<uint64_t>(To16(r)) | (static_cast<uint64_t>(To16(g)) << 16) |
              (static_cast<uint64_t>(To16(b)) << 32);
  const int32_t sizes[3] = {nr, ng, nb};
  const int32_t order[2][3] = {{0, 1, 2}, {2, 1, 0}};
  // Counts like an odometer: an axis that reaches its size returns to 0 and carries into the next.
  // With fillOrder 0 red runs fastest, with 1 blue does.
  for (int32_t axis : order[fillOrder]) {
    if (++cur[axis] < sizes[axis]) break;
    cur[axis] = 0;
  }
}

// ---- loading and references ----

ColorMap* LoadColorMapFile(const char* path, bool keyedByPath, std::string* error) {
  // Null with an empty message means that the path is no regular file, has an unsupported
  // extension or cannot be opened. A message is set only when a reader rejects the content.
  std::string scratch;
  std::string* err = error ? error : &scratch;
  err->clear();
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::string ext;
  const std::string base = BaseName(path, &ext);
  int32_t kind = 0;
  if (!strcasecmp(ext.c_str(), ".cube") || !strcasecmp(ext.c_str(), ".1dlut")) kind = 1;
  else if (!strcasecmp(ext.c_str(), ".3dl")) kind = 2;
  else if (!strcasecmp(ext.c_str(), ".csp")) kind = 3;
  else if (!strcasecmp(ext.c_str(), ".ilut")) kind = 4;
  else if (!strcasecmp(ext.c_str(), ".olut")) kind = 5;
  else return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  auto m = std::make_unique<ColorMap>();
  m->path = path;
  m->name = base;
  m->fileTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  bool ok = false;
  switch (kind) {
    case 1: ok = ReadCube(f, *m, path, err); break;
    case 2: ok = Read3dl(f, *m, path, err); break;
    case 3: ok = ReadCsp(f, *m, path, err); break;
    case 4: ok = ReadIlut(f, *m, path, 16384, err); break;
    default: ok = ReadIlut(f, *m, path, 4096, err); break;
  }
  std::fclose(f);
  if (!ok) return nullptr;
  // Set after reading, because a TITLE line replaces the name, and Acquire can find the map again
  // only if its name is the path.
  if (keyedByPath) m->name = path;
  return m.release();
}

void RetainColorMap(ColorMap* map) {
  if (map) map->refs.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseColorMap(ColorMap* map) {
  // Acquire-release order makes the other holders' writes visible to the thread that deletes.
  if (map && map->refs.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete map;
}

// ---- application ----

void ApplyColorMap16(const ColorMap& m, const uint16_t* in, uint16_t* out, int32_t count) {
  const bool curves = m.HasCurves();
  const bool grid = m.nr > 0;
  // Strides in the packed grid: one step of blue moves 1 entry, green nb entries and red ng * nb.
  const uint32_t nb = static_cast<uint32_t>(m.nb), ngnb = static_cast<uint32_t>(m.ng) * nb;
  for (int32_t i = 0; i < count; ++i, in += 4, out += 4) {
    // The pixel is copied before anything is written, so in and out may be the same array.
    uint32_t v[3] = {in[0], in[1], in[2]};
    if (curves)
      for (int c = 0; c < 3; ++c)
        if (m.curve[c]) v[c] = m.curve[c]->table[v[c]];
    if (!grid) {
      out[0] = static_cast<uint16_t>(v[0]), out[1] = static_cast<uint16_t>(v[1]), out[2] = static_cast<uint16_t>(v[2]);
      continue;
    }
    const uint32_t mx[3] = {static_cast<uint32_t>(m.mr), static_cast<uint32_t>(m.mg), static_cast<uint32_t>(m.mb)};
    uint32_t cell[3], f[3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t t = v[c] * mx[c];
      // Spreads the codes so that the top one ends just short of the last node. With 17 nodes,
      // 65535 gives t = 1048560 and p = 1048575, which is cell 15 with fraction 65535. The
      // neighbours one step further on therefore stay inside the grid.
      const uint32_t p = t + (t >> 16);
      cell[c] = p >> 16;
      f[c] = p & 65535u;
    }
    const size_t base = cell[0] * ngnb + cell[1] * nb + cell[2];
    const uint64_t* g = m.grid16.data() + base;
    const uint64_t c000 = g[0], c001 = g[1], c010 = g[nb], c011 = g[nb + 1];
    const uint64_t c100 = g[ngnb], c101 = g[ngnb + 1], c110 = g[ngnb + nb], c111 = g[ngnb + nb + 1];
    // Rounded, not truncated, shifts: three truncations drift three codes below the float path.
    auto lerp = [](uint32_t a, uint32_t b, uint32_t t) { return (a * (65536u - t) + b * t + 32768u) >> 16; };
    for (int lane = 0; lane < 3; ++lane) {
      const int sh = 16 * lane;
      auto L = [sh](uint64_t e) { return static_cast<uint32_t>((e >> sh) & 0xFFFFu); };
      // Red is blended first, then green, then blue. The two weights add up to 65536, so the sum
      // peaks at 65535 * 65536 + 32768 and still fits 32 bits.
      const uint32_t r00 = lerp(L(c000), L(c100), f[0]), r10 = lerp(L(c010), L(c110), f[0]);
      const uint32_t r01 = lerp(L(c001), L(c101), f[0]), r11 = lerp(L(c011), L(c111), f[0]);
      const uint32_t g0 = lerp(r00, r10, f[1]), g1 = lerp(r01, r11, f[1]);
      out[lane] = static_cast<uint16_t>(lerp(g0, g1, f[2]));
    }
    out[3] = static_cast<uint16_t>(c000 >> 48);
  }
}

void ApplyColorMapFloat(const ColorMap& m, const float* in, float* out, int32_t count) {
  const bool curves = m.HasCurves();
  const bool grid = m.nr > 0;
  const size_t nb = static_cast<size_t>(m.nb), ngnb = static_cast<size_t>(m.ng) * nb;
  const int32_t mx[3] = {m.mr, m.mg, m.mb};
  const size_t stride[3] = {ngnb, nb, 1};
  for (int32_t i = 0; i < count; ++i, in += 3, out += 3) {
    double v[3] = {in[0], in[1], in[2]};
    if (curves)
      for (int c = 0; c < 3; ++c)
        if (m.curve[c]) v[c] = m.curve[c]->Eval(v[c]);
    if (!grid) {
      // Without a grid the values are not limited to 0..1; with one they are clamped to its edges
      // below.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(v[c]);
      continue;
    }
    size_t base = 0, step[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
      const double x = v[c] > 0.0 ? (v[c] < 1.0 ? v[c] : 1.0) : 0.0;  // NaN reads as 0
      const double pos = mx[c] * x;
      int32_t cell = static_cast<int32_t>(pos);
      // At the far edge the step is 0, so the neighbour read is the node itself and nothing past
      // the grid is touched.
      if (x >= 1.0 || cell >= mx[c]) {
        cell = mx[c];
        step[c] = 0;
        f[c] = 0.0;
      } else {
        step[c] = stride[c];
        f[c] = pos - cell;
      }
      base += static_cast<size_t>(cell) * stride[c];
    }
    const float* g = m.gridF.data();
    for (int lane = 0; lane < 3; ++lane) {
      auto at = [&](size_t o) { return static_cast<double>(g[3 * (base + o) + lane]); };
      const double r00 = at(0) + (at(step[0]) - at(0)) * f[0];
      const double r10 = at(step[1]) + (at(step[0] + step[1]) - at(step[1])) * f[0];
      const double r01 = at(step[2]) + (at(step[0] + step[2]) - at(step[2])) * f[0];
      const double r11 = at(step[1] + step[2]) + (at(step[0] + step[1] + step[2]) - at(step[1] + step[2])) * f[0];
      const double g0 = r00 + (r10 - r00) * f[1], g1 = r01 + (r11 - r01) * f[1];
      out[lane] = static_cast<float>(g0 + (g1 - g0) * f[2]);
    }
  }
}

// ---- the script folders' LUT files ----

std::vector<ColorMapFileEntry> ScanColorMapFiles(const std::vector<std::string>& folders) {
  std::vector<ColorMapFileEntry> out;
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec)) continue;
      std::string ext;
      const std::string name = e.path().filename().string();
      BaseName(name, &ext);
      for (const char* known : {".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut"})
        if (!strcasecmp(ext.c_str(), known)) names.push_back(name);
    }
    // Directory order is unspecified, so names are sorted within each folder. Folders keep the
    // caller's order, and a title found in two of them is listed twice.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string path = (std::filesystem::path(folder) / n).string();
      out.push_back({BaseName(n, nullptr), path});
    }
  }
  return out;
}

// ---- the cache ----

namespace {

std::atomic<ColorMapReportFn> gReport{nullptr};

void Report(const std::vector<std::string>& errors) {
  // One load serves the whole batch, so a callback cleared meanwhile cannot turn into a null call.
  if (ColorMapReportFn fn = gReport.load())
    for (const std::string& e : errors) fn(e);
}

bool NameLess(const ColorMap* a, const ColorMap* b) { return a->name < b->name; }

}  // namespace

ColorMapReportFn SetColorMapReport(ColorMapReportFn fn) { return gReport.exchange(fn); }

ColorMapCache::~ColorMapCache() {
  for (ColorMap* m : table_) ReleaseColorMap(m);
}

ColorMap* ColorMapCache::Load(const std::string& path, bool byPath, std::vector<std::string>& errors) {
  std::string err;
  ColorMap* m = LoadColorMapFile(path.c_str(), byPath, &err);
  if (!m && !err.empty()) errors.push_back(err);
  if (m) RetainColorMap(m);  // the table's reference
  return m;
}

// Acquire's binary search depends on this order. The stable sort keeps maps of equal name in their
// earlier sequence.
void ColorMapCache::Sort() { std::stable_sort(table_.begin(), table_.end(), NameLess); }

ColorMap* ColorMapCache::Acquire(const std::string& name) {
  if (name.empty()) return nullptr;
  std::vector<std::string> errors;
  ColorMap* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::lower_bound(table_.begin(), table_.end(), name,
                               [](const ColorMap* m, const std::string& n) { return m->name < n; });
    if (it != table_.end() && (*it)->name == name) {
      found = *it;
    } else if (ColorMap* m = Load(name, true, errors)) {
      // Keyed by path its name is the name searched for, so the order holds.
      table_.insert(it, m);
      found = m;
    }
    // Taken under the lock; otherwise a reload on another thread could free the map before the
    // caller owns a reference. The caller has to release it.
    RetainColorMap(found);
  }
  // Called with the lock released, because a std::mutex is not recursive and a callback that used
  // this cache would deadlock.
  Report(errors);
  return found;
}

int32_t ColorMapCache::ReloadAt(int32_t index) {
  std::vector<std::string> errors;
  int32_t result = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (index < 0 || index >= static_cast<int32_t>(table_.size())) return -1;
    ColorMap* old = table_[index];
    // The load reads old's path, so old is released only afterwards. A name equal to the path
    // shows that the map was keyed by path, and the new one is keyed alike.
    ColorMap* m = Load(old->path, old->name == old->path, errors);
    if (m) table_[index] = m;
    else table_.erase(table_.begin() + index);
    ReleaseColorMap(old);
    // The file may now carry another title and so sort elsewhere, which is why the index is looked
    // up again by name. After a failed load the entry is gone and the result stays -1.
    Sort();
    if (m)
      for (size_t i = 0; i < table_.size(); ++i)
        if (table_[i]->name == m->name) {
          result = static_cast<int32_t>(i);
          break;
        }
  }
  Report(errors);
  return result;
}

bool ColorMapCache::AddFile(const std::string& path) {
  std::vector<std::string> errors;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ColorMap* m = Load(path, true, errors)) {
      ok = true;
      // An entry of the same name is replaced in place, which keeps the order without a sort;
      // holders of the old map keep using it.
      auto same = std::find_if(table_.begin(), table_.end(), [&](const ColorMap* e) { return e->name == m->name; });
      if (same != table_.end()) {
        ReleaseColorMap(*same);
        *same = m;
      } else {
        table_.push_back(m);
        Sort();
      }
    }
  }
  Report(errors);
  return ok;
}

void ColorMapCache::Rescan(const std::vector<ColorMapFileEntry>& list) {
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ColorMap*> next;
    for (const ColorMapFileEntry& e : list) {
      ColorMap* keep = nullptr;
      for (ColorMap* m : table_)
        if (m->name == e.title) {
          keep = m;
          break;
        }
      struct stat st {};
      // Reuse needs an equal title and an unchanged file time. Otherwise the file is read again,
      // and if that fails the entry is left out of the new table.
      if (keep && ::stat(e.path.c_str(), &st) == 0 &&
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == keep->fileTime) {
        RetainColorMap(keep);
        next.push_back(keep);
      } else if (ColorMap* m = Load(e.path, false, errors)) {
        next.push_back(m);
      }
    }
    std::stable_sort(next.begin(), next.end(), NameLess);
    // Each old entry gives up its table reference here. Reused maps survive because they gained a
    // second one above, so this must come after the loop.
    for (ColorMap* m : table_) ReleaseColorMap(m);
    table_.swap(next);
  }
  Report(errors);
}

int32_t ColorMapCache::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int32_t>(table_.size());
}

std::vector<std::string> ColorMapCache::Names() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const ColorMap* m : table_) out.push_back(m->name);
  return out;
}

// Returns a copy, since the map may be freed once the lock is gone. An index out of range gives an
// empty string.
std::string ColorMapCache::NameAt(int32_t index) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (index < 0 || index >= static_cast<int32_t>(table_.size())) return std::string();
  return table_[index]->name;
}
