// The portable half of the Solver Output window: the log text it shows (read
// under the locks the solver writes it under), the line index, the pan with
// its limits (never right of or below home), wheel steps of 120 with the
// remainder kept, Home and End.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

// The log of the last solve: while a run has the log open, the run's text
// (under the log lock); otherwise SCENE_SOLVELOG (under the document lock).
std::string SolverLogText(SceneDoc& doc);
// Number of "\n" in the text.
int32_t SolverLogNewlines(const std::string& text);

// One line to draw: its bytes in the text and its top in client pixels.
struct SolViewLine {
  int32_t start = 0, length = 0;
  int32_t y = 0;
};

class SolViewModel {
 public:
  // -1, the offset of every "\n" of the text, then the text length.
  void Index(const std::string& text);
  const std::vector<int32_t>& LineIndex() const { return index_; }
  // Lines of the text as indexed (entries less one).
  int32_t LineCount() const { return static_cast<int32_t>(index_.size()) - 1; }
  int32_t ContentHeight() const { return LineCount() * lineHeight; }

  // The DPI shift (0 normal, 1 high DPI) with the line height 16 shifted by
  // it; a change rescales both pan offsets.
  void SetDpiShift(int32_t shift);
  int32_t DpiShift() const { return dpiShift_; }

  // A drag: the pan at its start plus the mouse's travel, each coordinate at most 0.
  void BeginPan();
  void DragPan(int32_t dx, int32_t dy);
  // The pan at the drag's start again (capture lost).
  void CancelPan();

  void Home();
  // The last line at the bottom of the client area, or home when the text fits.
  void End(int32_t newlines, int32_t clientHeight);
  // Adds the wheel delta to the remainder; whole multiples of 120 scroll by
  // that many lines, the rest stays in the remainder.
  void Wheel(int32_t& remainder, int32_t delta);
  // Paint's rule: when the last line would lie above the window, home in y.
  void KeepInView();
  // The non-empty lines whose band [y, y + line height) meets [0, clientHeight).
  std::vector<SolViewLine> Visible(int32_t clientHeight) const;

  int32_t panX = 0, panY = 0;
  int32_t lineHeight = 16;

 private:
  std::vector<int32_t> index_{-1, 0};
  int32_t dpiShift_ = 0;
  int32_t startX_ = 0, startY_ = 0;
};
