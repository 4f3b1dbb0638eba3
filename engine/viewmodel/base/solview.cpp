/*
 * Fetches the solver's log and keeps the scroll state for showing it. Index must run on the same
 * text that is drawn, since Visible returns byte offsets into it; the pan is zero or negative and
 * is added to a line's position to get its client y.
 */
#include "viewmodel/base/solview.h"

#include <algorithm>
#include <mutex>

#include "foundation/str.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"

std::string SolverLogText(SceneDoc& doc) {
  {
    // The inner block releases the log lock before the document lock is taken, so this function
    // never holds both.
    std::lock_guard<std::mutex> hold(doc.log_lock);
    if (doc.solveLogOpen) return doc.solveLogText;
  }
  std::lock_guard<std::mutex> hold(doc.doc_lock);
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) != DT_STR) return std::string();
  Str s;
  doc.GetString(s, A_SCENE, SCENE_SOLVELOG);
  return s.Text();
}

int32_t SolverLogNewlines(const std::string& text) {
  return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
}

void SolViewModel::Index(const std::string& text) {
  index_.clear();
  index_.push_back(-1);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') index_.push_back(static_cast<int32_t>(i));
  index_.push_back(static_cast<int32_t>(text.size()));
}

void SolViewModel::SetDpiShift(int32_t shift) {
  shift = shift ? 1 : 0;
  if (shift != dpiShift_) {
    // Compares with the old dpiShift_, so that member is updated only after the offsets are
    // rescaled.
    auto rescale = [&](int32_t v) { return shift > dpiShift_ ? v * 2 : v / 2; };
    panX = rescale(panX);
    panY = rescale(panY);
    startX_ = rescale(startX_);
    startY_ = rescale(startY_);
    dpiShift_ = shift;
  }
  lineHeight = 16 << dpiShift_;
}

void SolViewModel::BeginPan() {
  startX_ = panX;
  startY_ = panY;
}

void SolViewModel::DragPan(int32_t dx, int32_t dy) {
  panX = std::min(0, startX_ + dx);
  panY = std::min(0, startY_ + dy);
}

void SolViewModel::CancelPan() {
  panX = startX_;
  panY = startY_;
}

void SolViewModel::Home() { panX = panY = 0; }

void SolViewModel::End(int32_t newlines, int32_t clientHeight) {
  panY = std::min(0, clientHeight - newlines * lineHeight);
  panX = 0;
}

void SolViewModel::Wheel(int32_t& remainder, int32_t delta) {
  remainder += delta;
  // Division truncates toward zero, so both directions behave alike: 150 gives one step and leaves
  // 30, -150 gives -1 and leaves -30.
  const int32_t steps = remainder / 120;
  remainder -= steps * 120;
  panY = std::min(0, panY + steps * lineHeight);
}

void SolViewModel::KeepInView() {
  if (panY + LineCount() * lineHeight < 0) panY = 0;
}

std::vector<SolViewLine> SolViewModel::Visible(int32_t clientHeight) const {
  std::vector<SolViewLine> out;
  const int32_t lines = LineCount();
  // The first line whose band ends below the top.
  int32_t first = panY < 0 ? (-panY) / lineHeight : 0;
  for (int32_t i = std::max(first - 1, 0); i < lines; ++i) {
    const int32_t y = panY + i * lineHeight;
    if (y >= clientHeight) break;
    if (y + lineHeight <= 0) continue;
    const int32_t start = index_[i] + 1, end = index_[i + 1];
    if (end > start) out.push_back({start, end - start, y});
  }
  return out;
}
