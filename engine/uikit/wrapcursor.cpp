// Cursor wrap arithmetic and the problem-library warning's decisions.
#include "uikit/wrapcursor.h"

// Both stay 0 until the first WrapPoint call.
int32_t WrapExtentW = 0, WrapExtentH = 0;

// The jump is 48 short of the extent, so x lands clear of the opposite margin and does not bounce
// back at the next call. From 0 to 1920, d is 1872: x = 10 becomes 1882, below the far limit of
// 1896. The origin moves by the same d, which keeps x minus origin unchanged. x exactly 24 from an
// edge does not wrap.
void WrapAxis(int32_t& x, int32_t* origin, int32_t lo, int32_t hi) {
  const int32_t d = (hi - lo) - 48;
  if (x < lo + 24) {
    x += d;
    if (origin) *origin += d;
  } else if (x > hi - 24) {
    x -= d;
    if (origin) *origin -= d;
  }
}

int32_t WrapPoint(int32_t& x, int32_t& y, int32_t* x_origin, int32_t* y_origin, int32_t left, int32_t top,
                  int32_t right, int32_t bottom) {
  // Recorded even when neither axis has an origin and nothing can wrap.
  WrapExtentW = right - left;
  WrapExtentH = bottom - top;
  int32_t result = 0;
  if (x_origin) {
    WrapAxis(x, x_origin, left, right);
    // The bit tells that the axis had an origin, not that x moved; a caller that needs to know
    // about a jump must compare the coordinates.
    result |= 1;
  }
  if (y_origin) {
    WrapAxis(y, y_origin, top, bottom);
    result |= 2;
  }
  return result;
}

// 10LL makes the product 64-bit, so a large build number cannot overflow it. Build 0 allows counts
// 0 to 2, build 5 counts up to 52.
bool ProblemDllWarningDue(int32_t shown_count, int32_t build, bool shown_this_run) {
  return !shown_this_run && static_cast<int64_t>(shown_count) < 10LL * build + 3;
}

const char* ProblemDllBuiltinText() {
  return "Uh oh! We've identified a problematic piece of software on your machine, an audio driver named "
         "NahimicOSD.dll that contains a parasitic video overlay. It frequently causes problems with OpenGL "
         "applications such as Zentrovue, causing a crash when entering the Perspective View or Graph Editor."
         "\n \n"
         "We strongly recommend disabling NahimicOSD! Consult their documentation or look on our website. "
         "(We'll only show this warning three times.)";
}

// The translation comes first with the English text below it. A translation equal to the built-in
// text is not joined, which would show the same words twice.
std::string ProblemDllText(const std::string& translation) {
  const std::string builtin = ProblemDllBuiltinText();
  if (translation.empty() || translation == builtin) return builtin;
  return translation + "\r \r" + builtin;
}
