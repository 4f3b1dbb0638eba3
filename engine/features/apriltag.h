// AprilTag targets for scripts: detector records over the AprilTag 3 library,
// result records of the tags found, and the two script classes that wrap them
// ("ZvxAprilTagDetector", "ZvxAprilTagResults").
//
// Records are shared by the script objects that copy them and counted by
// them; a result record outlives the detector that found it. Everything here
// is used on the thread that runs the script; only the grey conversion of an
// analysis fans out over the worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kdvalue.h"
#include "foundation/str.h"
#include "numeric/xform.h"

class ImgBuffer;
struct apriltag_family;
struct apriltag_detector;
struct apriltag_detection;

// A detector with its family.
struct AprilDetector {
  apriltag_family* family = nullptr;
  apriltag_detector* detector = nullptr;
  int32_t familyNumber = 0;  // 0-based, as given (any number outside 0-7 is tagStandard41h12)
  int32_t refs = 0;
};

// One tag found.
struct AprilResult {
  apriltag_detection* det = nullptr;
  int32_t refs = 0;
  int32_t imgWid = 0, imgHei = 0;
  double fov = 0;  // radians
  double tagSize = 0;
};

// A new detector record (count 0) with the library's defaults for the family
// number (0-based); FreeAprilDetector destroys the detector and the family.
AprilDetector* MakeAprilDetector(int32_t family);
void FreeAprilDetector(AprilDetector* d);
// The family's name for a 0-based number.
const char* AprilFamilyName(int32_t family);

// Finds the tags of an image: new result records (count 0) in the library's
// order, owned by the caller (FreeAprilResult).
std::vector<AprilResult*> AprilDetect(AprilDetector& d, ImgBuffer& image);
void FreeAprilResult(AprilResult* r);
// The 8-bit grey image the detection runs on: (B + 2G + R) >> 2 per pixel,
// rows of stride bytes (the width rounded up to 4).
void AprilGreyImage(ImgBuffer& image, std::vector<uint8_t>& grey, int32_t& stride);

// The point the tag's homography maps (x, y) to, in pixels.
Point AprilMap(const AprilResult& r, const Point& p);
// Corner k (1-4) in pixels; false outside 1-4.
bool AprilCorner(const AprilResult& r, int32_t k, Point& out);
// The tag's pose for the record's image size, field of view and tag size;
// false when the field of view gives no finite focal length (0 included).
bool AprilPose(const AprilResult& r, Transform& out);
// The time profile of the detector's last detection, one line per stage.
Str AprilProfileText(const AprilDetector& d);

// Script images that an analysis reads ("ZvxImage" things implement this).
class KdvImageSource {
 public:
  virtual ~KdvImageSource() = default;
  virtual ImgBuffer* Image() const = 0;
};

// Point and transform results of the AprilTag objects.
class AprilPointThing : public KdvThing {
 public:
  AprilPointThing(KdvInterp* interp, const Point& p, int32_t line) : KdvThing(interp, line), value(p) {}
  const char* TypeName() const override { return "Point"; }
  const Point value;
};
class AprilXformThing : public KdvThing {
 public:
  AprilXformThing(KdvInterp* interp, const Transform& x, int32_t line) : KdvThing(interp, line), value(x) {}
  const char* TypeName() const override { return "Transform"; }
  const Transform value;
};

// The operations the script run-time calls on both classes: copy (shares the
// record), compare (by the record's address), printed form, attribute read
// (null for an unknown name), attribute write (false for an unknown or
// read-only name or a value that is not a number) and method call (null for
// an unknown method or a wrong argument list).
class ZvxAprilDetThing : public KdvThing {
 public:
  // Takes a reference to the record.
  ZvxAprilDetThing(KdvInterp* interp, AprilDetector* record, int32_t line);
  ~ZvxAprilDetThing() override;
  const char* TypeName() const override { return "ZvxAprilTagDetector"; }

  KdvRef Copy() const;
  int Compare(const KdvThing& other) const;
  Str Printed() const;
  KdvRef GetAttr(const char* name) const;
  bool SetAttr(const char* name, const KdvThing* value);
  KdvRef Call(const char* method, const std::vector<KdvThing*>& args);

  // "Analyze" on an image: the list of result objects.
  KdvRef Analyze(ImgBuffer& image);
  AprilDetector* Record() const { return record_; }

 private:
  AprilDetector* record_;
};

class ZvxAprilResThing : public KdvThing {
 public:
  // Takes a reference to the record.
  ZvxAprilResThing(KdvInterp* interp, AprilResult* record, int32_t line);
  ~ZvxAprilResThing() override;
  const char* TypeName() const override { return "ZvxAprilTagResults"; }

  KdvRef Copy() const;
  int Compare(const KdvThing& other) const;
  Str Printed() const;
  KdvRef GetAttr(const char* name) const;
  bool SetAttr(const char* name, const KdvThing* value);
  KdvRef Call(const char* method, const std::vector<KdvThing*>& args);

  AprilResult* Record() const { return record_; }

 private:
  AprilResult* record_;
};

// The scene object's "AprilTagDetector" with a 1-based family number: a
// detector object holding a new record.
KdvRef NewAprilTagDetector(KdvInterp* interp, int32_t family, int32_t line);
