/*
 * Runs the scene's import, export and image methods for a script. Control enters at
 * ZvxSceneIoMethod, which compares the name and hands the argument list to a helper; the helper
 * checks the arguments, converts them with TextOf and RoundInt, calls the engine and wraps the
 * result as a script value. Failures come back as null or as the number 0, depending on the
 * method. IoCall turns a null from a handled method into the scene object itself. No state is kept
 * here between calls: the helpers work on the interpreter's document and open output and report
 * through the status and log hooks.
 */
#include "scripting/zvxsceneio.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/extable.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "imaging/colormap.h"
#include "imaging/image.h"
#include "kodrel/builtin.h"
#include "kodrel/interp.h"
#include "lens/lensfile.h"
#include "mesh/lidar.h"
#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "scene/doc.h"
#include "scene/prepset.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxargs.h"
#include "scripting/zvximage.h"
#include "scripting/zvxmesh.h"
#include "scripting/zvxscene.h"
#include "shots/colormaps.h"
#include "shots/uvsample.h"
#include "scripting/exchhooks.h"
#include "scripting/solverthing.h"
#include "texture/mtgextract.h"

namespace {

using zvxargs::Is;
using zvxargs::Num;
using zvxargs::RoundInt;

void Status(const char* text) { CurrentZvxSceneHooks().SetStatusText(text); }

// Takes a value of whatever kind, so a number also has a text here. Both a null value and a null
// text become "", since building a std::string from a null pointer is undefined.
std::string TextOf(KdvRef* v) {
  if (!v) return std::string();
  Str t;
  v->GetText(t);
  return t.Text() ? t.Text() : "";
}

// ---------------------------------------------------------------- meshes

KdvRef* MeshAnswer(KdvInterp* in, bool ok, int32_t mesh, int32_t line) {
  // A reader that reports success but leaves the index at -1 made no mesh, so both are tested
  // before an object is built on the index.
  if (!ok || mesh < 0) return nullptr;
  return ZvxMakeMesh(in, mesh, line);
}

KdvRef* ReadMesh(KdvInterp* in, const char* name, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 1 || !args[0] || !in->doc) return nullptr;
  SceneDoc& doc = *in->doc;
  const std::string path = TextOf(args[0]);
  int32_t mesh = -1;
  bool ok = false;
  // The guard has a name so that it lives until the return and spans whichever reader runs; an
  // unnamed temporary would end on this line.
  const zv::LidarQuietScope quiet;
  if (Is(name, "ReadOBJ"))
    ok = zv::ReadOBJ(doc, path.c_str(), &mesh);
  else if (Is(name, "ReadQBM"))
    ok = zv::ReadQBM(doc, path.c_str(), &mesh);
  else if (Is(name, "ReadLidar"))
    ok = zv::ReadLidar(doc, path.c_str(), &mesh);
  else
    ok = zv::ReadMeshFileByType(doc, path.c_str(), &mesh);
  return MeshAnswer(in, ok, mesh, line);
}

// ---------------------------------------------------------------- scene exchange

// An exporter writing its file through one of these leaves nothing of the
// text output the runner opened on that path: the writer replaces the file
// whole, or a failed export leaves the earlier file as it was.
void DropOutputOnPath(KdvInterp* in, const std::string& path) {
  if (in->kind != KDV_KIND_EXPORTER || !in->output.file || !in->output.path) return;
  // The paths are compared as text: "out.txt" and "./out.txt" count as different, and the runner's
  // output then stays open.
  if (path != in->output.path) return;
  // Its temporary file goes; had the runner opened the path itself, that file
  // was emptied already and goes too.
  KdvCloseOutput(in->output, false);
}

// What an exchange call reports through and imports with, bound once a call.
struct ExchangeForms {
  ZvxSceneHooks& status;
  DocHooks& log;
};

// A row without a write function is an import; one with it is an export. The script gets the
// number that the import or the writer returned, and 0 when the path or the document is absent.
KdvRef* Exchange(const ExchangeForms& forms, KdvInterp* in, const ExporterRow& row, Tab<KdvRef*>& args,
                 int32_t line) {
  // The count and kinds are not checked; a null counts as absent.
  if (args.Count() < 1 || !args[0] || !in->doc) return Num(in, 0, line);
  SceneDoc& doc = *in->doc;
  const std::string path = TextOf(args[0]);
  const std::string options = args.Count() > 1 && args[1] ? TextOf(args[1]) : std::string();
  if (!row.write)
    return Num(in, ImportThroughRow(row, doc, path.c_str(), options.c_str(), forms.status, forms.log), line);
  // Comes before the write, so that the runner's own output is closed by the time the writer puts
  // its file at the path.
  DropOutputOnPath(in, path);
  std::string why;
  const int32_t written = row.write(doc, path.c_str(), options.c_str(), &why);
  if (!written) {
    // A writer may fail without a reason. The status line then reads as the row's label followed
    // by " export: the writer stopped", while the log entry also carries the path.
    if (why.empty()) why = "the writer stopped";
    const std::string line1 = std::string(row.label) + " export: " + why;
    forms.status.SetStatusText(line1.c_str());
    const std::string logged = std::string(row.label) + " export of " + path + " failed: " + why;
    forms.log.ErrorLogAdd(logged.c_str());
  } else if (!why.empty()) {
    // Written, with a note on what was left out.
    const std::string note = std::string(row.label) + " export of " + path + ": " + why;
    forms.status.SetStatusText(note.c_str());
    forms.log.ErrorLogAdd(note.c_str());
  }
  return Num(in, written, line);
}

// ---------------------------------------------------------------- images

KdvRef* ReadImage(KdvInterp* in, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 1 || !args[0]) return nullptr;
  ReadOptions opt;
  opt.wantAlpha = 1;
  opt.depth = -1;  // the file's own depth
  ImgBuffer* img = ReadImageFile(TextOf(args[0]).c_str(), &opt);
  if (!img) return nullptr;
  // The last argument is false for an image the script may change; the shot's Image method passes
  // true for its read-only frames.
  return new ZvxImageThing(in, line, img, false);
}

KdvRef* NewImage(KdvInterp* in, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 3 || !args[0] || !args[1] || !args[2]) return nullptr;
  const int32_t depth = RoundInt(args[0]->ToDouble());
  // The sizes stay doubles until they are checked, because casting a double that is out of range
  // to an integer is undefined. Halves go to the even number by default, so 2.5 becomes 2.
  const double wd = std::nearbyint(args[1]->ToDouble()), hd = std::nearbyint(args[2]->ToDouble());
  // Bytes per pixel, for the size check: a float image of 1920 by 1080 comes to 1920 * 1080 * 12 =
  // 24,883,200 bytes.
  const int64_t bytes = depth == IMG_DEPTH_16 ? 8 : depth == IMG_DEPTH_FLOAT ? 12 : depth == IMG_DEPTH_8 ? 3 : 6;
  // Written as a negated test so that a NaN size, which fails every comparison, is refused too.
  // The cap of 1e9 keeps the casts to int64_t in range for huge or infinite sizes.
  if (!(wd >= 1 && hd >= 1) || !ZvxImageSizeOk(static_cast<int64_t>(std::fmin(wd, 1e9)),
                                               static_cast<int64_t>(std::fmin(hd, 1e9)), 1, bytes)) {
    KdvRuntimeError(in, line, "NewImage: image size out of range");
    return nullptr;
  }
  const int32_t w = static_cast<int32_t>(wd), h = static_cast<int32_t>(hd);
  ImgBuffer* img = NewImgBufferByDepth(w, h, depth, depth);
  if (!img) return nullptr;
  // New pixel memory holds whatever was there: start black.
  const std::vector<float> black(static_cast<size_t>(w) * 3, 0.0f);
  // One row of w * 3 zero floats serves every line and every depth, since PutRowFloat takes floats
  // whatever the image stores.
  for (int32_t y = 0; y < h; ++y) img->PutRowFloat(0, y, w, black.data());
  return new ZvxImageThing(in, line, img, false);
}

// The extension of an output path: after the last "." that has a non-digit
// after it, scanning back to the first folder separator; "" when none.
std::string OutputExtension(const std::string& path) {
  // The test comes before the decrement, so the unsigned index reaches 0 without wrapping.
  // "maps/uv.exr" gives "exr", "maps/uv.0012" gives "" because only digits follow the dot, and
  // "v1.b/uv" gives "" because the scan stops at the slash.
  for (size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (c == '/' || c == '\\') break;
    if (c != '.') continue;
    for (size_t k = i + 1; k < path.size(); ++k)
      if (path[k] < '0' || path[k] > '9') return path.substr(i + 1);
  }
  return std::string();
}

// Takes the map's path, the new width and height, the pixel aspect and the output path. The answer
// is 1 only once the image has been opened, written and closed; each earlier failure leaves it at
// 0.
KdvRef* InvertUVMapMethod(KdvInterp* in, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 5 || !args[0] || !args[1] || !args[2] || !args[3] || !args[4]) return Num(in, 0, line);
  ReadOptions opt;
  opt.wantAlpha = 1;
  // The map's channels are coordinates rather than colours, so they are read as floats with range
  // adjustment off; a stretched range would move the points they refer to.
  opt.depth = IMG_DEPTH_FLOAT;
  opt.rangeAdjust = 0;
  ImgBuffer* map = ReadImageFile(TextOf(args[0]).c_str(), &opt);
  if (!map) return Num(in, 0, line);
  const int32_t w = RoundInt(args[1]->ToDouble()), h = RoundInt(args[2]->ToDouble());
  const double aspect = args[3]->ToDouble();
  const std::string out = TextOf(args[4]);
  ImgBuffer* inv = w > 0 && h > 0 ? InvertUVMap(map, w, h) : nullptr;
  int32_t written = 0;
  if (inv) {
    const std::string ext = OutputExtension(out);
    BaseMovieOutput* writer = ext.empty() ? nullptr : CreateMovieOutput(ext.c_str());
    if (writer) {
      OutputSettings s;
      s.path.Assign(out.c_str());
      s.settings.Assign("none");
      s.color = 1;
      s.width = inv->Wid();
      s.height = inv->Hei();
      s.pixelAspect = aspect;
      if (writer->Open(s)) {
        // The writer is handed a copy of the path, so s.path stays as it was when the output was
        // opened.
        Str copy(s.path);
        // Close is part of the test because an image may still fail to reach the disk when its
        // file is finished.
        if (writer->WriteImage(copy.Text(), inv) && writer->Close()) written = 1;
      }
      delete writer;
      OutputSettingsFree(s);
    }
    inv->Release();
  }
  map->Release();
  return Num(in, written, line);
}

// Takes an output extension and a settings text and returns the text after editing. If no writer
// exists for the extension, or the writer has no settings, the text comes back as it was given.
KdvRef* SetCompression(KdvInterp* in, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 2 || !args[0] || !args[1]) return nullptr;
  Str settings;
  settings.Assign(TextOf(args[1]).c_str());
  const std::string ext = TextOf(args[0]);
  if (BaseMovieOutput* writer = CreateMovieOutput(ext.c_str())) {
    if (writer->HasSettings()) writer->EditSettings(nullptr, settings);
    delete writer;
  }
  return NewStringThing(in, settings.Text() ? settings.Text() : "", line);
}

// ---------------------------------------------------------------- colour maps, lenses

KdvRef* MapColor(KdvInterp* in, Tab<KdvRef*>& args, int32_t line) {
  Vector c;
  if (args.Count() != 2 || !zvxargs::VectorOf(args[0], c) || !args[1]) return nullptr;
  float rgb[3] = {float(c.x), float(c.y), float(c.z)};
  // A name that yields no colour map leaves the colour unmapped. The values still pass through
  // float, so 0.1 comes back as about 0.1000000015.
  if (ColorMap* map = AcquireColorMap(TextOf(args[1]))) {
    float out[3];
    ApplyColorMapFloat(*map, rgb, out, 1);
    ReleaseColorMap(map);
    std::memcpy(rgb, out, sizeof rgb);
  }
  const double xyz[3] = {rgb[0], rgb[1], rgb[2]};
  return NewVectorThing(in, xyz, line);
}

}  // namespace

KdvRef* ZvxSceneIoMethod(KdvInterp* in, const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled) {
  // Set first and cleared only at the end, so each return in between counts as handled, even one
  // that gives null after bad arguments.
  handled = true;
  if (Is(name, "ReadMesh") || Is(name, "ReadOBJ") || Is(name, "ReadQBM") || Is(name, "ReadLidar"))
    return ReadMesh(in, name, args, line);
  // The exporter table is asked before the names below, so a row that shared one of those names
  // would win.
  if (const ExporterRow* row = FindExporter(name))
    return Exchange({CurrentZvxSceneHooks(), CurrentDocHooks()}, in, *row, args, line);
  if (Is(name, "ReadImage")) return ReadImage(in, args, line);
  if (Is(name, "NewImage")) return NewImage(in, args, line);
  if (Is(name, "InvertUVMap")) return InvertUVMapMethod(in, args, line);
  if (Is(name, "SetCompression")) return SetCompression(in, args, line);
  if (Is(name, "mapColor")) return MapColor(in, args, line);
  if (Is(name, "LoadColorMap")) {
    if (args.Count() == 1 && args[0]) ProgramColorMaps().AddFile(TextOf(args[0]));
    return nullptr;
  }
  if (Is(name, "LoadLens")) {
    if (args.Count() == 1 && args[0]) TheLensCaliCache().ReloadLensCali(TextOf(args[0]));
    return nullptr;
  }
  if (Is(name, "UpdatePrepSetsFromFile")) {
    if (args.Count() != 2 || !args[0] || !args[1] || !in->doc) return Num(in, 0, line);
    // The scene passes -1 where a shot's LoadPrepSetsFromFile passes its own row to the same
    // import.
    return Num(in, ImportPrepSets(*in->doc, -1, RoundInt(args[0]->ToDouble()), TextOf(args[1]).c_str()), line);
  }
  if (Is(name, "txComputeTextures")) {
    if (!in->doc) return Num(in, 0, line);
    // ComputeMeshTexture wants both by pointer. They are locals that nothing else here sets or
    // reads, so the script waits until the computation ends by itself.
    std::atomic<int32_t> cancel{0};
    std::atomic<double> progress{0};
    return Num(in, zv::ComputeMeshTexture(*in->doc, -1, &cancel, &progress), line);
  }
  handled = false;
  return nullptr;
}

KdvRef* ZvxSceneThing::IoCall(const char* name, Tab<KdvRef*>& args, int32_t line, KdvRef*& done) {
  bool handled = false;
  KdvRef* r = ZvxSceneIoMethod(interp, name, args, line, handled);
  // An unknown name leaves done untouched, so the caller must give it a value beforehand and can
  // then tell a handled null from a name not found.
  if (handled && !r) done = this;
  return r;
}
