// The perspective view's item painters: selection handles, object glyphs,
// extra points, lights, flexes, the axis triad, the lasso outline, the place
// flag, mesh pins and the shot backdrop. The geometry comes from the view's
// portable half; these only load and draw it.
#include "views/perspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "commands/cmdids.h"
#include "controls/testdoors.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/persp/perspdoors.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace {

// The colour is packed with red in the low byte, then green, then blue; the top byte is ignored.
// 0xFF8000 gives red 0, green 128/255 and blue 1.
void SetRgb(uint32_t c) { glColor3f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f); }

// Transform holds four rows of three, and GL reads its array column by column, so each row of t
// becomes a GL column. Row 3, the translation, lands in m[12] to m[14]; the added fourth entries
// 0, 0, 0, 1 keep the matrix affine.
void MultXform(const Transform& t) {
  GLfloat m[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * r + c] = static_cast<GLfloat>(t.m[r][c]);
    m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  glMultMatrixf(m);
}

void Vertex(const Vector& v) { glVertex3d(v.x, v.y, v.z); }

}  // namespace

// ---------------------------------------------------------------- handles

void PerspectWindow::DrawHandleArrow(const PerspHandleArrow& a) {
  glColor3f(a.color[0], a.color[1], a.color[2]);
  glBegin(GL_LINES);
  Vertex(a.shaft[0]);
  Vertex(a.shaft[1]);
  glEnd();
  // The shaft is already drawn, so the preference lights the cone alone. Lighting is switched off
  // at the end whatever the preference says, so a caller can't count on it staying on.
  const bool lit = PrefInt(PREF_litArrows, 1) != 0;
  if (lit) glEnable(GL_LIGHTING);
  glVertexPointer(3, GL_FLOAT, 0, a.coneVerts.data());
  glNormalPointer(GL_FLOAT, 0, a.coneNormals.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // Three floats make a vertex, so 36 floats draw 12 vertices, or 4 triangles. The normal array is
  // read in step with the vertices and must hold as many floats.
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(a.coneVerts.size() / 3));
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_LIGHTING);
}

void PerspectWindow::DrawSelectionHandles(int32_t frame, const Thing* item) {
  if (!item || !showHandles) return;
  const PerspHandles h = SelectionHandles(frame, item);
  // In select mode the handles are still computed but nothing is drawn; the other painters here
  // that test select_mode after their geometry call do the same.
  if (!h.valid || select_mode) return;
  glPushMatrix();
  MultXform(h.T);
  for (const PerspHandleArrow& a : h.arrows) DrawHandleArrow(a);
  glPopMatrix();
}

void PerspectWindow::DrawHandlesOfSelection(int32_t frame) {
  if (!doc || !showHandles) return;
  SceneDoc& d = *doc;
  // Selected meshes take precedence: each shown one gets its own handles, and the current thing is
  // consulted only when no mesh is selected.
  if (AnyMeshSelected(d)) {
    for (const int32_t m : ShownSelectedMeshes(d)) {
      MeshThing t(d, m);
      DrawSelectionHandles(frame, &t);
    }
    return;
  }
  // The unique_ptr owns the thing CurrentThing returns and frees it after drawing; null means
  // there is nothing to draw.
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (cur) DrawSelectionHandles(frame, cur.get());
}

// ---------------------------------------------------------------- glyphs, extras, lights

void PerspectWindow::DrawObjectGlyph(int32_t frame, int32_t object) {
  PerspGlyph g;
  if (!ObjectGlyph(frame, object, g) || select_mode) return;
  SetRgb(g.color);
  glPushMatrix();
  MultXform(g.pose);
  // Each triangle's normal on its three corners: one draw call.
  const size_t count = std::min(markVerts.size() / 9, g.normals.size() / 3);
  // The count is the smaller of what the vertices (9 floats a triangle) and the normals (3 floats)
  // can supply. At zero the block must be skipped, as count - 1 below would wrap around.
  if (count > 0) {
    std::vector<float> normals(9 * count);
    // Vertex arrays need a normal for each vertex, so triangle t's normal is written three times:
    // for t = 1, floats 3 to 5 of g.normals go to 9 to 11, 12 to 14 and 15 to 17.
    for (size_t t = 0; t < count; ++t)
      for (size_t k = 0; k < 3; ++k)
        for (size_t a = 0; a < 3; ++a) normals[9 * t + 3 * k + a] = g.normals[3 * t + a];
    glVertexPointer(3, GL_FLOAT, 0, markVerts.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * count));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The current normal is undefined after a normal array: the last triangle's.
    glNormal3fv(&g.normals[3 * (count - 1)]);
  }
  glPopMatrix();
}

void PerspectWindow::DrawExtraPoints() {
  // The result comes back in the members markVerts and markItems. The glyph and pin painters also
  // draw from markVerts, so it has to be drawn before another call refills it.
  ExtraPoints();
  if (select_mode || markItems.empty()) return;
  DrawColoredList(markVerts.data(), markItems.data(), markItems.size(), GL_LINES);
}

void PerspectWindow::DrawLight(int32_t light, int32_t frame) {
  PerspLightItems l;
  if (!LightItems(light, frame, l) || select_mode) return;
  SetRgb(l.discColor);
  glBegin(GL_TRIANGLE_FAN);
  // The first point is the hub of the fan. Testing i + 2 against the size leaves out an incomplete
  // last point and copes with an empty list.
  for (size_t i = 0; i + 2 < l.disc.size(); i += 3) glVertex3fv(&l.disc[i]);
  glEnd();
  glBegin(GL_LINES);
  for (size_t i = 0; i + 2 < l.rays.size(); i += 3) {
    // A ray is two points, six floats, with one colour: i = 0 and 3 use colour 0, i = 6 and 9 use
    // colour 1.
    SetRgb(l.rayColors[i / 6]);
    glVertex3fv(&l.rays[i]);
  }
  glEnd();
}

void PerspectWindow::DrawFlexes(int32_t frame) {
  std::vector<PerspFlexDraw> flexes;
  FlexItems(frame, flexes);
  if (select_mode) return;
  for (const PerspFlexDraw& f : flexes) {
    if (!f.curve.empty()) {
      SetRgb(f.curveColor);
      glBegin(GL_LINE_STRIP);
      for (size_t i = 0; i + 2 < f.curve.size(); i += 3) glVertex3fv(&f.curve[i]);
      glEnd();
    }
    glBegin(GL_QUADS);
    // A square is four corners of three floats. Square 1 reads floats 12 to 23, so the loop stops
    // as soon as either the colours or the corners run out.
    for (size_t q = 0; q < f.squareColors.size() && 12 * q + 11 < f.squares.size(); ++q) {
      SetRgb(f.squareColors[q]);
      for (int k = 0; k < 4; ++k) glVertex3fv(&f.squares[12 * q + 3 * static_cast<size_t>(k)]);
    }
    glEnd();
  }
}

// ---------------------------------------------------------------- guides

void PerspectWindow::DrawAxisTriad() {
  PerspTriad t;
  AxisTriad(t);
  // A NaN, infinite, zero or negative length draws no triad.
  if (!std::isfinite(t.length) || !(t.length > 0)) return;
  glBegin(GL_LINES);
  for (int k = 0; k < 3; ++k) {
    glColor3f(t.colors[k][0], t.colors[k][1], t.colors[k][2]);
    Vertex(t.corner);
    Vertex(t.corner + t.dirs[k] * t.length);
  }
  glEnd();
}

void PerspectWindow::DrawLassoOutline() {
  if (lassoPoints.size() < 2) return;
  const double t = std::tan(0.5 * fov);
  // The strip is placed at one and a half times the near distance, so the near plane doesn't clip
  // it. The last argument is 16 * t / width: with t = 0.5 and a width of 800 it is 0.01.
  const std::vector<PerspLassoVertex> strip = PerspLassoStrip(lassoPoints, 1.5 * nearClip, 16 / (width / t));
  if (strip.empty()) return;
  glPushMatrix();
  // The strip is already in camera space, so the view transform must not be applied to it again.
  glLoadIdentity();
  glBegin(GL_LINE_STRIP);
  for (const PerspLassoVertex& v : strip) {
    const float c = v.white ? 1.0f : 0.0f;
    glColor3f(c, c, c);
    glVertex3f(v.x, v.y, v.z);
  }
  glEnd();
  glPopMatrix();
}

void PerspectWindow::DrawPlaceFlag() {
  if (!placeValid) return;
  PerspPlaceFlag f;
  if (!PerspPlaceFlagGeometry(placePos, placeNormal, viewXform, fov, width, f)) return;
  glBegin(GL_LINES);
  SetRgb(static_cast<uint32_t>(PrefColor(PREFCOLOR_PLACE_FLAG_HEAD)));
  Vertex(f.P);
  SetRgb(static_cast<uint32_t>(PrefColor(PREFCOLOR_PLACE_FLAG_TAIL)));
  Vertex(f.F);
  glEnd();
  glBegin(GL_TRIANGLES);
  // The triangle sets no colour and takes the tail colour left current by the line.
  Vertex(f.F);
  Vertex(f.G);
  Vertex(f.H);
  glEnd();
}

void PerspectWindow::DrawPins(int32_t frame) {
  std::vector<float> lines;
  if (!PinItems(frame, lines) || select_mode) return;
  SetRgb(static_cast<uint32_t>(PrefColor(PREFCOLOR_PERSP_MESH_PINS)));
  // GL accepts neither enables nor line widths between glBegin and glEnd, so these state changes
  // sit around the batches.
  if (aaLineWidth != 0) glEnable(GL_POLYGON_SMOOTH);
  glBegin(GL_TRIANGLES);
  for (size_t i = 0; i + 2 < markVerts.size(); i += 3) glVertex3fv(&markVerts[i]);
  glEnd();
  if (aaLineWidth != 0) {
    glDisable(GL_POLYGON_SMOOTH);
    glLineWidth(1.25f * dpiScale);
  }
  glBegin(GL_LINES);
  for (size_t i = 0; i + 2 < lines.size(); i += 3) glVertex3fv(&lines[i]);
  glEnd();
  // Puts back the view's ordinary line width for whatever is drawn next: with aaLineWidth 0 and
  // dpiScale 2 it is 2.
  glLineWidth((aaLineWidth != 0 ? aaLineWidth : 1.0f) * dpiScale);
}

// ---------------------------------------------------------------- backdrop

void PerspectWindow::DrawBackdrop(int32_t frame) {
  if (!showImage || select_mode || !doc || lockObj < 0) return;
  SceneDoc& d = *doc;
  if (!SceneHasObject(d, lockObj)) return;
  const int32_t K = RootCamera(lockObj);
  if (K < 0) return;
  const int32_t shot = GetObjShot(d, K);
  if (shot < 0 || shot >= SceneShotCount(d)) return;
  // A zeroed header and null pixels make a failed fetch on either path end at the size test below.
  DibHeader h{};
  const uint8_t* pixels = nullptr;
  CamFrameDib frameDib;
  const bool bgr = bgraSupported == 1;
  if (bgr) {
    // No image to be had (no source, a failed read): the blank stand-in is not drawn.
    if (GetCamFrameDib(d, shot, frame, backdropBits, frameDib)) {
      h = frameDib.header;
      pixels = frameDib.pixels;
    }
  } else if (GetCamFrameDib32(d, shot, frame, backdropBits, h)) {
    pixels = backdropBits.bits;
  }
  // The pixels may belong to frameDib, so each exit from here on has to release it, and only once
  // the pixels are no longer needed.
  auto release = [&] { ReleaseCamFrameDib(frameDib); };
  if (!pixels || h.width <= 0 || h.height <= 0) {
    release();
    return;
  }
  // The header's height may be negative; only its magnitude counts for the cut.
  const int32_t w = h.width, hh = std::abs(h.height);
  const PerspBackdropCut c = BackdropCut(w, hh);
  if (!c.draw) {
    release();
    return;
  }
  // With both matrices at identity, the raster position is given directly in clip coordinates.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelZoom(static_cast<GLfloat>(c.zoomX), static_cast<GLfloat>(c.zoomY));
  // The image must leave the depth buffer alone, or it could hide geometry drawn later.
  glDepthMask(GL_FALSE);
  // From the centre (always a valid raster position) to the first pixel.
  glRasterPos3d(0, 0, 0.999);
  // An empty bitmap moves the raster position without a clip test, so it may leave the window and
  // stay valid; setting it there directly would make GL drop the image. With a width of 800,
  // rasterX = -1.5 moves it 600 pixels left of the centre.
  glBitmap(0, 0, 0, 0, static_cast<GLfloat>(c.rasterX * width / 2), static_cast<GLfloat>(c.rasterY * height / 2),
           nullptr);
  // The cut may be narrower than the image, so GL has to be told the full row length to step from
  // row to row.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  if (bgr) {
    // Rows padded to 4 bytes: the row length counts pixels, so the padding
    // is taken through the alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Three bytes a pixel, rounded up to a multiple of 4: w = 5 gives 15, padded to 16. With r0 =
    // 2 and c0 = 1 the first byte is then 2 * 16 + 3 = 35.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    glDrawPixels(c.n, c.m, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                 pixels + static_cast<size_t>(c.r0) * stride + static_cast<size_t>(c.c0) * 3);
  } else {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(c.n, c.m, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels + (static_cast<size_t>(c.r0) * w + static_cast<size_t>(c.c0)) * 4);
  }
  // A row length left set would skew later pixel and texture uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelZoom(1, 1);
  glDepthMask(GL_TRUE);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // glDrawPixels has read the client memory by the time it returns, so the frame can go.
  release();
}

// ---------------------------------------------------------------- test door

// Test door of the items: the image backdrop + off or on, the 2-D view
// panned off to the right (3, 0), zoom 2 panned (0.3, -0.2), zoom 1 unpanned,
// the locked camera's shot aspect 1, the high-DPI mapping + off or on, the
// blue-green-red pixel path + off (32-bit red-green-blue-alpha frames) or on,
// the selection handles + off or on (answer 1 and redraw); IDT_PERSP_ITEMS_PICK
// picks at the client point "x y" of persitemspoint.txt in the user folder
// and writes "kind row elem handle null" to persitemspick.txt there;
// IDT_PERSP_ITEMS_VIEW writes "width height highDpi fov near" and the twelve numbers of the view
// camera to persitemsview.txt there.
LRESULT PerspectWindow::ItemsDoor(int32_t k) {
  if (k == IDT_PERSP_ITEMS_PICK) {
    int32_t pt[2] = {-1, -1};
    if (FILE* f = std::fopen(TestDoorFile("persitemspoint.txt").c_str(), "rb")) {
      // A missing or malformed file leaves the point at (-1, -1), and the pick still runs.
      if (std::fscanf(f, "%d %d", &pt[0], &pt[1]) != 2) pt[0] = pt[1] = -1;
      std::fclose(f);
    }
    int32_t handle = 0;
    std::unique_ptr<Thing> t(PickThing(ViewFrame(), pt, &handle, 0));
    if (FILE* f = std::fopen(TestDoorFile("persitemspick.txt").c_str(), "wb")) {
      // A depth of 1e10 or more counts as no hit and writes kind 0; row and elem are written as
      // they stand. The last number is 1 when no thing came back.
      std::fprintf(f, "%d %d %d %d %d\n", hitDepth < 1e10 ? hitKind : 0, hitRow, hitElem, handle, t ? 0 : 1);
      std::fclose(f);
    }
    return 1;
  }
  if (k == IDT_PERSP_ITEMS_VIEW) {
    // Redraws first, so that the values written are those of an up-to-date view. Seventeen digits
    // let a double be read back exactly.
    RedrawNow();
    if (FILE* f = std::fopen(TestDoorFile("persitemsview.txt").c_str(), "wb")) {
      std::fprintf(f, "%d %d %d %.17g %.17g", width, height, highDpi, fov, nearClip);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) std::fprintf(f, " %.17g", viewXform.m[r][c]);
      std::fprintf(f, "\n");
      std::fclose(f);
    }
    return 1;
  }
  // The on command is the off command plus one, so the difference is the new value, 0 or 1.
  if (k == IDT_PERSP_BACKDROP || k == IDT_PERSP_BACKDROP + 1) showImage = k - IDT_PERSP_BACKDROP;
  else if (k == IDT_PERSP_PAN_RIGHT) zoom = 1, panOffset = Point(3, 0);
  else if (k == IDT_PERSP_ZOOM_PANNED) zoom = 2, panOffset = Point(0.3, -0.2);
  else if (k == IDT_PERSP_ZOOM_RESET) zoom = 1, panOffset = Point(0, 0);
  else if (k == IDT_PERSP_SHOT_ASPECT) {
    // On failure this answers 0 and skips the redraw, like an unknown command.
    if (!doc || lockObj < 0 || !PerspDoorSquareShot(*doc, RootCamera(lockObj))) return 0;
  } else if (k == IDT_PERSP_HIGH_DPI || k == IDT_PERSP_HIGH_DPI + 1) highDpi = k - IDT_PERSP_HIGH_DPI;
  else if (k == IDT_PERSP_BGRA || k == IDT_PERSP_BGRA + 1) bgraSupported = k - IDT_PERSP_BGRA;
  else if (k == IDT_PERSP_HANDLES || k == IDT_PERSP_HANDLES + 1) showHandles = k - IDT_PERSP_HANDLES;
  else return 0;
  RedrawNow();
  return 1;
}
