// A grid rectification run: options, the point file, and the steps from the
// grid points to the two saved maps.
#include "lens/gridrect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int32_t ClampCell(long v) { return static_cast<int32_t>(std::clamp<long>(v, -32767, 32767)); }

// name + ".rectify-part" before the extension, so the saver still sees the format.
std::string PartName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".rectify-part";
  return path.substr(0, dot) + ".rectify-part" + path.substr(dot);
}

}  // namespace

bool GridRectifier::ParseGridTrackerName(const char* name, int32_t& gx, int32_t& gy) {
  if (!name) return false;
  int a = 0, b = 0;
  if (std::sscanf(name, "Grid%dx%d", &a, &b) != 2) return false;
  gx = a;
  gy = b;
  return true;
}

bool GridRectifier::ParseOptions(const std::string& opts, std::string& message) {
  std::string value;
  const char* v = "";
  for (size_t i = 0; i < opts.size(); ++i) {
    const char c = opts[i];
    if (c == '$') {
      const size_t end = opts.find(';', i + 1);
      value = opts.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      v = value.c_str();
      if (end == std::string::npos) return true;
      i = end;
      continue;
    }
    switch (c) {
      case 'a': ++sameAspect; break;
      case 'A': ++writeAlpha; break;
      case 'b': border = std::strtod(v, nullptr) / 100.0; break;
      case 'c': ++clampMaps; break;
      case 'C': compression = value; break;
      case 'D': gridDistance = std::strtod(v, nullptr); break;
      case 'f': flags = static_cast<int32_t>(std::strtol(v, nullptr, 0)); break;
      case 'F': pointFile = value; break;
      case 'g': latticeRows = std::atoi(v); break;
      case 'G': {
        long a, b, cc, d;
        if (std::sscanf(v, "%ld%ld%ld%ld", &a, &b, &cc, &d) == 4) {
          limitMinX = ClampCell(a), limitMinY = ClampCell(b), limitMaxX = ClampCell(cc), limitMaxY = ClampCell(d);
        }
        break;
      }
      case 'm': ++mult16; break;
      case 'o': ++onePass; break;
      case 'p': padding = std::atoi(v); break;
      case 'q': ++squarePixels; break;
      case 'r': {
        int a, b;
        const int n = std::sscanf(v, "%d%d", &a, &b);
        if (n == 2) {
          frameStart = a, frameEnd = b;
        } else if (n == 1) {
          frameStart = frameEnd = a;
        } else {
          message = "Bad RectiFit frame range";
          return false;
        }
        break;
      }
      case 's': ++keepSharp; break;
      case 'S': gridSpacing = std::strtod(v, nullptr); break;
      case 'T': ++tiltCount; break;
      case 'w': weightMode = std::atoi(v); break;
      case 'W': weightOffset = std::strtod(v, nullptr); break;
      case 'x': {
        int a = 0, b = 0;
        if (std::sscanf(v, "%d %d", &a, &b) == 2 && a > 0 && b > 0)
          fixedW = a, fixedH = b;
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
    if (!newline && !std::feof(f)) {
      // Longer than a line may be: skip it whole.
      int ch;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      }
      continue;
    }
    if ((newline ? len - 1 : len) > 255) continue;
    int fr;
    double gx, gy, x, y;
    if (std::sscanf(line, "%d %lf %lf %lf %lf", &fr, &gx, &gy, &x, &y) != 5) continue;
    if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(x) || !std::isfinite(y)) continue;
    if (frameEnd >= frameStart && (fr < frameStart || fr > frameEnd)) continue;
    AddPoint(gx * aspect, gy, x * aspect, y);
    ++n;
  }
  std::fclose(f);
  centreX = centreY = 0.0;
  scaleX = scaleY = 1.0;
  usedPointFile = true;
  return n;
}

void GridRectifier::LogSettings(std::string& message, double seconds) const {
  auto yn = [](int32_t v) { return v ? "Y" : "N"; };
  message += RectFormat("Rectify Grid (%.1f secs):    %s-Pass\n", seconds, onePass ? "One" : "Two");
  message += RectFormat("Maintain sharpness: %s    ", yn(keepSharp));
  message += RectFormat("Square pixels: %s    ", yn(squarePixels));
  message += RectFormat("Border: %g\n", border * 100);
  message += RectFormat("Padding: %d    ", padding);
  message += RectFormat("Same aspect: %s    ", yn(sameAspect));
  message += RectFormat("Multiple of 16: %s\n", yn(mult16));
  message += RectFormat("Out of range: %s    ", clampMaps ? "N" : "Y");
  message += RectFormat("Write alpha: %s    ", yn(writeAlpha));
  message += RectFormat("Compression: %s\n", compression.c_str());
  message += log;
}

bool GridRectifier::Run(int32_t runFrame, const std::string& undistortPath, const std::string& redistortPath,
                        const std::string& options, std::string& message) {
  frame = runFrame;
  message.clear();
  if (!ParseOptions(options, message)) return false;
  const auto start = std::chrono::steady_clock::now();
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
  auto cancelledRun = [&] {
    std::remove(unPart.c_str());
    std::remove(rePart.c_str());
    message = "cancelled";
    return false;
  };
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
  un = RectifyMap();
  if (!FillRedistortMap(re)) return cancelledRun();
  if (progress) progress->SetMessage("Writing redistort map");
  if (!save(rePart, re, pixelAspect)) {
    std::remove(unPart.c_str());
    return false;
  }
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
    message += RectFormat("Xp = Xe * %.8e + %.8e (Xe in edge-edge pixels)\n", scaleX * outToGridSX,
                          (outToGridOX - centreX) * scaleX);
    message += RectFormat("Yp = Ye * %.8e + %.8e (Ye in edge-edge pixels)\n", scaleY * outToGridSY,
                          (outToGridOY - centreY) * scaleY);
  }
  return true;
}
