// Where the start page puts its buttons and recent-file entries, what a click or
// hover hits, and the label of a recent entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SplashRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Hover codes: the buttons, an entry's index (0 up), or nothing.
constexpr int kSplashHitNew = -1;
constexpr int kSplashHitOpen = -2;
constexpr int kSplashHitImport = -3;
constexpr int kSplashHitNone = -99;

struct SplashLayout {
  SplashRect buttons[3];  // "New", "Open", "Import"
  std::vector<SplashRect> recent;
};

// Logo sizes: the large one from a client width of 2200 pixels on.
constexpr int kSplashLargeWidth = 2200;
inline bool SplashIsLarge(int clientWidth) { return clientWidth >= kSplashLargeWidth; }
inline int SplashLogoWidth(int clientWidth) { return SplashIsLarge(clientWidth) ? 840 : 420; }

// The rectangles for a client area of width x height, a logo logoWidth wide and
// recentCount recent files (entries reaching into the bottom 40 pixels are left out).
SplashLayout LayoutSplash(int width, int height, int logoWidth, int recentCount);
// The hover code at (x, y); with the overlay hidden nothing is hit.
int SplashHit(const SplashLayout& layout, int x, int y);
// The label of a recent file: without an exact ".zvj" ending, and "..." plus the
// longest tail that fits when measure(text) exceeds maxWidth.
std::string SplashRecentLabel(const std::string& path, int maxWidth,
                              const std::function<int(const std::string&)>& measure);
// The band of a w x h picture that fills a W x H client area keeping proportions.
SplashRect SplashCropBand(int pictureW, int pictureH, int clientW, int clientH);
// The command a click at hover code hit sends (0: none; the "Import" menu is -3's).
int SplashClickCommand(int hit);
