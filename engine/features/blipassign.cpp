/*
 * Decides afresh which object owns each blip and stores the answer by replacing the frame's whole
 * blip list. The shot's splines and objects are gathered once; then, frame by frame, the installed
 * hooks supply the outlines, the blips are tested against them, and alpha levels or the camera
 * object serve for those no outline claims. The hooks are reached through one program-wide pointer
 * that is never null, since clearing it puts the headless form back.
 */
#include "features/blipassign.h"

#include <cmath>
#include <mutex>

#include "features/blipframes.h"
#include "features/blipparm.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {
BlipHooks gHeadless;
BlipHooks* gHooks = &gHeadless;
}  // namespace

BlipHooks* SetBlipHooks(BlipHooks* hooks) {
  BlipHooks* prev = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return prev;
}

BlipHooks& CurrentBlipHooks() { return *gHooks; }

void AssignBlipObjects(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last) {
  const double aspect = ShotRow(doc, shot).Aspect(1.7777);
  struct Spl {
    int32_t row, obj;
  };
  std::vector<Spl> splines;
  const int32_t nsRows = doc.GetSafeCount(A_SPLINE);
  {
    const ShotRow row(doc, shot);
    const int32_t n = row.SplineCount();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = row.SplineAt(i);
      if (s < 0 || s >= nsRows) continue;
      const int32_t o = doc.GetSafeType(A_SPLINE, s, SPLINE_OBJ) == DT_INT ? doc.GetInt(A_SPLINE, s, SPLINE_OBJ) : -1;
      splines.push_back({s, o});
    }
  }
  std::vector<int32_t> objects;
  const int32_t no = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < no; ++o)
    if (ObjectRow(doc, o).Shot() == shot)
      objects.push_back(o);
  const int32_t levels = ShotRow(doc, shot).Int(SHOT_ALFLEV, 0);
  // A shot whose camera has no outline of its own (no roto spline was made
  // for it) lets the camera own every blip no other outline decides.
  int32_t camera = ShotCameraObject(doc, shot);
  for (const Spl& s : splines)
    if (s.obj == camera) camera = -1;

  std::vector<BlipOutline> outlines(splines.size());
  std::vector<uint8_t> live(splines.size());
  std::vector<uint8_t> alpha;
  for (int32_t f = first; f <= last; ++f) {
    if (IsShotFrameSkipped(doc, shot, f)) continue;
    int32_t aw = 0, ah = 0;
    const bool haveAlpha = levels >= 2 && frames.Alpha(doc, shot, f, alpha, aw, ah) && aw > 0 && ah > 0;
    for (size_t i = 0; i < splines.size(); ++i) {
      const bool noAssign = doc.GetSafeType(A_SPLINE, splines[i].row, SPLINE_IGNORE) == DT_INT &&
                            doc.GetInt(A_SPLINE, splines[i].row, SPLINE_IGNORE) != 0;
      // Six numbers are three corners, the fewest that enclose an area.
      live[i] = !noAssign && CurrentBlipHooks().SplineOutline(doc, splines[i].row, f, 0.001, outlines[i]) &&
                outlines[i].xy.size() >= 6;
    }
    const int32_t n = BlipCount(doc, shot, f);
    ListHdr* list = NewBlipList(n);
    const Blip* src = BlipData(doc, shot, f);
    Blip* dst = n > 0 ? static_cast<Blip*>(list->Data()) : nullptr;
    for (int32_t b = 0; b < n; ++b) {
      Blip bl = src[b];
      bool decided = false;
      int32_t obj = -1;
      // The list is walked from its end, so where outlines overlap the later spline wins.
      for (size_t k = splines.size(); k-- > 0;) {
        if (!live[k]) continue;
        const BlipOutline& ol = outlines[k];
        const double x = bl.u * aspect * ol.xscale, y = bl.v * ol.yscale;
        bool inside = x >= ol.xmin && x <= ol.xmax && y >= ol.ymin && y <= ol.ymax &&
                      WindingNumber(x, y, ol.xy.data(), static_cast<int32_t>(ol.xy.size() / 2)) != 0;
        // A plain outline claims the blips inside it, an inverse one those outside.
        if (!(inside ^ ol.inverse)) continue;
        // Object -2 stops the search with the blip still undecided, so it falls through to alpha
        // or the camera; other negative values decide it as owned by nobody.
        if (splines[k].obj == -2) break;
        obj = splines[k].obj >= 0 ? splines[k].obj : -1;
        decided = true;
        break;
      }
      if (!decided) {
        obj = haveAlpha ? -1 : camera;
        if (haveAlpha) {
          // Maps -1..1 to pixel indices: with aw 1920, u = -0.5 gives 479.5, rounded to 480. Past
          // the image the level stays 0.
          const double px = (bl.u + 1) / 2 * aw - 0.5, py = (bl.v + 1) / 2 * ah - 0.5;
          const long ix = std::lround(px), iy = std::lround(py);
          double a = 0;
          if (ix >= 0 && iy >= 0 && ix < aw && iy < ah) a = alpha[static_cast<size_t>(iy) * aw + ix] / 255.0;
          // There is no break, so of several objects owning the level the last one gets the blip.
          for (int32_t o : objects)
            if (ObjOwnsAlphaLevel(doc, o, a)) obj = o;
        }
      }
      bl.obj = static_cast<int16_t>(obj);
      // The order is kept, because previous and following are indices into the lists of
      // neighbouring frames.
      dst[b] = bl;
    }
    std::lock_guard<std::mutex> g(doc.doc_lock);
    // MakeNode would also empty a shot that already has lists (ClearBlips relies on that), so it
    // is called only while the node is missing.
    if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
    doc.PutNode(list, A_BLIP, shot, f);
  }
}
