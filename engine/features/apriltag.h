// AprilTag targets for scripts: detector records over the AprilTag 3 library,
// result records of the tags found, and the two script classes that wrap them
// ("ZvxAprilTagDetector", "ZvxAprilTagResults").
//
// Records are shared by the script objects that copy them and counted by
// them; a result record outlives the detector that found it. Everything here
// is used on the thread that runs the script; only the grey conversion of an
// analysis fans out over the worker pool.
#pragma once

#include <cstdio>

#include <cstdint>
#include <vector>

#include "kodrel/interp.h"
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

// The operations the script run-time calls on both classes: copy (shares the
// record), compare (by the record's address), printed form, attribute read
// (null for an unknown name), attribute write (false for an unknown or
// read-only name or a value that is not a number) and method call (null for
// an unknown method or a wrong argument list).
class ZvxAprilDetThing : public KdvRef {
 public:
  // Takes a reference to the record.
  ZvxAprilDetThing(KdvInterp* interp, AprilDetector* record, int32_t line);
  ~ZvxAprilDetThing() override;
  const char* TypeName() override { return "ZvxAprilTagDetector"; }

  KdvHold Copy() const;
  int Compare(KdvRef& other) const;
  Str Printed() const;
  KdvHold GetAttr(const char* name) const;
  bool SetAttr(const char* name, KdvRef* value);
  KdvHold Call(const char* method, const std::vector<KdvRef*>& args);

  // The same as the script run-time sees them; a value evaluates to itself.
  KdvRef* Eval() override { return ReturnSelf(); }
  KdvRef* Clone() override { return Copy().Detach(); }
  int32_t Kind() override { return VK_OBJECT; }
  double Compare(KdvRef* other) override { return other ? Compare(*other) : 1; }
  void Describe(char* buffer) override { std::snprintf(buffer, kDescribeSize, "%s", Printed().Text()); }
  KdvRef* GetAttr(const char* name, int32_t) override { return GetAttr(name).Detach(); }
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef*) override { return SetAttr(name, value) ? 1 : 0; }
  KdvRef* Call(const char* method, Tab<KdvRef*>& args, int32_t) override {
    return Call(method, std::vector<KdvRef*>(args.Data(), args.Data() + args.Count())).Detach();
  }

  // "Analyze" on an image: the list of result objects.
  KdvHold Analyze(ImgBuffer& image);
  AprilDetector* Record() const { return record_; }

 private:
  AprilDetector* record_;
};

class ZvxAprilResThing : public KdvRef {
 public:
  // Takes a reference to the record.
  ZvxAprilResThing(KdvInterp* interp, AprilResult* record, int32_t line);
  ~ZvxAprilResThing() override;
  const char* TypeName() override { return "ZvxAprilTagResults"; }

  KdvHold Copy() const;
  int Compare(KdvRef& other) const;
  Str Printed() const;
  KdvHold GetAttr(const char* name) const;
  bool SetAttr(const char* name, KdvRef* value);
  KdvHold Call(const char* method, const std::vector<KdvRef*>& args);

  // The same as the script run-time sees them; a value evaluates to itself.
  KdvRef* Eval() override { return ReturnSelf(); }
  KdvRef* Clone() override { return Copy().Detach(); }
  int32_t Kind() override { return VK_OBJECT; }
  double Compare(KdvRef* other) override { return other ? Compare(*other) : 1; }
  void Describe(char* buffer) override { std::snprintf(buffer, kDescribeSize, "%s", Printed().Text()); }
  KdvRef* GetAttr(const char* name, int32_t) override { return GetAttr(name).Detach(); }
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef*) override { return SetAttr(name, value) ? 1 : 0; }
  KdvRef* Call(const char* method, Tab<KdvRef*>& args, int32_t) override {
    return Call(method, std::vector<KdvRef*>(args.Data(), args.Data() + args.Count())).Detach();
  }

  AprilResult* Record() const { return record_; }

 private:
  AprilResult* record_;
};

// The scene object's "AprilTagDetector" with a 1-based family number: a
// detector object holding a new record.
KdvHold NewAprilTagDetector(KdvInterp* interp, int32_t family, int32_t line);
