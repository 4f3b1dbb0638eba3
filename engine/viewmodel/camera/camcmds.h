// The camera view's command side that needs no window: which of its
// commands are on (served to its movable toolbars through CamViewOracle),
// the texts of its value buttons, the checkline-type command, the zoom
// presets, the near-clip distance and the eyedropper's colour sampling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tab.h"
#include "numeric/xform.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/base/movbars.h"

class ImgBuffer;
class SceneDoc;

// The view's side of the command states.
struct CamCmdView {
  const SceneDoc* doc = nullptr;
  uint32_t channel = 0;
  int32_t rotoView = 0;
  std::vector<uint8_t> barVisible;  // the movable bars in their created order
};

// 1 with state (0 or 1) written when the command is the view's, else 0.
int32_t CamCommandState(const CamCmdView& view, int32_t id, uint32_t& state);

// The camera view's oracle for its movable toolbars: only the state.
class CamViewOracle final : public OGLMovableOracle {
 public:
  explicit CamViewOracle(const CamCmdView& view) : view_(view) {}
  int32_t Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) override;

 private:
  const CamCmdView& view_;
};

// "y=%.3lf" with the gamma when it is not 1, else "Gamma".
std::string CamGammaButtonText(double gamma);
// "x=%.3lf" with the exposure when it is not 0, else "Expose".
std::string CamExposeButtonText(double exposure);
// "a=%.1lf%%" of the roto alpha while the roto view is on, else "RotoMask".
std::string CamRotoButtonText(int32_t rotoView, double rotoAlpha);

// ---- checklines

// The type a checkline menu command sets (0, 1-3, 257-259, 769-771); -1 for
// other commands.
int32_t CheckLineTypeOfCommand(int32_t id);
// Type bits.
constexpr int32_t CKL_AXIS_MASK = 0x3;
constexpr int32_t CKL_ON_AXIS = 0x100;
constexpr int32_t CKL_LENGTH = 0x200;
// The length question's answers.
enum CklAnswer : int32_t { CKL_ANSWER_YES = 0, CKL_ANSWER_NO = 1, CKL_ANSWER_CANCEL = 2 };
extern const char* const kCklLengthQuestion;
// Sets the current checkline's type t in an undo group of its own, "Set
// checkline type"; with a length asks ask (when another line carries one:
// only the first is asked about). Answers true when the type was stored;
// false when the current item is no checkline or the question was cancelled.
bool SetCheckLineType(SceneDoc& doc, int32_t type, const std::function<CklAnswer(const char* question)>& ask);

// ---- zoom presets

// The zoom of mode (0 reset, with Ctrl as 2 and with Shift as 3; 2 fit
// without margins; 3, 4, 5 one image pixel to 1, 0.5 or 2 client pixels; any
// other: plain reset) on the geometry; aspect the shot's, W x H the client.
// Call FitImage afterwards; modes 3-5 keep the client centre's image point.
void CamZoomPreset(CamGeom& g, int32_t mode, bool ctrl, bool shift, double aspect, int32_t W, int32_t H);

// ---- near clip

// The near-clip distance of a view of object: the scene's near clip for
// the world size of the object's parent.
double CamViewNearClip(const SceneDoc& doc, int32_t object);

// ---- eyedropper

// The weighted colour of the window of up to 15 x 15 pixels around the
// normalised point (a cosine falloff to the window's edge); false (rgb
// untouched) for no image or an empty window.
bool SampleImageColour(ImgBuffer* image, const Point& uv, double rgb[3]);
// The same on a shot's frame; false when the frame cannot be fetched.
bool SampleFrameColour(SceneDoc& doc, int32_t shot, int32_t frame, const Point& uv, double rgb[3]);
// The colour as the screen-matte setter takes it (red | green << 8 | blue <<
// 16, each channel clamped to 0..1 and rounded to 0..255).
int32_t PackMatteColour(const double rgb[3]);

// True when the value is an element of the list.
bool IntTabContains(const Tab<int32_t>& list, int32_t value);
