#include "viewports/glfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/errlog.h"
#include "foundation/fileutil.h"
#include "foundation/glyphmap.h"

extern const unsigned char kBuiltinFont1x[];
extern const size_t kBuiltinFont1x_size;
extern const unsigned char kBuiltinFont2x[];
extern const size_t kBuiltinFont2x_size;

FontBitmapData BuiltinFontBitmap(bool twoX) {
  return twoX ? FontBitmapData{kBuiltinFont2x, kBuiltinFont2x_size} : FontBitmapData{kBuiltinFont1x, kBuiltinFont1x_size};
}

FontBitmapData FontBitmap1x = BuiltinFontBitmap(false);
FontBitmapData FontBitmap2x = BuiltinFontBitmap(true);

namespace {

// The bytes of the font sets loaded so far; kept for the whole process since
// fonts and the kerning cache may point into them.
std::vector<std::vector<uint8_t>*> gLoadedSets;

// The whole file through the engine's file layer (native paths); false when it
// cannot be opened, is empty or larger than any usable font bitmap.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  const int64_t size = GetFileSize64(path.c_str());
  if (size <= 0 || size > static_cast<int64_t>(kMaxFontBitmapSide) * kMaxFontBitmapSide + 1078) return false;
  int64_t got = 0;
  void* data = ReadWholeFile(path.c_str(), &got);
  if (!data) return false;
  out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + got);
  std::free(data);
  return true;
}

// An empty file counts as missing.
bool CanOpen(const std::string& path) { return GetFileSize64(path.c_str()) > 0; }

}  // namespace

GLFont::~GLFont() {
  if (tex_) glDeleteTextures(1, &tex_);
}

void GLFont::Load(const FontBitmapData& bmp) {
  FontImage img;
  std::string why;
  const bool ok = ReadFontImage(bmp.data, bmp.size, img, &why);
  ZV_ASSERT_TEXT(img.bits == 8, "bicnt == 8");
  if (!ok) return;
  if (!tex_) glGenTextures(1, &tex_);
  glBindTexture(GL_TEXTURE_2D, tex_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, img.w, img.h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, img.topDown.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  grid_.Build(img.w, img.h, img.topDown.data(), bmp.data);
}

void GLFont::Begin() const {
  glBindTexture(GL_TEXTURE_2D, tex_);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modulate ? GL_MODULATE : GL_REPLACE);
}

void GLFont::DrawCodes(double& x, double& y, const char* text, bool yDown) const {
  if (!tex_) return;
  const std::string codes = FontCodesOf(text);
  std::vector<float> xy, uv;
  grid_.Layout(x, y, codes, yDown, &xy, &uv);
  if (xy.empty()) return;
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(xy.size() / 2));
}

void GLFont::Draw(double& x, double& y, const char* text) const { DrawCodes(x, y, text, true); }

void GLFont::DrawAlt(double& x, double& y, const char* text) const { DrawCodes(x, y, text, false); }

FontBox GLFont::Measure(const char* text) const { return grid_.Measure(FontCodesOf(text)); }

void GLFont::AlignOrigin(double& outX, double& outY, double anchorX, double anchorY, int32_t flags,
                         const char* text) const {
  grid_.AlignOrigin(outX, outY, anchorX, anchorY, flags, FontCodesOf(text));
}

bool LoadFontSet(const char* path) {
  const FontSetFiles files = FontSetFilesOf(path);
  if (!CanOpen(files.bitmap1x) || !CanOpen(files.bitmap2x) || !CanOpen(files.map)) return false;
  auto* one = new std::vector<uint8_t>;
  auto* two = new std::vector<uint8_t>;
  std::string why, which;
  FontImage img;
  bool ok = ReadWhole(files.bitmap1x, *one);
  if (!ok) why = "cannot be read or is of an absurd size", which = files.bitmap1x;
  if (ok && !ReadWhole(files.bitmap2x, *two)) ok = false, why = "cannot be read or is of an absurd size", which = files.bitmap2x;
  if (ok && !ReadFontImage(one->data(), one->size(), img, &why)) ok = false, which = files.bitmap1x;
  if (ok && !ReadFontImage(two->data(), two->size(), img, &why)) ok = false, which = files.bitmap2x;
  ClearGlyphMap();
  if (ok && ReadGlyphMapChecked(files.map.c_str(), &why) < 0) ok = false, which = files.map;
  if (!ok) {
    delete one;
    delete two;
    ClearGlyphMap();
    FontBitmap1x = BuiltinFontBitmap(false);
    FontBitmap2x = BuiltinFontBitmap(true);
    LogAndShowError(("Font set " + which + " " + why + "; the built-in fonts are used").c_str());
    return false;
  }
  gLoadedSets.push_back(one);
  gLoadedSets.push_back(two);
  FontBitmap1x = FontBitmapData{one->data(), one->size()};
  FontBitmap2x = FontBitmapData{two->data(), two->size()};
  return true;
}
