/*
 * Turns a solved lens into files and offers that to scripts. CallSolverFileMethod decodes the
 * script's arguments and picks a writer; the two map writers allocate a MapBuffer, fill it from
 * the solver and pass it to WriteMap, while WriteLNI prints XML through a SafeFileWriter. Both
 * routes first put the finished file under its real name and only then reload the calibration
 * cache, so the cache does not pick up a half-written file. Failures travel up as text in error,
 * which the three writers clear on entry and CallSolverFileMethod raises as a script run-time
 * error.
 */
#include "scripting/solvermapsave.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>

#include "foundation/safefile.h"
#include "foundation/str.h"
#include "foundation/xml.h"
#include "imageio/movout.h"
#include "imaging/image.h"
#include "lens/lensfile.h"
#include "lens/lenssolver.h"
#include "lens/solvermaps.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/scene.h"
#include "scenedb/shotattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

// The getters that take frame are read at that frame; plate width, resampling, output size and
// padding are read for the shot as a whole.
LensFileShotSettings ShotLensFileSettings(const SceneDb& db, int32_t shot, int32_t frame) {
  LensFileShotSettings s;
  s.fov = GetShotGyroFixFov(db, shot, frame);
  s.quadratic = GetShotPreDistort(db, shot, frame);
  s.cubic = GetShotPreCubic(db, shot, frame);
  s.quartic = GetShotPreQuartic(db, shot, frame);
  s.bpw = ShotRow(db, shot).Dbl(SHOT_PLATEW, 0.0);
  s.scale = GetShotGyroFixScl(db, shot, frame);
  // Keeps one bit of the mode without shifting it down: a mode of 0x83 gives 128, 0x03 gives 0.
  s.resample = ShotRow(db, shot).Int(SHOT_GYRO_MODE, 0) & 0x80;
  s.outhres = ShotRow(db, shot).Int(SHOT_GYRO_OUTHRES, 0);
  s.outvres = ShotRow(db, shot).Int(SHOT_GYRO_OUTVRES, 0);
  s.outaspect = ShotRow(db, shot).Dbl(SHOT_GYRO_OUTASP, 0.0);
  GetShotPadding(db, shot, s.padding);
  return s;
}

namespace {

// A float map image with a mask plane, described for the pixel fill.
class MapBuffer {
 public:
  // Larger maps than 16384 x 16384 pixels are refused rather than exhausting memory.
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  // On failure Image() stays null and pixels stays unfilled, so a caller must test Image() first.
  // The product is taken in 64 bits because 70000 x 70000 would overflow 32; 16384 x 16384 is
  // exactly the limit and passes.
  MapBuffer(int32_t w, int32_t h) {
    if (w < 1 || h < 1 || static_cast<int64_t>(w) * h > kMaxPixels) return;
    img_ = NewGenericFloat(w, h, 1.0f, nullptr);
    if (!img_) return;
    ImgFormatDesc d{};
    uint8_t *px = nullptr, *mask = nullptr;
    // The mask has to be switched on before the format is described, because the description also
    // hands out the mask pointer.
    if (!img_->SetMaskState(1) || !img_->DescribeFormat(&d, &px, &mask) || !px || !mask) {
      img_->Release();
      // Cleared after the release so that the destructor does not release the image a second time.
      img_ = nullptr;
      return;
    }
    pixels.width = w;
    pixels.height = h;
    pixels.rgb = reinterpret_cast<float*>(px);
    // The image counts its row stride in bytes, the pixel description in floats: 4096 bytes become
    // 1024. The mask stride stays in bytes.
    pixels.rowFloats = d.rowBytes / static_cast<int64_t>(sizeof(float));
    pixels.mask = mask;
    pixels.maskRowBytes = d.maskRowBytes;
  }
  ~MapBuffer() {
    if (img_) img_->Release();
  }
  // A copy would release the same image twice.
  MapBuffer(const MapBuffer&) = delete;
  MapBuffer& operator=(const MapBuffer&) = delete;
  ImgBuffer* Image() const { return img_; }
  SolverMapPixels pixels;

 private:
  ImgBuffer* img_ = nullptr;
};

bool CheckSolver(const QyLensSolver& s, std::string& error) {
  if (s.model) return true;
  error = "No lens type: call SetLensType first";
  return false;
}

std::string SizeText(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The file a map is written to before it takes the map's name: same folder and extension.
std::string PartName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot counts as an extension only after the last separator: "maps/a.exr" becomes
  // "maps/a.map-part.exr", but "maps.v2/a" becomes "maps.v2/a.map-part".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".map-part";
  return path.substr(0, dot) + ".map-part" + path.substr(dot);
}

// Writes the filled map beside its path, renames it into place (a failed write
// leaves an earlier map whole) and reloads it into the cache.
bool WriteMap(ImgBuffer* img, const char* path, const char* settings, double pixelAspect, std::string& error) {
  const std::string part = PartName(path);
  auto dropPart = [&] {
    std::error_code ec;
    // Links are not followed and only a regular file is removed, so a folder or link that happens
    // to have the part name stays. The error-code overloads keep a failed clean-up from throwing
    // and hiding the real reason.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(part, ec))) std::filesystem::remove(part, ec);
  };
  if (!SaveImageFile(part.c_str(), img, settings ? settings : "", pixelAspect)) {
    dropPart();
    error = std::string("Couldn't write the map image ") + path;
    return false;
  }
  if (std::rename(part.c_str(), path) != 0) {
    dropPart();
    error = std::string("Couldn't put the map image in place as ") + path;
    return false;
  }
  // Has to follow the rename, since only then does path hold the new map. After either failure
  // above, the cache is left as it was.
  TheLensCaliCache().ReloadLensCali(path);
  return true;
}

}  // namespace

int32_t SaveVRMap(const QyLensSolver& s, const char* path, int32_t width, int32_t height, int32_t direction,
                  const char* settings, std::string& error, ParallelTaskPool* pool) {
  error.clear();
  if (!CheckSolver(s, error)) return 0;
  if (!path || !*path) {
    error = "No file name for the map image";
    return 0;
  }
  MapBuffer map(width, height);
  if (!map.Image()) {
    error = "Couldn't make a " + SizeText(width, height) + " map image";
    return 0;
  }
  FillVRMap(s, map.pixels, direction, pool);
  // The caller gives no pixel aspect for this kind of map, so square pixels are passed on.
  return WriteMap(map.Image(), path, settings, 1.0, error) ? 1 : 0;
}

double SaveLinMap(const QyLensSolver& s, const char* path, int32_t width, int32_t height, int32_t direction,
                  const char* settings, double pixelAspect, int32_t otherW, int32_t otherH, std::string& error,
                  ParallelTaskPool* pool) {
  error.clear();
  if (!CheckSolver(s, error)) return 0.0;
  if (!path || !*path) {
    error = "No file name for the map image";
    return 0.0;
  }
  // MapBuffer checks width and height, but the other size goes straight into the fill, so it is
  // checked here, before memory is taken.
  if (otherW < 1 || otherH < 1) {
    error = "The other image's size " + SizeText(otherW, otherH) + " is not a size";
    return 0.0;
  }
  MapBuffer map(width, height);
  if (!map.Image()) {
    error = "Couldn't make a " + SizeText(width, height) + " map image";
    return 0.0;
  }
  FillLinMap(s, map.pixels, direction, otherW, otherH, pool);
  return WriteMap(map.Image(), path, settings, pixelAspect, error) ? s.outfov : 0.0;
}

int32_t WriteLNI(QyLensSolver& s, const char* title, const char* path, const LensFileShotSettings& shot,
                 std::string& error) {
  error.clear();
  if (!CheckSolver(s, error)) return 0;
  SafeFileWriter writer;
  FILE* f = writer.Open(path);
  if (!f) {
    error = std::string("Couldn't write the lens file ") + (path ? path : "") + ": " + writer.Error();
    return 0;
  }
  // Escaped once for both places the title is written, the attribute and the element; a null title
  // is written as empty.
  Str esc;
  XmlEscape(esc, title ? title : "");
  // Only the solver's outfov is converted, from radians: 0.785398 is written as about 45. The
  // other values go out as they are stored.
  const double kToDeg = 57.29577951308232;
  std::fprintf(f, "<Lens title=\"%s\">\n", esc.Text());
  std::fprintf(f, " <Info>\n");
  std::fprintf(f, "  <creator>Zentrovue Lens Master Calibration Tool</creator>\n");
  std::fprintf(f, "  <title>%s</title>\n", esc.Text());
  std::fprintf(f, "  <lenstype>%d</lenstype>\n", s.lenstype);
  std::fprintf(f, "  <distotype>%d</distotype>\n", s.model ? s.model->distoType : 0);
  std::fprintf(f, "  <outfov>%lg</outfov>\n", s.outfov * kToDeg);
  std::fprintf(f, "  <outaspect>%lg</outaspect>\n", s.outaspect);
  std::fprintf(f, "  <u0>%lg</u0>\n", s.uvCenter[0]);
  std::fprintf(f, "  <v0>%lg</v0>\n", s.uvCenter[1]);
  std::fprintf(f, "  <tx>%lg</tx>\n", s.tilt[0]);
  std::fprintf(f, "  <ty>%lg</ty>\n", s.tilt[1]);
  std::fprintf(f, "  <fov>%lg</fov>\n", s.lensfov);
  std::fprintf(f, "  <radius>%lg</radius>\n", s.lensradius);
  std::fprintf(f, "  <quadratic>%lg</quadratic>\n", s.quadratic);
  std::fprintf(f, "  <cubic>%lg</cubic>\n", s.cubic);
  std::fprintf(f, "  <quartic>%lg</quartic>\n", s.quartic);
  std::fprintf(f, "  <rms>%lg</rms>\n", s.ErrorRms());
  std::fprintf(f, " </Info>\n");
  std::fprintf(f, " <SETTINGS>\n");
  std::fprintf(f, "  <fov>%lg</fov>\n", shot.fov);
  std::fprintf(f, "  <quadratic>%lg</quadratic>\n", shot.quadratic);
  std::fprintf(f, "  <cubic>%lg</cubic>\n", shot.cubic);
  std::fprintf(f, "  <quartic>%lg</quartic>\n", shot.quartic);
  std::fprintf(f, "  <bpw>%lg</bpw>\n", shot.bpw);
  std::fprintf(f, "  <scale>%lg</scale>\n", shot.scale);
  std::fprintf(f, "  <resample>%d</resample>\n", shot.resample);
  std::fprintf(f, "  <outhres>%d</outhres>\n", shot.outhres);
  std::fprintf(f, "  <outvres>%d</outvres>\n", shot.outvres);
  std::fprintf(f, "  <outaspect>%lg</outaspect>\n", shot.outaspect);
  // The array runs left, top, right, bottom but is written left, right, top, bottom, with a 1
  // inside each pair: 0.1, 0.2, 0.3, 0.4 come out as 0.1 1 0.3 0.2 1 0.4.
  std::fprintf(f, "  <padding>%.6lf 1 %.6lf %.6lf 1 %.6lf</padding>\n", shot.padding[0], shot.padding[2],
               shot.padding[1], shot.padding[3]);
  std::fprintf(f, " </SETTINGS>\n");
  std::fprintf(f, " <DATA>\n");
  // Output radii in half heights against source radii about the centre.
  const double u = std::sqrt(s.outaspect * s.outaspect + 1);
  // Lies below any radius so that the first sample passes. Equal neighbours are kept, so rout
  // never falls within the table.
  double prev = -1.0;
  for (int64_t i = 0;; ++i) {
    const double rin = static_cast<double>(i) * 0.005;
    // Negated so that a bound that is not a number ends the loop too.
    if (!(rin <= 2 * u)) break;
    // A ray in the horizontal plane, looking along -z. Dividing by outaspect turns half heights
    // into half widths, and dividing by focal gives the slope: rin 0.9 with aspect 1.5 and focal 2
    // gives 0.3.
    double d[3] = {rin / s.outaspect / s.focal, 0.0, -1.0};
    const double n = std::sqrt(d[0] * d[0] + 1);
    d[0] /= n;
    d[2] /= n;
    double p[2] = {0.0, 0.0};
    s.RayToImage(d, p);
    // Scaling x by the aspect puts both offsets in half heights, so the radius means the same in
    // every direction.
    const double dx = (p[0] - s.uvCenter[0]) * s.aspect, dy = p[1] - s.uvCenter[1];
    const double rout = std::sqrt(dx * dx + dy * dy) * s.padcomp;
    // A radius that shrinks (or is not a number) ends the table.
    if (!(rout >= prev)) break;
    std::fprintf(f, "  <sample rin=\"%.7lf\" rout=\"%.7lf\"/>\n", rin, rout);
    prev = rout;
  }
  std::fprintf(f, " </DATA>\n");
  std::fprintf(f, "</Lens>\n");
  // The stream's error flag sticks, so one test here covers all the prints above.
  if (std::ferror(f)) {
    error = std::string("Couldn't write the lens file ") + path;
    writer.Abandon();
    return 0;
  }
  if (!writer.Commit()) {
    error = std::string("Couldn't write the lens file ") + path + ": " + writer.Error();
    return 0;
  }
  TheLensCaliCache().ReloadLensCali(path);
  return 1;
}

// Answers true once the method is recognised, even when it then fails; the failure is reported
// through KdvRuntimeError.
bool CallSolverFileMethod(QyLensSolver& s, const LensFileShotSettings& shot, KdvInterp* interp, const char* name,
                          KdvRef* const* args, int32_t argc, int32_t line, KdvHold& result) {
  const std::string_view n(name ? name : "");
  const bool vr = n == "SaveVRMap" && argc == 5, lin = n == "SaveLinMap" && argc == 8,
             lni = n == "WriteLNI" && argc == 2;
  if (!vr && !lin && !lni) return false;
  // Only SaveLinMap fills the result. The 0 or 1 of the other two is dropped, so a script learns
  // of their failure only by the run-time error.
  result = KdvHold();
  auto num = [&](int32_t i) { return args[i] ? args[i]->ToDouble() : 0.0; };
  auto text = [&](int32_t i, Str& out) { return KdvStringOf(args[i], out); };
  std::string error;
  Str path, extra;
  // WriteLNI takes the title first and the path second; the map methods take the path first.
  const int32_t pathArg = lni ? 1 : 0;
  if (!text(pathArg, path)) {
    error = std::string(name) + ": the file name must be a string";
  } else if (lni && !text(0, extra)) {
    error = "WriteLNI: the title must be a string";
  } else if (lni) {
    WriteLNI(s, extra.Text(), path.Text(), shot, error);
  } else {
    // Settings that are not a string count as empty, whereas a path or title that is not a string
    // is refused.
    if (!text(4, extra)) extra.Assign("");
    const int32_t w = QyRoundInt(num(1)), h = QyRoundInt(num(2)), dir = QyRoundInt(num(3));
    if (vr) {
      SaveVRMap(s, path.Text(), w, h, dir, extra.Text(), error);
    } else {
      const double outfov = SaveLinMap(s, path.Text(), w, h, dir, extra.Text(), num(5), QyRoundInt(num(6)),
                                       QyRoundInt(num(7)), error);
      result = NewDoubleThing(interp, outfov, line);
    }
  }
  if (!error.empty()) KdvRuntimeError(interp, line, error.c_str());
  return true;
}
