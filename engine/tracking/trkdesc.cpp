/*
 * Builds the label text of one tracker at one frame. The parent chain is climbed from the
 * tracker's object to a root, whose shot gives the image size and whose world size sets the number
 * of decimals. The text then grows block by block: name and state words, object, 2D position,
 * locks or link, solved position and error. Blocks that do not apply are skipped, and the final
 * line break is cut off.
 */
#include "tracking/trkdesc.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "scene/map3d.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The first pass measures and the second writes. A va_list is used up by one pass, hence the copy.
// A formatting error or an empty result gives an empty string.
std::string Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, again);
  va_end(again);
  return s;
}

// Stored (Z up) coordinates in the user's axes.
Vector UserAxes(const Vector& p, int32_t axes) {
  // Stored (1, 2, 3) becomes (1, 3, -2) here and (1, 3, 2) for axes 2.
  if (axes == 1) return Vector(p.x, p.z, -p.y);
  if (axes == 2) return Vector(p.x, p.z, p.y);
  return p;
}

int32_t CountObjects(const SceneDoc& doc) {
  int32_t n = 0;
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o)
    if (RowExists(doc, A_OBJECT, o)) ++n;
  return n;
}

}  // namespace

void DescribeTrk(TrkAxs& axs, int32_t t, int32_t n, Str& out) {
  const SceneDoc& doc = axs.doc;
  const int32_t axes = doc.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? doc.GetInt(A_SCENE, SCENE_AXES) : 0;

  // The camera at the root of the tracker's object.
  const int32_t o = axs.GetTrkObj(t);
  int32_t cam = o;
  // The climb ends at an object that is its own parent or has a negative one; the guard stops it
  // after 64 steps if the parents form a loop.
  for (int32_t guard = 0; cam >= 0 && guard < 64; ++guard) {
    const int32_t p = ObjAttrInt(doc, cam, OBJ_PARENT, cam);
    if (p == cam || p < 0) break;
    cam = p;
  }
  const int32_t shot = cam >= 0 ? ObjAttrInt(doc, cam, OBJ_SHOT, -1) : -1;
  Map3DHooks& mh = CurrentMap3DHooks();
  const double W = shot >= 0 ? mh.ShotImageWidth(doc, shot) : 1920;
  const double H = shot >= 0 ? mh.ShotImageHeight(doc, shot) : 1080;
  const double world =
      cam >= 0 ? ObjectRow(doc, cam).Dbl(OBJ_WLDSZ, 0.0) : 0.0;
  // A world size of 0 or less has no scale: 5 decimals, as for size 1.
  int32_t D = world > 0 ? static_cast<int32_t>(std::rint(5 - std::log10(world))) : 5;
  // Size 100 gives 3 decimals; size 1000000 gives -1, which is raised to 0.
  if (D < 0) D = 0;

  std::string text = TrackerRow(doc, t).Name();
  const int32_t locks = TrackerRow(doc, t).AxisLocks();
  const int32_t solved = TrackerRow(doc, t).SolvedState();
  std::string words;
  if (axs.IsTrkZWT(t)) words += "ZWT, ";
  if (axs.IsTrkFar(t)) words += "far, ";
  if (TrackerRow(doc, t).Cliffhanger()) words += "cliffhanger, ";
  if (TrackerRow(doc, t).IsSeed()) words += "seed, ";
  if (locks & 0x10) words += "pegged, ";
  if (solved == 2) words += "mocap, ";
  if (!TrackerRow(doc, t).Exportable()) words += "no export, ";
  if (!words.empty()) text += " (" + words.substr(0, words.size() - 2) + ")";
  text += "\r\n";

  if (CountObjects(doc) > 1 && o >= 0) {
    text += ObjectRow(doc, o).Name();
    text += "\r\n";
  }

  Point pos;
  double fom;
  // Positions run from -1 to 1 across the image: x = 0.5 at width 1920 prints 1440.0.
  if (axs.GetTrkFrame(t, n, pos, fom, false) != 0)
    text += Printf("2D: %.1lf, %.1lf\r\n", (1 + pos.x) * 0.5 * W, (1 + pos.y) * 0.5 * H);

  if (locks & 0xF) {
    // Bits 0 to 2 stand for stored x, y and z. Where UserAxes exchanges y and z, bits 1 and 2 must
    // change places too: lock 2 becomes 4 and is printed with the user's z.
    int32_t shown = locks & 0x9;
    if (axes == 1 || axes == 2)
      shown |= ((locks & 2) << 1) | ((locks & 4) >> 1);
    else
      shown |= locks & 6;
    const Vector seed = UserAxes(TrackerRow(doc, t).SeedPos(), axes);
    const double c[3] = {seed.x, seed.y, seed.z};
    const int32_t link = TrackerRow(doc, t).Link();
    if (link < 0) {
      text += "Locks:";
      for (int i = 0; i < 3; ++i)
        if (shown & (1 << i)) text += Printf(" %c=%.*lf", "xyz"[i], D, c[i]);
    } else {
      for (int i = 0; i < 3; ++i)
        if (shown & (1 << i)) text += "XYZ"[i];
      text += " locked to: ";
      if (link < axs.TNTracker()) {
        text += TrackerRow(doc, link).Name();
      }
      const double dist =
          TrackerRow(doc, t).LinkDistance();
      if (dist != 0) text += Printf(" distance %.*lf", D, dist);
    }
    text += "\r\n";
  }

  if (solved != 0) {
    const Vector p = UserAxes(TrackerRow(doc, t).SolvedPos(), axes);
    text += Printf("3D: %.*lf, %.*lf, %.*lf\r\n", D, p.x, D, p.y, D, p.z);
    const double err =
        TrackerRow(doc, t).Error();
    // The stored error is scaled by half the image width: 0.001 at width 1920 prints 0.96.
    text += Printf("Error: %.2lf hpix\r\n", W * 0.5 * err);
  }
  // The name line ended in a break, so there are at least two characters to remove.
  text.resize(text.size() - 2);
  out.Assign(text.c_str());
}
