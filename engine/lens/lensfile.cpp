/*
 * Loads lens calibrations from disk, as tabulated .lni XML files or as image maps, and keeps them
 * in a cache. LoadLensCali picks the loader by extension; an image map answers Distort by bilinear
 * lookup, and Undistort from a second map or else by searching the first. Maps are reference
 * counted, and a freshly loaded one has no reference yet, so the code that stores it or hands it
 * out calls AddRef. The cache's public methods hold lock_ while they work, file loading included,
 * and lookup by name needs the entries in strcmp order.
 */
#include "lens/lensfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/xml.h"
#include "numeric/natspline.h"

namespace {

// While this is null, ReadMap fails for each image, so a loader must be set before image maps are
// loaded.
std::atomic<MapImageLoader> gLoader{nullptr};

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Root "Lens" element of a lens file, or null (the caller releases it).
XmlNode* LoadLensXml(const char* path) {
  XmlNode* doc = new XmlNode;
  XmlNode* root = doc;
  if (!doc->Load(path)) {
    doc->Release();
    return nullptr;
  }
  // A document node tagged "xml" is looked through to its single child; with none or several the
  // file is refused.
  if (std::strcmp(doc->tag.Text(), "xml") == 0) root = doc->ChildCount() == 1 ? doc->Child(0) : nullptr;
  if (!root || std::strcmp(root->tag.Text(), "Lens") != 0) {
    doc->Release();
    return nullptr;
  }
  // The reference is taken before the document is released, so the element outlives it. Where root
  // is the document itself, one reference remains.
  root->AddRef();
  doc->Release();
  return root;
}

}  // namespace

void SetMapImageLoader(MapImageLoader loader) { gLoader.store(loader); }

// The last dot decides: "a.0101.lni" gives ".lni", but "a.lni.0101" gives an empty string. A
// separator met first means that any dot belongs to a folder name.
std::string LensFileExtension(const std::string& path, bool skipDrive) {
  const size_t start = skipDrive && path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (size_t i = path.size(); i > start; --i) {
    const char c = path[i - 1];
    if (IsSep(c)) return "";
    if (c == '.') {
      const std::string ext = path.substr(i - 1);
      if (ext.size() > 1 && std::all_of(ext.begin() + 1, ext.end(), [](char d) { return d >= '0' && d <= '9'; }))
        return "";  // a frame number
      return ext;
    }
  }
  return "";
}

// Judged from stat alone, without opening the file. A negative maxSize means no limit. fileTime
// receives the modification time in nanoseconds, which the cache compares to notice a changed
// file; on failure it is left alone.
bool IsReadableRegularFile(const char* path, int64_t maxSize, int64_t* fileTime) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (maxSize >= 0 && st.st_size > maxSize) return false;
  if (fileTime) *fileTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Puts the suffix before the extension: "C:/maps/lens.exr" with "Redistort" gives
// "C:/maps/lensRedistort.exr". A frame number is no extension, so "lens.0101" becomes
// "lens.0101Redistort".
std::string RedistortPath(const std::string& path, const std::string& suffix) {
  std::string drive, rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  size_t slash = rest.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? rest : rest.substr(slash + 1);
  const std::string ext = LensFileExtension(base);
  if (!ext.empty()) base.resize(base.size() - ext.size());
  return drive + folder + base + suffix + ext;
}

// ---- map images ----

namespace {
// out is replaced only once the sizes are checked, so a failed load leaves it as it was. Sample
// and PixelValid index the planes relying on these checks.
bool ReadMap(const std::string& path, MapImage& out) {
  const MapImageLoader loader = gLoader.load();
  if (!loader || !IsReadableRegularFile(path.c_str(), -1, nullptr) || !(std::filesystem::file_size(path) > 0))
    return false;
  MapImage m;
  if (!loader(path.c_str(), m)) return false;
  const size_t n = static_cast<size_t>(m.w) * static_cast<size_t>(m.h);
  // Fewer than 2 x 2 pixels leave nothing to interpolate.
  if (m.w < 2 || m.h < 2 || m.r.size() != n || m.g.size() != n || m.b.size() != n ||
      (!m.mask.empty() && m.mask.size() != n))
    return false;
  out = std::move(m);
  return true;
}
}  // namespace

ImageMapCali::ImageMapCali(const char* path, const char* suffix) {
  if (ReadMap(path, undistortMap)) ReadMap(RedistortPath(path, suffix ? suffix : "Redistort"), redistortMap);
}

ImageMapCali::ImageMapCali(MapImage u, MapImage r) {
  auto ok = [](const MapImage& m) {
    const size_t n = static_cast<size_t>(m.w) * static_cast<size_t>(m.h);
    return m.w >= 2 && m.h >= 2 && m.r.size() == n && m.g.size() == n && m.b.size() == n &&
           (m.mask.empty() || m.mask.size() == n);
  };
  if (ok(u)) {
    undistortMap = std::move(u);
    if (ok(r)) redistortMap = std::move(r);
  }
}

Point ImageMapCali::Sample(const MapImage& m, const Point& in) {
  // Pixel i has its centre at i + 0.5. With w = 4, x = 0 gives px = 1.5, halfway between pixels 1
  // and 2, while x = -1 gives -0.5 and is clamped to pixel 0.
  const double px = (1.0 + in.x) / 2.0 * m.w - 0.5, py = (1.0 + in.y) / 2.0 * m.h - 0.5;
  double fx = 0.0, fy = 0.0;
  int32_t c = 0, d = 0;
  if (!(px >= 0.0)) {
    c = 0;
  } else if (px >= m.w - 1) {
    // Starting one column early with fraction 1 still yields the last pixel, and keeps the read at
    // i0 + 1 inside the row.
    c = m.w - 2;
    fx = 1.0;
  } else {
    c = static_cast<int32_t>(px);
    fx = px - c;
  }
  if (!(py >= 0.0)) {
    d = 0;
  } else if (py >= m.h - 1) {
    d = m.h - 2;
    fy = 1.0;
  } else {
    d = static_cast<int32_t>(py);
    fy = py - d;
  }
  const size_t i0 = static_cast<size_t>(d) * m.w + c, i1 = i0 + m.w;
  auto lerp = [&](const std::vector<float>& p) {
    const double top = p[i0] + (p[i0 + 1] - p[i0]) * fx, bot = p[i1] + (p[i1 + 1] - p[i1]) * fx;
    return top + (bot - top) * fy;
  };
  // Red 0 .. 1 becomes u from -1 to 1; green runs the other way, 0 being v = 1. InvertSearch
  // undoes the same flip in tG.
  return Point(2.0 * lerp(m.r) - 1.0, 1.0 - 2.0 * lerp(m.g));
}

Point ImageMapCali::Distort(Point& out, const Point& in, double, int32_t* valid) const {
  if (undistortMap.w == 0) {
    out = in;
    if (valid) *valid = 0;
    return out;
  }
  out = Sample(undistortMap, in);
  if (valid) *valid = 1;
  return out;
}

Point ImageMapCali::Undistort(Point& out, const Point& in, double, int32_t* valid) const {
  if (redistortMap.w > 0) {
    out = Sample(redistortMap, in);
    if (valid) *valid = 1;
    return out;
  }
  return InvertSearch(out, in, valid);
}

bool ImageMapCali::PixelValid(int32_t x, int32_t y) const {
  const MapImage& m = undistortMap;
  if (x < 0 || y < 0 || x >= m.w || y >= m.h) return false;
  const size_t i = static_cast<size_t>(y) * m.w + x;
  return m.mask.empty() ? m.b[i] <= 0.5f : m.mask[i] >= 128;
}

// Squared difference in the map's stored values. There is no bounds check here, so PixelValid must
// have accepted the pixel first.
double ImageMapCali::Distance(int32_t x, int32_t y, double tR, double tG) const {
  const size_t i = static_cast<size_t>(y) * undistortMap.w + x;
  const double a = undistortMap.r[i] - tR, b = undistortMap.g[i] - tG;
  return a * a + b * b;
}

// Walks downhill from the map's middle pixel towards the one whose stored red and green are
// closest to the target, with steps that halve down to one pixel, then refines below a pixel. It
// fails when the middle pixel is invalid or the moves run out.
Point ImageMapCali::InvertSearch(Point& out, const Point& in, int32_t* valid) const {
  const MapImage& m = undistortMap;
  auto fail = [&] {
    out = Point();
    if (valid) *valid = 0;
    return out;
  };
  if (m.w == 0) {
    out = in;
    if (valid) *valid = 0;
    return out;
  }
  const double tR = (1.0 + in.x) / 2.0, tG = 1.0 - (1.0 + in.y) / 2.0;
  int32_t x = m.w / 2, y = m.h / 2;
  if (!PixelValid(x, y)) return fail();
  // sx and sy keep equal magnitudes, as both are halved together, so testing sx alone ends the
  // search for both. A width of 1920 gives steps of 240, 120, 60, 30, 15, 7, 3 and 1.
  int32_t sx = std::max(m.w / 8, 1), sy = sx;  // at least one pixel
  double d0 = Distance(x, y, tR, tG);
  int32_t moves = 0;
  for (;;) {
    bool coarse = true;
    for (;;) {
      double dh = 0.0, dv = 0.0;
      if (!PixelValid(x + sx, y)) break;
      dh = Distance(x + sx, y, tR, tG);
      // A worse value reverses the direction, and the new sign is kept for later probes and
      // smaller steps.
      if (dh > d0) {
        sx = -sx;
        if (!PixelValid(x + sx, y)) break;
        dh = Distance(x + sx, y, tR, tG);
      }
      if (!PixelValid(x, y + sy)) break;
      dv = Distance(x, y + sy, tR, tG);
      if (dv > d0) {
        sy = -sy;
        if (!PixelValid(x, y + sy)) break;
        dv = Distance(x, y + sy, tR, tG);
      }
      // Only a strict improvement counts, so the distance falls with each move and the search
      // cannot circle among equal pixels. The move limit spans all step sizes.
      if (std::min(dh, dv) >= d0) break;
      if (++moves >= 2000) return fail();
      if (dv <= dh) {
        y += sy;
        d0 = dv;
      } else {
        x += sx;
        d0 = dh;
      }
    }
    (void)coarse;
    if (std::abs(sx) == 1) break;
    sx /= 2;  // signs kept; never below one pixel
    sy /= 2;
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
  }
  auto offset = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const double da = PixelValid(ax, ay) ? Distance(ax, ay, tR, tG) : d0;
    const double db = PixelValid(bx, by) ? Distance(bx, by, tR, tG) : d0;
    const double a = da - d0, b = db - d0;
    // The vertex of the parabola through the distances at -1, 0 and 1. Distances 2.25, 0.25 and
    // 0.25 give a = 2, b = 0 and an offset of 0.5. Three equal distances would divide by zero, so
    // they give 0.
    const double o = a + b == 0.0 ? 0.0 : 0.5 * (a - b) / (a + b);
    return std::clamp(o, -1.0, 1.0);
  };
  const double ox = offset(x - 1, y, x + 1, y), oy = offset(x, y - 1, x, y + 1);
  out = Point(2.0 * (x + 0.5 + ox) / m.w - 1.0, 2.0 * (y + 0.5 + oy) / m.h - 1.0);
  if (valid) *valid = 1;
  return out;
}

// ---- lens files ----

TabLensCali* TabLensCali::Load(const char* path) {
  int64_t t = 0;
  if (!IsReadableRegularFile(path, kMaxLensFileSize, &t)) return nullptr;
  XmlNode* root = LoadLensXml(path);
  if (!root) return nullptr;
  TabLensCali* m = new TabLensCali;
  m->maxRadius = 3.16228;
  m->path.Assign(path);
  m->fileTime = t;
  for (int32_t i = 0; i < root->AttrCount(); ++i) {
    if (std::strcmp(root->AttrName(i), "title") == 0) m->name.Assign(root->AttrValue(i));
    if (std::strcmp(root->AttrName(i), "mm") == 0) m->inMillimetres = std::atoi(root->AttrValue(i));
  }
  for (int32_t c = 0; c < root->ChildCount(); ++c) {
    XmlNode* ch = root->Child(c);
    const char* tag = ch->tag.Text();
    if (std::strcmp(tag, "FLEN") == 0) std::sscanf(ch->text.Text(), "%lg", &m->focalLength);
    if (std::strcmp(tag, "BPW") == 0) std::sscanf(ch->text.Text(), "%lg", &m->backPlateWidth);
    if (std::strcmp(tag, "DATA") != 0) continue;
    // A later DATA element replaces the table of an earlier one.
    m->fwdIn.clear();
    m->fwdOut.clear();
    double rin = 0.0, rout = 0.0;
    for (int32_t s = 0; s < ch->ChildCount(); ++s) {
      XmlNode* sm = ch->Child(s);
      if (std::strcmp(sm->tag.Text(), "sample") != 0) continue;
      const int32_t ai = sm->FindAttr("rin"), ao = sm->FindAttr("rout");
      const double prevIn = rin, prevOut = rout;
      // A missing attribute keeps the previous sample's value: without rin a sample after the
      // first stored one ends the table, without rout it continues flat.
      if (ai >= 0) rin = std::atof(sm->AttrValue(ai));
      if (ao >= 0) rout = std::atof(sm->AttrValue(ao));
      // A radius that does not grow, or not a number, ends the table.
      if (!std::isfinite(rin) || !std::isfinite(rout) || rout < prevOut) break;
      if (!m->fwdIn.empty() && !(rin > prevIn)) break;
      // The table starts at the centre, where the radius maps to 0.
      if (m->fwdIn.empty() && (rin < 0.0 || (rin == 0.0 && rout != 0.0))) break;
      if (m->fwdIn.empty() && rin > 0.0) {
        m->fwdIn.push_back(0.0);  // from the centre, else rout / r diverges there
        m->fwdOut.push_back(0.0);
      }
      m->fwdIn.push_back(rin);
      m->fwdOut.push_back(rout);
    }
  }
  root->Release();
  // Refuses a table that is empty or stays at 0. As rout never falls, its last value is the
  // largest and serves as maxRadius.
  if (m->fwdIn.empty() || m->fwdOut.back() <= 0.0) {
    delete m;
    return nullptr;
  }
  m->fwdCurv.assign(m->fwdIn.size(), 0.0);
  NatSplineSetup(m->fwdIn.data(), m->fwdOut.data(), m->FwdCount(), m->fwdCurv.data());
  m->maxRadius = m->fwdOut.back();
  m->BuildInverseTable();
  return m;
}

CaliMap* LoadLensCali(const char* path, const char* mapSuffix) {
  if (!path) return nullptr;
  if (LensFileExtension(path) == ".lni") return TabLensCali::Load(path);
  int64_t t = 0;
  if (!IsReadableRegularFile(path, -1, &t)) return nullptr;
  ImageMapCali* m = new ImageMapCali(path, mapSuffix);
  if (!m->IsValid()) {
    // No reference has been taken yet, so the map is deleted directly.
    delete m;
    return nullptr;
  }
  m->name.Assign(path);
  m->path.Assign(path);
  m->fileTime = t;
  return m;
}

// Collects the children of SETTINGS as pairs of tag and text. A lens file without that element
// still answers true, with an empty list.
bool ReadLensFileSettings(const char* path, std::vector<LensSetting>& out) {
  out.clear();
  if (!path || LensFileExtension(path, true) != ".lni") return false;
  if (!IsReadableRegularFile(path, kMaxLensFileSize, nullptr)) return false;
  XmlNode* root = LoadLensXml(path);
  if (!root) return false;
  const int32_t s = root->FindChild("SETTINGS");
  if (s >= 0) {
    XmlNode* set = root->Child(s);
    for (int32_t i = 0; i < set->ChildCount(); ++i) out.push_back({set->Child(i)->tag.Text(), set->Child(i)->text.Text()});
  }
  root->Release();
  return true;
}

std::vector<LensPreset> ScanLensPresets(const std::vector<std::string>& folders) {
  std::vector<LensPreset> out;
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With an error code passed, a missing folder gives an empty range instead of an exception.
    for (const auto& de : std::filesystem::directory_iterator(folder, ec)) {
      std::string ext = de.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".lni" && de.is_regular_file(ec)) files.push_back(de.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      char line[256] = {};
      // Reads at most 255 characters of the first line instead of parsing the XML. A "<Lens " line
      // yields its first quoted string, whichever attribute that is; a "//LENS " line yields the
      // rest.
      in.getline(line, sizeof line);
      std::string l(line), title;
      if (l.rfind("<Lens ", 0) == 0) {
        const size_t q = l.find_first_of("\"'");
        if (q != std::string::npos) {
          const size_t e = l.find(l[q], q + 1);
          title = l.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
        }
      } else if (l.rfind("//LENS ", 0) == 0) {
        title = l.substr(7);
      }
      while (!title.empty() && (title.back() == '\r' || title.back() == '\n')) title.pop_back();
      if (title.size() > 200) title.resize(200);
      if (!title.empty()) out.push_back({title, f.string()});
    }
  }
  return out;
}

// ---- the cache ----

namespace {
bool NameLess(const CaliMap* a, const CaliMap* b) { return std::strcmp(a->name.Text(), b->name.Text()) < 0; }
}  // namespace

LensCaliCache::LensCaliCache() : nullMap_(SharedNullLensCali()) { nullMap_->AddRef(); }

LensCaliCache::~LensCaliCache() {
  for (CaliMap* m : entries_) m->Release();
  nullMap_->Release();
}

// Takes no lock itself: callers already hold lock_, and a std::mutex cannot be locked twice by one
// thread.
void LensCaliCache::Sort() { std::stable_sort(entries_.begin(), entries_.end(), NameLess); }

// Rebuilds the list from the presets. A map is reused when its title is known and its file time
// unchanged; entries whose title is not among the presets are dropped, those loaded by path
// included.
void LensCaliCache::ScanLensFiles(const std::vector<LensPreset>& presets) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<CaliMap*> fresh;
  for (const LensPreset& p : presets) {
    CaliMap* old = nullptr;
    for (CaliMap* m : entries_)
      if (p.title == m->name.Text()) {
        old = m;
        break;
      }
    int64_t t = 0;
    if (old && IsReadableRegularFile(p.path.c_str(), -1, &t) && t == old->fileTime.load()) {
      // The new list takes its reference before the old list gives up its own, so a reused map is
      // not freed in between.
      old->AddRef();
      fresh.push_back(old);
      continue;
    }
    CaliMap* m = LoadLensCali(p.path.c_str(), mapSuffix.c_str());
    if (!m) continue;
    m->name.Assign(p.title.c_str());
    m->AddRef();
    fresh.push_back(m);
  }
  std::stable_sort(fresh.begin(), fresh.end(), NameLess);
  for (CaliMap* m : entries_) m->Release();
  entries_ = std::move(fresh);
}

// The returned map carries a reference that the caller must release. A name matching no entry is
// tried as a path, and the loaded map is named by that path so the next call finds it. A failed
// load is not remembered, so it is tried again each time.
CaliMap* LensCaliCache::GetLensFileCali(const std::string& name) {
  if (name.empty()) return nullptr;
  std::lock_guard<std::mutex> g(lock_);
  // lo and hi always lie just outside the range still to search, so after a miss hi is the place
  // where name would be inserted.
  int32_t lo = -1, hi = static_cast<int32_t>(entries_.size());
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const int c = std::strcmp(name.c_str(), entries_[static_cast<size_t>(mid)]->name.Text());
    if (c == 0) {
      entries_[static_cast<size_t>(mid)]->AddRef();
      return entries_[static_cast<size_t>(mid)];
    }
    (c < 0 ? hi : lo) = mid;
  }
  CaliMap* m = LoadLensCali(name.c_str(), mapSuffix.c_str());
  if (!m) return nullptr;
  m->name.Assign(m->path.Text());
  entries_.insert(entries_.begin() + hi, m);
  // One reference for the cache and one for the caller.
  m->AddRef();
  m->AddRef();
  Sort();  // a title and its path may order differently
  return m;
}

// A failed load keeps the old entry. A replacement has the same name, so the order holds without
// sorting, and holders of the old map keep it through their own references.
void LensCaliCache::ReloadLensCali(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  CaliMap* m = LoadLensCali(path.c_str(), mapSuffix.c_str());
  if (!m) return;
  m->name.Assign(m->path.Text());
  m->AddRef();
  for (CaliMap*& e : entries_)
    if (std::strcmp(e->name.Text(), m->name.Text()) == 0) {
      e->Release();
      e = m;
      return;
    }
  entries_.push_back(m);
  Sort();
}

// With the time at 0 the next ScanLensFiles takes the file as changed and loads it again; until
// then the map stays in use.
void LensCaliCache::ForgetLensCali(const std::string& title) {
  std::lock_guard<std::mutex> g(lock_);
  for (CaliMap* e : entries_)
    if (title == e->name.Text()) e->fileTime = 0;
}

// An entry whose file no longer loads is removed. The old map is released last because its path
// and name are still read, and the list is sorted again since the title in the file may have
// changed.
void LensCaliCache::ReloadLensCaliAt(int32_t index) {
  std::lock_guard<std::mutex> g(lock_);
  if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
  CaliMap* old = entries_[static_cast<size_t>(index)];
  CaliMap* m = LoadLensCali(old->path.Text(), mapSuffix.c_str());
  if (m) {
    m->AddRef();
    if (std::strcmp(old->name.Text(), old->path.Text()) == 0) m->name.Assign(m->path.Text());
    entries_[static_cast<size_t>(index)] = m;
  } else {
    entries_.erase(entries_.begin() + index);
  }
  old->Release();
  Sort();
}

// An unknown name comes back unchanged, which suits a name that is already a path.
std::string LensCaliCache::PathOf(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  std::string path = name;
  for (CaliMap* e : entries_)
    if (name == e->name.Text()) path = e->path.Text();
  return path;
}

int32_t LensCaliCache::Count() {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int32_t>(entries_.size());
}

std::vector<std::string> LensCaliCache::Names() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const CaliMap* m : entries_) out.push_back(m->name.Text());
  return out;
}

// The list may have changed since the caller obtained the index, so one out of range gives an
// empty string.
std::string LensCaliCache::NameAt(int32_t index) {
  std::lock_guard<std::mutex> g(lock_);
  return index >= 0 && index < static_cast<int32_t>(entries_.size()) ? entries_[static_cast<size_t>(index)]->name.Text()
                                                                     : std::string();
}

LensCaliCache& TheLensCaliCache() {
  static LensCaliCache* const cache = new LensCaliCache;  // lives for the whole run
  return *cache;
}
