/*
 * Turns a client size into button and entry rectangles, a mouse position into a hover code, and
 * that code into a menu command. LayoutSplash comes first, SplashHit tests its rectangles, and
 * SplashClickCommand takes SplashHit's answer. The functions keep no state between calls.
 */
#include "shell/splashlayout.h"

#include <algorithm>

#include "commands/cmdids.h"

SplashLayout LayoutSplash(int width, int height, int logoWidth, int recentCount) {
  SplashLayout l;
  const int b = std::min(width - logoWidth - 80, 1000);
  const int c = width - b;
  const int t = b / 3;
  for (int i = 0; i < 3; ++i) l.buttons[i] = SplashRect{c + i * t - 12, 30, c + (i + 1) * t - 28, 70};
  for (int k = 0; k < recentCount; ++k) {
    // Entries are 38 high and 50 apart. At height 600 the ninth ends at 544 and is kept; the tenth
    // would end at 594, past the limit of 560, and stops the loop.
    const int bottom = 144 + 50 * k;
    if (bottom >= height - 40) break;
    l.recent.push_back(SplashRect{c - 12, 106 + 50 * k, width - 28, bottom});
  }
  return l;
}

int SplashHit(const SplashLayout& layout, int x, int y) {
  for (int i = 0; i < 3; ++i)
    if (layout.buttons[i].Holds(x, y)) return -1 - i;
  for (size_t k = 0; k < layout.recent.size(); ++k)
    if (layout.recent[k].Holds(x, y)) return static_cast<int>(k);
  return kSplashHitNone;
}

std::string SplashRecentLabel(const std::string& path, int maxWidth,
                              const std::function<int(const std::string&)>& measure) {
  std::string label = path;
  if (label.size() >= 4 && label.compare(label.size() - 4, 4, ".zvj") == 0) label.resize(label.size() - 4);
  if (measure(label) <= maxWidth) return label;
  for (size_t drop = 1; drop <= label.size(); ++drop) {
    const std::string s = "..." + label.substr(drop);
    if (measure(s) <= maxWidth) return s;
  }
  return "...";
}

SplashRect SplashCropBand(int w, int h, int W, int H) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {};
  // Cross products in 64 bits compare the proportions without rounding. A 1000 x 800 picture in a
  // 2000 x 1000 client gives 1600000 > 1000000, so the band is rows 150 to 650.
  if (int64_t{W} * h > int64_t{w} * H) {  // client wider than the picture
    const int band = static_cast<int>(int64_t{H} * w / W);
    const int top = (h - band) / 2;
    return SplashRect{0, top, w, top + band};
  }
  const int band = static_cast<int>(int64_t{W} * h / H);
  const int left = (w - band) / 2;
  return SplashRect{left, 0, left + band, h};
}

int SplashClickCommand(int hit) {
  if (hit == kSplashHitNew) return IDM_FILE_NEW;
  if (hit == kSplashHitOpen) return IDM_FILE_OPEN;
  if (hit >= 0) return 51000 + hit;
  return 0;
}
