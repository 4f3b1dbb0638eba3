// The tile view apart from its window: which trackers and frames get tiles
// and where (three layouts), the view's settings, tile sizes and width
// snapping, the per-tracker strobe and expansion annotations, the source
// rectangle and bitmap of a tile, graph ranges, the tool-tip text and the
// four-slot background prefetch queue.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads.h"
#include "numeric/xform.h"
#include "scenedb/node.h"

class SceneDoc;
class ThreadFactory;
class TrkTaskHooks;

// Layout kinds.
enum : int32_t { EAGLEI_FRAME_GRID = 0, EAGLEI_ROW = 1, EAGLEI_TRACKER_GRID = 2 };

// Annotation ids ("EIss" strobe, "EIso" expansion).
constexpr int32_t kEagleIStrobeId = 0x45497373;
constexpr int32_t kEagleIExpandId = 0x4549736F;
// Expansion to every valid frame up to the next key.
constexpr int32_t kEagleIExpandAll = 127;

// Settings of one view (offsets in scaled pixels while the view lives).
struct EagleISettings {
  int32_t xOffset = 0, yOffset = 0;
  int32_t spouses = 0;  // 0 the selection, 1 partners, 2 left eyes, 3 right eyes
  int32_t showFom = 1, showErr = 1, bigTiles = 0, forceRow = 0;
};
// Stereo mode a view of the instance starts with.
int32_t EagleIDefaultSpouses(int32_t instance);

// The program-wide mask of instance numbers in use.
void EagleIMarkInstance(int32_t instance, bool inUse);
uint64_t EagleIInstanceMask();
// The number for a new floating view: the lowest free of 4..8, else 9.
int32_t EagleIFloatingInstance();

// Tile width and height, column and row pitch at scale s.
struct EagleITileSizes {
  int32_t tw = 96, th = 96, px = 108, py = 108;
};
EagleITileSizes GetSimulTileSizes(bool big, int32_t s);

// A top-down 32-bit bitmap: blue, green, red, alpha.
struct EagleIBitmap {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// Where a tile's image comes from (hi-res pixels, right and bottom exclusive)
// and where it lands in the tile.

struct EagleITileSource {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return right <= left || bottom <= top; }
};
// The rectangle around (u, v) of half size (su, sv) in an image of W x H at
// hi-res factor h, for a tile of tw x th.
EagleITileSource TileSourceRect(double u, double v, double su, double sv, int32_t W, int32_t H, int32_t h, int32_t tw,
                                int32_t th);

// One channel through brightness b and gain g (both in 1/65535): the high
// byte when b is 0 and g is 1.
uint8_t EagleILevel(uint16_t value, int32_t b, int32_t g);
// b and g of a tracker's brightness and gain fractions (a gain of 0 is raised to 1/65535).
void EagleILevels(double brite, double gain, int32_t& b, int32_t& g);

// The planar composite: coverage and gray or red, green, blue planes of
// w x h floats with value scale q over the checkerboard of colours c1
// (odd squares) and c2 (even squares), 0x00BBGGRR; false for other plane counts.
bool ComposePlanarTile(const std::vector<const float*>& planes, int32_t w, int32_t h, double q, double brite,
                       double gain, int32_t c1, int32_t c2, EagleIBitmap& out);

// The annotation: one signed byte per frame from frame 0.
class EagleIScratch final : public NodeScratch {
 public:
  explicit EagleIScratch(int32_t id) : NodeScratch(id, 0) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override { return length + 8; }
  // Stores v clamped to -128..127 at i, growing to i + 512 values past the end.
  void Set(int32_t i, int32_t v);
  int32_t Get(int32_t i) const { return i >= 0 && i < length ? values[static_cast<size_t>(i)] : 0; }

  std::vector<int8_t> values;
  int32_t length = 0;
};
// The annotation of kind id on tracker t, or null.
EagleIScratch* FindEagleIScratch(SceneDoc& doc, int32_t t, int32_t id);
int32_t EagleIAnnotation(SceneDoc& doc, int32_t t, int32_t f, int32_t id);

// Status helpers on GetTrkFlags values.
inline bool EagleIValid(uint32_t st) { return (st & 4) != 0; }
inline bool EagleIValidKey(uint32_t st) { return (st & 14) == 14; }

// The tracker marks a tile shows.
struct EagleIMarks {
  bool offset = false, offsetKey = false;
  int32_t offX = 0, offY = 0;  // in the tile
  bool refined = false;
  int32_t refX = 0, refY = 0;
};

// One view's model: its settings, scale and client size, and the layout
// rebuilt from the scene before every paint, hit test and command.
class EagleIModel {
 public:
  // The short form binds the tracking forms installed now.
  explicit EagleIModel(SceneDoc& doc, int32_t instance = 0);
  EagleIModel(SceneDoc& doc, int32_t instance, TrkTaskHooks& tasks);

  SceneDoc& doc;
  int32_t instance;
  // The refiner of the tiles' marks and of drags, bound when made.
  TrkTaskHooks& tasks;
  int32_t s = 0;  // high-DPI shift
  int32_t W = 0, H = 0;  // client size
  EagleISettings set;
  EagleITileSizes ts;
  int32_t C = 1;  // columns

  // Layout, rebuilt from the scene.
  std::vector<int32_t> rows;
  int32_t kind = EAGLEI_FRAME_GRID;
  std::atomic<int32_t> shot{0};  // read by the prefetch thread
  int32_t first = 0, last = 0, firstNumber = 0;
  double aspect = 1.0;
  int32_t imgW = 0, imgH = 0, hirez = 1;

  // Scale, client size and tile sizes (from the preferences).
  void SetScale(int32_t scale);
  void SetClient(int32_t w, int32_t h);
  void ComputeTileSizes();
  int32_t TileAreaWidth() const { return W - (12 << s); }

  void RebuildRows();
  void BuildFrameList(int32_t t, std::vector<int32_t>& out);
  int32_t CurrentColumn(int32_t t, const std::vector<int32_t>& list) const;
  int32_t CurrentColumn(int32_t t);
  // Tile origin of row r, column c (relative to the current column); false when not visible.
  bool TilePos(int32_t r, int32_t c, int32_t& x, int32_t& y) const;
  // Row under the client point (-1 none), its column relative to the current
  // column and the point in the tile's cell.
  int32_t HitTest(int32_t x, int32_t y, int32_t& col, int32_t* inX = nullptr, int32_t* inY = nullptr) const;
  // The tile under the point: row tracker and frame; false outside a tile.
  bool HitTile(int32_t x, int32_t y, int32_t& t, int32_t& f, int32_t* inX = nullptr, int32_t* inY = nullptr);
  int32_t ContentRows();
  int32_t MaxXOffset() const { return kind == EAGLEI_ROW ? std::max(0, (C - 1) * ts.px) : 0; }
  int32_t MaxYOffset() { return std::max(0, ContentRows() * ts.py - H); }
  // Resets offsets outside their ranges to 0.
  void ClampOffsets();
  // The client width nearest to w holding whole columns and the scroll bar.
  int32_t SnapClientWidth(int32_t w) const;
  // Selects or deselects a shown tracker (a partner's own-eye tracker).
  void SelectRowTracker(int32_t t, bool on);

  // Annotations.
  void SetStrobe(int32_t t, int32_t f, int32_t v) { SetAnnotation(t, f, v, kEagleIStrobeId); }
  void SetExpansion(int32_t t, int32_t f, int32_t v) { SetAnnotation(t, f, v, kEagleIExpandId); }
  void FillStrobe(int32_t t, int32_t v) { FillAnnotation(t, v, kEagleIStrobeId); }
  void FillExpansion(int32_t t, int32_t v) { FillAnnotation(t, v, kEagleIExpandId); }
  int32_t Strobe(int32_t t, int32_t f) { return EagleIAnnotation(doc, t, f, kEagleIStrobeId); }
  int32_t Expansion(int32_t t, int32_t f) { return EagleIAnnotation(doc, t, f, kEagleIExpandId); }

  // The frame a tile of frame f shows, advancing its strobe phase.
  int32_t StrobeFrame(int32_t t, int32_t f);
  // The neighbouring valid key or span end before (dir -1) or after f.
  int32_t StrobeNeighbour(int32_t t, int32_t f, int32_t dir);
  int32_t TileRangeEnd(int32_t t, int32_t f, const std::vector<int32_t>& list);
  bool FrameError(int32_t t, int32_t g, double& pixels);
  std::string TipTextForTile(int32_t t, int32_t a);

  // Tile content: the position shown (offset only when locked) and status.
  uint32_t TileFrame(int32_t t, int32_t g, Point& pos);
  bool TileSource(int32_t t, int32_t g, const Point& pos, EagleITileSource& src);
  EagleIMarks TileMarks(int32_t t, int32_t g);
  // Whether the shown shot's frame cache holds frame g.
  bool FrameCached(int32_t g);
  bool MakeTileBitmap(int32_t t, int32_t g, const EagleITileSource& src, EagleIBitmap& out);
  // Planar trackers: the rectified patch at frame g filling the tile (the planar
  // tile hook); false without the hook or a patch.
  bool MakePlanarTileBitmap(int32_t t, int32_t g, EagleIBitmap& out);
  // The tracker's display colour, or -1 when it stands for the preference colour.
  int32_t NameColour(int32_t t);
  std::string TileName(int32_t t);

 private:
  void SetAnnotation(int32_t t, int32_t f, int32_t v, int32_t id);
  void FillAnnotation(int32_t t, int32_t v, int32_t id);
};

// The prefetch queue of one view: four request slots under a lock, a
// request and a stopped semaphore, and the thread body.
class EagleIPrefetchQueue {
 public:
  // fetch reads a frame of the shown shot into the frame cache and tells
  // whether an image came; notify asks the view to repaint.
  using FetchFn = bool (*)(void* ctx, int32_t frame);
  using NotifyFn = void (*)(void* ctx);
  EagleIPrefetchQueue(FetchFn fetch, NotifyFn notify, void* ctx) : fetch_(fetch), notify_(notify), ctx_(ctx) {}
  ~EagleIPrefetchQueue() { Stop(); }
  EagleIPrefetchQueue(const EagleIPrefetchQueue&) = delete;
  EagleIPrefetchQueue& operator=(const EagleIPrefetchQueue&) = delete;

  // Starts the thread (factory null: the installed one); false when none was made.
  bool Start(ThreadFactory* factory = nullptr);
  // Puts the frame into the first empty slot; false when all four are busy.
  bool Request(int32_t frame);
  // Stops the thread after the read under way; nothing is notified after.
  void Stop();
  int32_t Slot(int32_t i) {
    std::lock_guard<std::mutex> l(lock_);
    return slots_[i];
  }
  bool Running() const { return thread_ != nullptr; }

  friend void EagleIPrefetch(void* queue);

 private:
  FetchFn fetch_;
  NotifyFn notify_;
  void* ctx_;
  std::mutex lock_;
  int32_t slots_[4] = {-1, -1, -1, -1};
  Semaphore request_, stopped_;
  std::atomic<bool> closing_{false};
  std::unique_ptr<ThreadHandle> thread_;
};
// The prefetch thread's body.
void EagleIPrefetch(void* queue);
// Reads frame of the doc's shot into its frame cache; true when an image came.
bool EagleIFetchShotFrame(SceneDoc& doc, int32_t shot, int32_t frame);

// ---- editing ----

// Key-state bits as the window reports them.
enum : int32_t { EIK_SHIFT = 4, EIK_CONTROL = 8, EIK_ALT = 0x1000 };

// Drag modes of a view.
enum : int32_t {
  EAGLEI_IDLE = 0,
  EAGLEI_DRAG_TRACKER,
  EAGLEI_DRAG_OFFSET_POINT,
  EAGLEI_DRAG_OFFSET,
  EAGLEI_DRAG_KNOB,
  EAGLEI_PAN,
  EAGLEI_FRAME_SCRUB,
  EAGLEI_TIME_SCRUB
};

// Label hits in a tile: frame number, name, "S", the expand gutter.
enum : int32_t { EAGLEI_LABEL_NONE = 0, EAGLEI_LABEL_FRAME = 1, EAGLEI_LABEL_NAME = 2, EAGLEI_LABEL_STROBE = 3,
                 EAGLEI_LABEL_EXPAND = 4 };

// The context commands (the window maps its menu ids onto them).
enum EagleICmd : int32_t {
  EIC_NONE = 0, EIC_HOME, EIC_TO_END, EIC_SHOW_FOM, EIC_SHOW_ERR, EIC_SELECT_VALID, EIC_SELECT_COLOR,
  EIC_SPOUSES, EIC_LEFTS, EIC_RIGHTS, EIC_LOCKED, EIC_LOCK_ALL, EIC_UNLOCK_ALL, EIC_IS_ZWT, EIC_EXACTIFY,
  EIC_GEN_AUTO, EIC_STROBE_THIS, EIC_UNSTROBE_ALL, EIC_STROBE_ALL_FRAMES, EIC_UNSTROBE_ALL_FRAMES,
  EIC_STROBE_ALL_ON_FRAME, EIC_UNSTROBE_ALL_ON_FRAME, EIC_EXPAND_THIS, EIC_CLOSE_ALL, EIC_EXPAND_ALL,
  EIC_EXPAND_ALL_FRAMES, EIC_CLOSE_ALL_FRAMES, EIC_EXPAND_ALL_ON_FRAME, EIC_CLOSE_ALL_ON_FRAME, EIC_BIGGER_TILES,
  EIC_FORCE_ROW, EIC_MENU_GHOSTS
};
// The program-wide "Remove menu ghosts" flag (read from its preference by every new view).
bool& EagleIKillMenuGhost();

// What the edits ask of their window. The base class is the headless form.
class EagleIHost {
 public:
  virtual ~EagleIHost() = default;
  // The main windows, every view and panel.
  virtual void RedrawAll() {}
  // This view alone, at once.
  virtual void RedrawView() {}
  // A pause between the steps of an expansion animation.
  virtual void Pause(int32_t ms) { (void)ms; }
  // May wrap the cursor round the monitor and shift the drag origin; an axis
  // without an origin (null) is not wrapped.
  virtual void WrapCursor(int32_t x, int32_t y, int32_t* x0, int32_t* y0) { (void)x, (void)y, (void)x0, (void)y0; }
  // Blinks the document's flash list in the other views.
  virtual void FlashViews() {}
};

// The label rectangles of a tile (relative to it): frame number, "S", name.
struct EagleILabels {
  int32_t l[3], t[3], r[3], b[3];
};

// The program-wide remainder of wheel turns: whole steps of 120.
int32_t EagleIWheelSteps(int32_t delta);
void ResetEagleIWheel();

// The mouse and the commands of one view; every scene edit is one undo step.
class EagleIEdit {
 public:
  explicit EagleIEdit(EagleIModel& model) : m(model) {}

  EagleIModel& m;
  int32_t mode = EAGLEI_IDLE;
  int32_t t = -1, f = -1;
  int32_t x0 = 0, y0 = 0;
  Point start, pressOffset;
  double kx = 0, ky = 0, speed = 1.0, au = 0, av = 0;
  int32_t savedX = 0, savedY = 0, knobPressY = 0, scrubStart = 0;
  // The point of the last context-menu click.
  int32_t menuX = 0, menuY = 0;

  int32_t HitLabel(int32_t inX, int32_t inY, const EagleILabels& labels) const;
  // Whether the in-tile point is on an arm of t's offset mark at f.
  bool HitOffsetMark(int32_t t, int32_t f, int32_t inX, int32_t inY);
  // A left press in the tile area (x < A); true when a drag began (the
  // window captures the mouse and hides the cursor).
  bool LeftPress(EagleIHost& host, int32_t keys, int32_t x, int32_t y, const EagleILabels& labels);
  bool BeginTrackerDrag(EagleIHost& host, int32_t t, int32_t f, int32_t x, int32_t y, bool shift);
  void Move(EagleIHost& host, int32_t keys, int32_t x, int32_t y);
  // Left release: the drag's step accepted under its label (null: no step).
  const char* Release(EagleIHost& host);
  // Right press or capture loss during a drag: the drag undone.
  void Cancel(EagleIHost& host);
  // Shift and right press on a tile: sets or removes the key at its frame.
  void KeyToggle(EagleIHost& host, int32_t x, int32_t y);
  // The end of t's span after f: the next valid key, the last valid frame
  // before an invalid one, or the shot's last frame.
  int32_t SpanEnd(int32_t t, int32_t f);
  void ExpansionToggle(EagleIHost& host, int32_t t, int32_t f);
  // Middle button: pan (the window captures the mouse).
  void BeginPan(int32_t x, int32_t y);
  bool BeginFrameScrub(int32_t x);

  // The context commands at the last menu click.
  void DoCommand(EagleIHost& host, EagleICmd command);
  // The strobe and expansion commands of DoCommand; false for any other.
  bool MarkCommand(EagleIHost& host, EagleICmd c, int32_t tr, int32_t fr, const std::vector<int32_t>& rows);
  // Check and grey states of a menu item at the last menu click: false when
  // the item keeps the resource's state.
  bool MenuState(EagleICmd command, bool& checked, bool& greyed);
  // The tracker and tile frame of the last menu click (-1 when none).
  void MenuTarget(int32_t& t, int32_t& f);
  bool Exactify(int32_t t, int32_t f);
  void RowExpansion(EagleIHost& host, int32_t t, int32_t f, bool open);

  // The scroll bar: content height and knob span at the offset.
  int32_t ContentHeight() { return m.ContentRows() * m.ts.py; }
  void ClampY() { m.set.yOffset = std::clamp(m.set.yOffset, 0, std::max(0, ContentHeight() - m.H)); }
  // A left or middle press on the bar; true when a knob drag began.
  bool BarPress(int32_t y);
  void KnobMove(int32_t y);
  void BarDoubleClick(int32_t y);
  // Right press (or capture loss) on the bar.
  void BarRightPress(bool captureLoss);
  void Wheel(EagleIHost& host, int32_t delta, int32_t x, bool shift);
};
