// A grid rectification run: options, the point file, and the steps from the
// grid points to the two saved maps.
#include "lens/gridrect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The same cell range that BuildGridLines accepts.
int32_t ClampCell(long v) { return static_cast<int32_t>(std::clamp<long>(v, -32767, 32767)); }

// Up to n integers separated by white space, each clamped to int32 (the C
// conversions leave overflow undefined); returns how many were read.
int ReadInts(const char* s, long* out, int n) {
  int k = 0;
  while (k < n) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s) break;
    out[k++] = std::clamp<long>(v, INT32_MIN, INT32_MAX);
    s = end;
  }
  return k;
}

// Text without a leading number gives 0, and anything after the number is ignored.
int32_t ReadInt(const char* s) {
  long v = 0;
  ReadInts(s, &v, 1);
  return static_cast<int32_t>(v);
}

// name + ".rectify-part" before the extension, so the saver still sees the format.
std::string PartName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: out.v2/map becomes
  // out.v2/map.rectify-part, while out/map.exr becomes out/map.rectify-part.exr.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".rectify-part";
  return path.substr(0, dot) + ".rectify-part" + path.substr(dot);
}

}  // namespace

// Grid-3x12 gives gx = -3 and gy = 12; text after the second number is ignored. gx and gy are
// written only on success.
bool GridRectifier::ParseGridTrackerName(const char* name, int32_t& gx, int32_t& gy) {
  if (!name) return false;
  if (std::strncmp(name, "Grid", 4) != 0) return false;
  char* end = nullptr;
  // Base 10 must be explicit, since automatic base detection would take the 0x5 in Grid0x5 for a
  // hexadecimal number.
  const long a = std::strtol(name + 4, &end, 10);
  if (end == name + 4 || *end != 'x') return false;
  const char* yAt = end + 1;
  const long b = std::strtol(yAt, &end, 10);
  if (end == yAt || a < INT32_MIN || a > INT32_MAX || b < INT32_MIN || b > INT32_MAX) return false;
  gx = static_cast<int32_t>(a);
  gy = static_cast<int32_t>(b);
  return true;
}

// A value comes before its letter, between a dollar sign and a semicolon, and stays in force for
// later letters until replaced. So "$5;b$1 48;rs" sets a border of 0.05, frames 1 to 48 and
// keepSharp. Options read before an error stay set.
bool GridRectifier::ParseOptions(const std::string& opts, std::string& message) {
  std::string value;
  const char* v = "";
  for (size_t i = 0; i < opts.size(); ++i) {
    const char c = opts[i];
    if (c == '$') {
      const size_t end = opts.find(';', i + 1);
      value = opts.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      v = value.c_str();
      // A value without its semicolon has no letter after it, so parsing ends here successfully.
      if (end == std::string::npos) return true;
      i = end;
      continue;
    }
    switch (c) {
      case 'a': ++sameAspect; break;
      case 'A': ++writeAlpha; break;
      // The option is a percentage and the field a fraction; LogSettings multiplies by 100 again.
      case 'b': border = std::strtod(v, nullptr) / 100.0; break;
      case 'c': ++clampMaps; break;
      case 'C': compression = value; break;
      case 'D': gridDistance = std::strtod(v, nullptr); break;
      // Base 0 accepts hexadecimal and octal as well, so 0x10 is 16.
      case 'f': flags = static_cast<int32_t>(std::clamp<long>(std::strtol(v, nullptr, 0), INT32_MIN, INT32_MAX)); break;
      case 'F': pointFile = value; break;
      case 'g': latticeRows = ReadInt(v); break;
      case 'G': {
        long l[4];
        // The limits change only when all four numbers are present.
        if (ReadInts(v, l, 4) == 4) {
          limitMinX = ClampCell(l[0]), limitMinY = ClampCell(l[1]), limitMaxX = ClampCell(l[2]),
          limitMaxY = ClampCell(l[3]);
        }
        break;
      }
      case 'm': ++mult16; break;
      case 'o': ++onePass; break;
      case 'p': padding = ReadInt(v); break;
      case 'q': ++squarePixels; break;
      case 'r': {
        long l[2];
        const int n = ReadInts(v, l, 2);
        if (n == 2) {
          frameStart = static_cast<int32_t>(l[0]), frameEnd = static_cast<int32_t>(l[1]);
        } else if (n == 1) {
          frameStart = frameEnd = static_cast<int32_t>(l[0]);
        } else {
          message = "Bad RectiFit frame range";
          return false;
        }
        break;
      }
      case 's': ++keepSharp; break;
      case 'S': gridSpacing = std::strtod(v, nullptr); break;
      case 'T': ++tiltCount; break;
      case 'w': weightMode = ReadInt(v); break;
      case 'W': weightOffset = std::strtod(v, nullptr); break;
      case 'x': {
        long l[2];
        // Both sizes must be positive; otherwise both become 0, so one is never set without the
        // other.
        if (ReadInts(v, l, 2) == 2 && l[0] > 0 && l[1] > 0)
          fixedW = static_cast<int32_t>(l[0]), fixedH = static_cast<int32_t>(l[1]);
        else
          fixedW = fixedH = 0;
        break;
      }
      default:
        message = "Bad character in argument string";
        return false;
    }
  }
  return true;
}

// Each line holds a frame, then grid x and y, then image x and y. Lines that don't parse are
// skipped silently. Accepted points are added to those already held, so Run empties the lists
// first. Answers the number added.
int32_t GridRectifier::ReadPointFile() {
  if (pointFile.empty()) return 0;
  FILE* f = std::fopen(pointFile.c_str(), "r");
  if (!f) {
    Logf("Couldn't open point file %s\n", pointFile.c_str());
    return 0;
  }
  int32_t n = 0;
  char line[258];
  while (std::fgets(line, sizeof line, f)) {
    const size_t len = std::strlen(line);
    const bool newline = len > 0 && line[len - 1] == '\n';
    // The buffer filled before the line ended. The rest must be consumed here, or the next fgets
    // would parse the tail as a line of its own.
    if (!newline && !std::feof(f)) {
      // Longer than a line may be: skip it whole.
      int ch;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      }
      continue;
    }
    if ((newline ? len - 1 : len) > 255) continue;
    long frl;
    char* at = line;
    if (ReadInts(line, &frl, 1) != 1) continue;
    // ReadInts doesn't tell where it stopped, so the frame number is parsed again to find where
    // the four values begin.
    std::strtol(line, &at, 10);
    const int32_t fr = static_cast<int32_t>(frl);
    double vals[4];
    int got = 0;
    for (; got < 4; ++got) {
      char* end = nullptr;
      vals[got] = std::strtod(at, &end);
      if (end == at) break;
      at = end;
    }
    if (got != 4) continue;
    const double gx = vals[0], gy = vals[1], x = vals[2], y = vals[3];
    // strtod accepts nan and inf as numbers, so they have to be turned away here.
    if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(x) || !std::isfinite(y)) continue;
    // The frame filter applies only when the end is not before the start; a range of 10 to 5 lets
    // every frame through.
    if (frameEnd >= frameStart && (fr < frameStart || fr > frameEnd)) continue;
    // Horizontal values are stored multiplied by the aspect, the factor CrossLinesImage divides
    // out of x when it makes pixels.
    AddPoint(gx * aspect, gy, x * aspect, y);
    ++n;
  }
  std::fclose(f);
  centreX = centreY = 0.0;
  scaleX = scaleY = 1.0;
  // Makes Run leave out the Xp and Yp formulas at the end of its message.
  usedPointFile = true;
  return n;
}

// Appends to message, ending with the collected log, so anything to be reported must go through
// Logf before this call.
void GridRectifier::LogSettings(std::string& message, double seconds) const {
  auto yn = [](int32_t v) { return v ? "Y" : "N"; };
  message += RectFormat("Rectify Grid (%.1f secs):    %s-Pass\n", seconds, onePass ? "One" : "Two");
  message += RectFormat("Maintain sharpness: %s    ", yn(keepSharp));
  message += RectFormat("Square pixels: %s    ", yn(squarePixels));
  message += RectFormat("Border: %g\n", border * 100);
  message += RectFormat("Padding: %d    ", padding);
  message += RectFormat("Same aspect: %s    ", yn(sameAspect));
  message += RectFormat("Multiple of 16: %s\n", yn(mult16));
  // The answer is the reverse of the flag: clamped maps have no values out of range.
  message += RectFormat("Out of range: %s    ", clampMaps ? "N" : "Y");
  message += RectFormat("Write alpha: %s    ", yn(writeAlpha));
  message += RectFormat("Compression: %s\n", compression.c_str());
  message += log;
}

// Goes from options and points through the grid lines and output plan to the two maps. Both are
// written under part names first, so neither final path is touched until both writes have
// succeeded. On failure the reason is in message.
bool GridRectifier::Run(int32_t runFrame, const std::string& undistortPath, const std::string& redistortPath,
                        const std::string& options, std::string& message) {
  frame = runFrame;
  message.clear();
  if (!ParseOptions(options, message)) return false;
  const auto start = std::chrono::steady_clock::now();
  // A point file replaces the points added through AddPoint, even if it can't be opened.
  if (!pointFile.empty()) {
    gridPts.clear();
    imagePts.clear();
    ReadPointFile();
  }
  BuildGridLines();
  if (flags & 1) RectiFit();
  if (gridPts.size() <= 3) {
    message = "Too few trackers to calibrate.";
    return false;
  }
  if (tiltCount > 0) FindTilt();
  if (!PlanOutput(message)) return false;
  UpdatePlateWidth();

  RectifyMap un, re;
  const std::string unPart = PartName(undistortPath), rePart = PartName(redistortPath);
  // Serves a cancel in either fill. Removing a part file that doesn't exist yet simply fails, and
  // the result is ignored.
  auto cancelledRun = [&] {
    std::remove(unPart.c_str());
    std::remove(rePart.c_str());
    message = "cancelled";
    return false;
  };
  // The writer's own error text takes precedence over the general one, and a failed write leaves
  // no part file behind.
  auto save = [&](const std::string& part, const RectifyMap& m, double pa) {
    std::string err;
    if (!saver) {
      message = "No map writer.";
      return false;
    }
    if (!saver(part, m, compression, pa, err)) {
      message = err.empty() ? "Couldn't write " + part : err;
      std::remove(part.c_str());
      return false;
    }
    return true;
  };
  if (!FillUndistortMap(un)) return cancelledRun();
  if (progress) progress->SetMessage("Writing undistort map");
  if (!save(unPart, un, outPixelAspect)) return false;
  // Drops the first map before the second is filled, so the two need not be held at once.
  un = RectifyMap();
  if (!FillRedistortMap(re)) return cancelledRun();
  if (progress) progress->SetMessage("Writing redistort map");
  if (!save(rePart, re, pixelAspect)) {
    // save cleans up only its own part file, so the finished undistort part is removed here.
    std::remove(unPart.c_str());
    return false;
  }
  // If the first rename fails, the second is not tried.
  if (std::rename(unPart.c_str(), undistortPath.c_str()) != 0 ||
      std::rename(rePart.c_str(), redistortPath.c_str()) != 0) {
    message = "Couldn't rename the maps into place.";
    std::remove(unPart.c_str());
    std::remove(rePart.c_str());
    return false;
  }
  Logf("Wrote undistort map to %s\n", undistortPath.c_str());
  Logf("Wrote redistort map to %s\n", redistortPath.c_str());

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LogSettings(message, secs);
  if ((flags & 1) && !usedPointFile) {
    // Combines two steps, the output-to-grid scale and offset and then the centring and scaling.
    // With outToGridSX = 0.5, outToGridOX = 10, centreX = 4 and scaleX = 2, the line reads Xp = Xe
    // * 1 + 12, so Xe = 100 gives 112, the same as (60 - 4) * 2.
    message += RectFormat("Xp = Xe * %.8e + %.8e (Xe in edge-edge pixels)\n", scaleX * outToGridSX,
                          (outToGridOX - centreX) * scaleX);
    message += RectFormat("Yp = Ye * %.8e + %.8e (Ye in edge-edge pixels)\n", scaleY * outToGridSY,
                          (outToGridOY - centreY) * scaleY);
  }
  return true;
}
