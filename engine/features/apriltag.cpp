/*
 * Finds AprilTag markers in images and offers them to scripts as two kinds of object, detectors
 * and results. Analyze turns the image to grey, runs the library and wraps each detection in a
 * ZvxAprilResThing, from which a script reads corners, mapped points and a camera pose. Both kinds
 * hold counted records: copies share one record, and the last release frees the library's data.
 * Detections are shifted to pixel-centre coordinates once, in AprilDetect, and the later geometry
 * relies on that. The pose also depends on the image size, field of view and tag size in the
 * result record, which scripts may change.
 */
#include "features/apriltag.h"

#include <apriltag/apriltag.h>
#include <apriltag/common/matd.h>
#include <apriltag/common/timeprofile.h>
#include <apriltag/tag16h5.h>
#include <apriltag/tag25h9.h>
#include <apriltag/tag36h11.h>
#include <apriltag/tagCircle21h7.h>
#include <apriltag/tagCircle49h12.h>
#include <apriltag/tagCustom48h12.h>
#include <apriltag/tagStandard41h12.h>
#include <apriltag/tagStandard52h13.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "numeric/matrix.h"

namespace {

struct FamilyKind {
  const char* name;
  apriltag_family_t* (*create)();
  void (*destroy)(apriltag_family_t*);
};

const FamilyKind kFamilies[8] = {
    {"tag16h5", tag16h5_create, tag16h5_destroy},
    {"tag25h9", tag25h9_create, tag25h9_destroy},
    {"tag36h11", tag36h11_create, tag36h11_destroy},
    {"tagCircle21h7", tagCircle21h7_create, tagCircle21h7_destroy},
    {"tagCircle49h12", tagCircle49h12_create, tagCircle49h12_destroy},
    {"tagCustom48h12", tagCustom48h12_create, tagCustom48h12_destroy},
    {"tagStandard41h12", tagStandard41h12_create, tagStandard41h12_destroy},
    {"tagStandard52h13", tagStandard52h13_create, tagStandard52h13_destroy},
};

// A number outside 0 to 7 falls back to entry 6, tagStandard41h12. FreeAprilDetector looks up the
// same stored number, so creation and destruction pick the same entry.
const FamilyKind& Kind(int32_t family) { return kFamilies[(family >= 0 && family < 8) ? family : 6]; }

// Grey rows of an image, a chunk of rows per worker with its own row buffer.
class APTDetMonoTask final : public ParallelTask {
 public:
  // At least one row buffer exists even for a worker count of 0, because AprilGreyImage then calls
  // Run directly as worker 0. A width of 100 gives 427, rounded down to 384 bytes for the 300
  // needed.
  APTDetMonoTask(ImgBuffer& image, uint8_t* grey, int32_t stride, int workers)
      : image_(image), grey_(grey), stride_(stride), rows_(std::max(workers, 1)) {
    // (3w + 127) rounded down to 64 bytes holds a row of triplets.
    const size_t bytes = (static_cast<size_t>(3 * image.Wid()) + 127) & ~static_cast<size_t>(63);
    for (auto& r : rows_) r.resize(bytes);
  }
  void Run(int first, int count, int worker) override {
    const int w = image_.Wid();
    uint8_t* row = rows_[static_cast<size_t>(worker)].data();
    for (int y = first; y < first + count; y++) {
      image_.GetRow8(0, y, w, row);
      uint8_t* out = grey_ + static_cast<size_t>(y) * static_cast<size_t>(stride_);
      for (int x = 0; x < w; x++) {
        const uint8_t* p = row + 3 * x;
        // The middle channel counts twice and the outer two once, so the order of the outer two
        // does not matter: 10, 20, 30 gives 80 >> 2 = 20, and the largest sum, 1020, gives 255.
        out[x] = static_cast<uint8_t>((p[0] + 2 * p[1] + p[2]) >> 2);
      }
    }
  }

 private:
  ImgBuffer& image_;
  uint8_t* grey_;
  int32_t stride_;
  std::vector<std::vector<uint8_t>> rows_;
};

// The library measures from the top-left corner of the first pixel; the
// program puts pixel centres on whole numbers, as trackers do.
void ToPixelCentres(apriltag_detection_t* det) {
  det->c[0] -= 0.5, det->c[1] -= 0.5;
  for (auto& p : det->p) p[0] -= 0.5, p[1] -= 0.5;
  // The third row of H is the divisor, so taking half of it from the first two moves every mapped
  // point by -0.5: (u - 0.5 d) / d = u / d - 0.5. Centre, corners and H must shift together, and
  // only once per detection.
  matd_t* H = det->H;
  for (int c = 0; c < 3; c++) {
    MATD_EL(H, 0, c) -= 0.5 * MATD_EL(H, 2, c);
    MATD_EL(H, 1, c) -= 0.5 * MATD_EL(H, 2, c);
  }
}

bool IsNumber(KdvRef* v) { return v && std::strcmp(v->TypeName(), "Double") == 0; }

int CompareAddr(const void* a, const void* b) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void ReleaseDetector(AprilDetector* d) {
  if (d && --d->refs <= 0) FreeAprilDetector(d);
}
void ReleaseResult(AprilResult* r) {
  if (r && --r->refs <= 0) FreeAprilResult(r);
}

}  // namespace

const char* AprilFamilyName(int32_t family) { return Kind(family).name; }

AprilDetector* MakeAprilDetector(int32_t family) {
  auto* d = new AprilDetector;
  // The number is kept as given, so the family attribute reads back what was asked for even when
  // Kind chose the fallback.
  d->familyNumber = family;
  d->family = Kind(family).create();
  d->detector = apriltag_detector_create();
  apriltag_detector_add_family(d->detector, d->family);
  return d;
}

void FreeAprilDetector(AprilDetector* d) {
  if (!d) return;
  // The detector goes first: destroying it still reaches into the family added to it but does not
  // free it, so the family is released separately afterwards.
  if (d->detector) apriltag_detector_destroy(d->detector);
  if (d->family) Kind(d->familyNumber).destroy(d->family);
  delete d;
}

void FreeAprilResult(AprilResult* r) {
  if (!r) return;
  if (r->det) apriltag_detection_destroy(r->det);
  delete r;
}

void AprilGreyImage(ImgBuffer& image, std::vector<uint8_t>& grey, int32_t& stride) {
  const int w = image.Wid(), h = image.Hei();
  stride = (w + 3) & ~3;
  grey.assign(static_cast<size_t>(stride) * static_cast<size_t>(std::max(h, 0)), 0);
  if (w <= 0 || h <= 0) return;
  const int n = ParallelWorkerCount();
  APTDetMonoTask task(image, grey.data(), stride, n);
  if (n > 0) {
    // The last argument is h / 2n rounded up, about two chunks per worker: 4 workers and 100 rows
    // give 107 / 8 = 13 rows a chunk.
    RunParallel(task, 0, h, (2 * n + h - 1) / (2 * n));
  } else {
    task.Run(0, h, 0);
  }
}

std::vector<AprilResult*> AprilDetect(AprilDetector& d, ImgBuffer& image) {
  std::vector<AprilResult*> out;
  std::vector<uint8_t> grey;
  int32_t stride = 0;
  AprilGreyImage(image, grey, stride);
  const int w = image.Wid(), h = image.Hei();
  if (w <= 0 || h <= 0) return out;
  image_u8_t im{w, h, stride, grey.data()};
  zarray_t* found = apriltag_detector_detect(d.detector, &im);
  if (!found) return out;
  for (int i = 0; i < zarray_size(found); i++) {
    apriltag_detection_t* det = nullptr;
    zarray_get(found, i, &det);
    ToPixelCentres(det);
    auto* r = new AprilResult;
    r->det = det;
    r->imgWid = w;
    r->imgHei = h;
    out.push_back(r);
  }
  zarray_destroy(found);  // the detections now belong to the records
  return out;
}

// H takes tag coordinates, -1 to 1 across the tag, to pixels, and the division by d brings in the
// perspective. The point (0, 0) lands on the tag's centre.
Point AprilMap(const AprilResult& r, const Point& p) {
  const matd_t* H = r.det->H;
  const double d = MATD_EL(H, 2, 0) * p.x + MATD_EL(H, 2, 1) * p.y + MATD_EL(H, 2, 2);
  return Point((MATD_EL(H, 0, 0) * p.x + MATD_EL(H, 0, 1) * p.y + MATD_EL(H, 0, 2)) / d,
               (MATD_EL(H, 1, 0) * p.x + MATD_EL(H, 1, 1) * p.y + MATD_EL(H, 1, 2)) / d);
}

bool AprilCorner(const AprilResult& r, int32_t k, Point& out) {
  if (k < 1 || k > 4) return false;
  out = Point(r.det->p[k - 1][0], r.det->p[k - 1][1]);
  return true;
}

namespace {

// The camera pose of a tag from its homography (tag coordinates -1..1 to
// pixels) for the projection [fx 0 cx; 0 fy cy; 0 0 1], the camera looking
// down -Z: rows of [R | T] in m. The library's own conversion is not exported
// by its shared build; this is the same computation, with the rotation made
// proper by polar decomposition.
bool HomographyToPose(const matd_t* H, double fx, double fy, double cx, double cy, double m[3][4]) {
  // Undoes the projection. The homography is the projection times two rotation columns and T,
  // known only up to scale, so its third row is taken as it stands and the other two lose their
  // centre term before the division by the focal length.
  double R20 = MATD_EL(H, 2, 0), R21 = MATD_EL(H, 2, 1), TZ = MATD_EL(H, 2, 2);
  double R00 = (MATD_EL(H, 0, 0) - cx * R20) / fx, R01 = (MATD_EL(H, 0, 1) - cx * R21) / fx;
  double TX = (MATD_EL(H, 0, 2) - cx * TZ) / fx;
  double R10 = (MATD_EL(H, 1, 0) - cy * R20) / fy, R11 = (MATD_EL(H, 1, 1) - cy * R21) / fy;
  double TY = (MATD_EL(H, 1, 2) - cy * TZ) / fy;
  // Unit rotation columns (geometric mean of the two lengths); the tag in front.
  const double len1 = std::sqrt(R00 * R00 + R10 * R10 + R20 * R20);
  const double len2 = std::sqrt(R01 * R01 + R11 * R11 + R21 * R21);
  // Lengths 2 and 8 give s = 1 / sqrt(16) = 0.25 and columns of 0.5 and 2, whose geometric mean is
  // 1. A column of length 0 makes s infinite, which is refused.
  double s = 1.0 / std::sqrt(len1 * len2);
  if (!std::isfinite(s)) return false;
  // With the camera looking down -Z, a tag in front has a negative TZ; the sign of the scale is
  // free, so it is chosen to get that.
  if (TZ > 0) s = -s;
  R00 *= s, R01 *= s, R10 *= s, R11 *= s, R20 *= s, R21 *= s, TX *= s, TY *= s, TZ *= s;
  // The third column is the cross product of the first two, which keeps the determinant from being
  // negative, so the polar step yields a rotation and not a mirror image.
  double a[9] = {R00, R01, R10 * R21 - R20 * R11, R10, R11, R20 * R01 - R00 * R21, R20, R21, R00 * R11 - R10 * R01};
  double v[9], w[3];
  // An answer of -1 means success here. Afterwards a holds U, and U times V transposed is the
  // rotation nearest to the input; the singular values in w are not used.
  if (SvdDecompose(a, v, 3, 3, w) != -1) return false;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++)
      m[i][j] = a[3 * i] * v[3 * j] + a[3 * i + 1] * v[3 * j + 1] + a[3 * i + 2] * v[3 * j + 2];
  }
  m[0][3] = TX, m[1][3] = TY, m[2][3] = TZ;
  return true;
}

}  // namespace

bool AprilPose(const AprilResult& r, Transform& out) {
  const double W = r.imgWid, H = r.imgHei;
  // fov is horizontal and in radians: 1920 pixels at 90 degrees give f = 960 / tan(45 degrees) =
  // 960. A width of 0 or an fov of 0 fails the test below.
  const double f = (W / 2) / std::tan(r.fov / 2);
  if (!std::isfinite(f) || !(f > 0)) return false;
  // fx is passed as -f because points in front have a negative Z, which would otherwise mirror x.
  // fy stays positive, so the camera's Y points up while image rows count downwards.
  double M[3][4];
  // The image centre, in pixel-centre coordinates.
  if (!HomographyToPose(r.det->H, -f, f, W / 2 - 0.5, H / 2 - 0.5, M)) return false;
  // Tag coordinates span 2 units per edge, so one unit is half the tag size: a size of 10
  // multiplies the translation by 5.
  const double half = r.tagSize / 2;
  for (int a = 0; a < 3; a++) {
    for (int c = 0; c < 3; c++) out.m[a][c] = M[c][a];
    out.m[3][a] = half * M[a][3];
  }
  return true;
}

Str AprilProfileText(const AprilDetector& d) {
  Str text;
  const timeprofile_t* tp = d.detector->tp;
  if (!tp || !tp->stamps) return text;
  // The columns are milliseconds since the start and since the previous stamp: stamps 1500 and
  // 4000 microseconds after the start print 1.500 1.500 and 4.000 2.500.
  int64_t last = tp->utime;
  for (int i = 0; i < zarray_size(tp->stamps); i++) {
    timeprofile_entry* e = nullptr;
    zarray_get_volatile(tp->stamps, i, &e);
    Str line;
    line.Format("%2d %9.3lf %9.3lf %s\n", i, static_cast<double>(e->utime - tp->utime) / 1000.0,
                static_cast<double>(e->utime - last) / 1000.0, e->name);
    text.AppendStr(line);
    last = e->utime;
  }
  return text;
}

// ---------------------------------------------------------------- detector object

ZvxAprilDetThing::ZvxAprilDetThing(KdvInterp* interp, AprilDetector* record, int32_t line)
    : KdvRef(interp, line), record_(record) {
  ++record_->refs;
}

ZvxAprilDetThing::~ZvxAprilDetThing() { ReleaseDetector(record_); }

// A copy shares the record, so a setting changed through one copy applies to all of them.
KdvHold ZvxAprilDetThing::Copy() const { return KdvHold::Adopt(new ZvxAprilDetThing(Interp(), record_, Line())); }

int ZvxAprilDetThing::Compare(KdvRef& other) const {
  const auto* o = dynamic_cast<const ZvxAprilDetThing*>(&other);
  return CompareAddr(record_, o ? static_cast<const void*>(o->record_) : static_cast<const void*>(&other));
}

Str ZvxAprilDetThing::Printed() const {
  Str s;
  s.Format("ZvxAprilDet %p", static_cast<void*>(record_));
  return s;
}

KdvHold ZvxAprilDetThing::GetAttr(const char* name) const {
  const apriltag_detector_t* td = record_->detector;
  const apriltag_family_t* fam = record_->family;
  auto num = [&](double v) { return NewDoubleThing(Interp(), v, Line()); };
  if (!std::strcmp(name, "threads")) return num(td->nthreads);
  if (!std::strcmp(name, "decimate")) return num(td->quad_decimate);
  if (!std::strcmp(name, "blur")) return num(td->quad_sigma);
  if (!std::strcmp(name, "sharpen")) return num(td->decode_sharpening);
  if (!std::strcmp(name, "family")) return num(record_->familyNumber + 1);
  if (!std::strcmp(name, "familyName")) return NewStringThing(Interp(), fam->name, Line());
  if (!std::strcmp(name, "totalWidth")) return num(fam->total_width);
  if (!std::strcmp(name, "widthAtBorder")) return num(fam->width_at_border);
  if (!std::strcmp(name, "profile")) return NewStringThing(Interp(), AprilProfileText(*record_).Text(), Line());
  return KdvHold();
}

bool ZvxAprilDetThing::SetAttr(const char* name, KdvRef* value) {
  if (!IsNumber(value)) return false;
  const double v = value->ToDouble();
  apriltag_detector_t* td = record_->detector;
  if (!std::strcmp(name, "threads")) {
    // The library needs a worker to detect with.
    const double n = std::rint(v);
    // Rounds, then clamps: 2.6 gives 3, 0 and NaN give 1, and 5000 gives 1024.
    td->nthreads = (n >= 1 && n <= 1024) ? static_cast<int>(n) : (n > 1024 ? 1024 : 1);
    return true;
  }
  if (!std::strcmp(name, "decimate")) {
    td->quad_decimate = static_cast<float>(v);
    return true;
  }
  if (!std::strcmp(name, "blur")) {
    td->quad_sigma = static_cast<float>(v);
    return true;
  }
  if (!std::strcmp(name, "sharpen")) {
    td->decode_sharpening = v;
    return true;
  }
  return false;
}

KdvHold ZvxAprilDetThing::Analyze(ImgBuffer& image) {
  ListThing* list = NewListThing(Interp(), Line());
  KdvHold hold(list);
  for (AprilResult* r : AprilDetect(*record_, image)) list->Append(nullptr, new ZvxAprilResThing(Interp(), r, Line()));
  return hold;
}

// A wrong method name, argument count or type, or an image object without a picture, answers an
// empty hold. An empty list instead means that the image was searched and no tag found.
KdvHold ZvxAprilDetThing::Call(const char* method, const std::vector<KdvRef*>& args) {
  if (std::strcmp(method, "Analyze") != 0 || args.size() != 1 || !args[0]) return KdvHold();
  if (std::strcmp(args[0]->TypeName(), "ZvxImage") != 0) return KdvHold();
  const auto* src = dynamic_cast<const KdvImageSource*>(args[0]);
  ImgBuffer* img = src ? src->Image() : nullptr;
  if (!img) return KdvHold();
  return Analyze(*img);
}

KdvHold NewAprilTagDetector(KdvInterp* interp, int32_t family, int32_t line) {
  // Scripts count families from 1 and the table from 0; GetAttr adds the 1 back.
  return KdvHold::Adopt(new ZvxAprilDetThing(interp, MakeAprilDetector(family - 1), line));
}

// ---------------------------------------------------------------- result object

ZvxAprilResThing::ZvxAprilResThing(KdvInterp* interp, AprilResult* record, int32_t line)
    : KdvRef(interp, line), record_(record) {
  ++record_->refs;
}

ZvxAprilResThing::~ZvxAprilResThing() { ReleaseResult(record_); }

KdvHold ZvxAprilResThing::Copy() const { return KdvHold::Adopt(new ZvxAprilResThing(Interp(), record_, Line())); }

int ZvxAprilResThing::Compare(KdvRef& other) const {
  const auto* o = dynamic_cast<const ZvxAprilResThing*>(&other);
  return CompareAddr(record_, o ? static_cast<const void*>(o->record_) : static_cast<const void*>(&other));
}

Str ZvxAprilResThing::Printed() const {
  Str s;
  s.Format("ZvxAprilRes %p", static_cast<void*>(record_));
  return s;
}

KdvHold ZvxAprilResThing::GetAttr(const char* name) const {
  const AprilResult& r = *record_;
  auto num = [&](double v) { return NewDoubleThing(Interp(), v, Line()); };
  if (!std::strcmp(name, "which")) return num(r.det->id);
  if (!std::strcmp(name, "errbits")) return num(r.det->hamming);
  if (!std::strcmp(name, "quality")) return num(r.det->decision_margin / 255.0);
  if (!std::strcmp(name, "center")) {
    return new PointThing(Interp(), Point(r.det->c[0], r.det->c[1]), Line());
  }
  if (!std::strcmp(name, "imgwid")) return num(r.imgWid);
  if (!std::strcmp(name, "imghei")) return num(r.imgHei);
  if (!std::strcmp(name, "fov")) return num(r.fov * 180.0 / M_PI);
  if (!std::strcmp(name, "tagsize")) return num(r.tagSize);
  // Worked out anew at each read from the record's current values, so a script must set imgwid,
  // imghei, fov and tagsize before reading it if the stored ones do not apply.
  if (!std::strcmp(name, "pose")) {
    Transform x;
    if (!AprilPose(r, x)) return KdvHold();
    return new TransformThing(Interp(), x, Line());
  }
  return KdvHold();
}

bool ZvxAprilResThing::SetAttr(const char* name, KdvRef* value) {
  if (!IsNumber(value)) return false;
  const double v = value->ToDouble();
  AprilResult& r = *record_;
  auto rounded = [](double x) {
    const double n = std::rint(x);
    // Clamped before the cast, as a double beyond the int32_t range has no defined conversion:
    // 1e12 becomes 2147483647.
    return static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
  };
  if (!std::strcmp(name, "imgwid")) {
    r.imgWid = rounded(v);
    return true;
  }
  if (!std::strcmp(name, "imghei")) {
    r.imgHei = rounded(v);
    return true;
  }
  if (!std::strcmp(name, "fov")) {
    r.fov = v * M_PI / 180.0;
    return true;
  }
  if (!std::strcmp(name, "tagsize")) {
    r.tagSize = v;
    return true;
  }
  return false;
}

KdvHold ZvxAprilResThing::Call(const char* method, const std::vector<KdvRef*>& args) {
  if (args.size() != 1 || !args[0]) return KdvHold();
  if (!std::strcmp(method, "Corner") && IsNumber(args[0])) {
    const double k = args[0]->ToDouble();
    Point p;
    // The range is tested on the double before the cast truncates it: 2.7 reads corner 2, while
    // 4.5 is refused.
    if (!(k >= 1 && k <= 4) || !AprilCorner(*record_, static_cast<int32_t>(k), p)) return KdvHold();
    return new PointThing(Interp(), p, Line());
  }
  if (!std::strcmp(method, "Map")) {
    const auto* pt = dynamic_cast<const PointThing*>(args[0]);
    if (!pt) return KdvHold();
    return new PointThing(Interp(), AprilMap(*record_, pt->Value()), Line());
  }
  return KdvHold();
}
