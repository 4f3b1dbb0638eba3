#pragma once
// Shot images in the perspective view, the rules that need no GL context: a
// mesh's texture record and when it is rebuilt, the texture source of each
// texture frame code, the formats of a mesh's own texture, the covered pixel
// rectangle of a projected texture with its texture matrix, the projection
// screen's grid (flat and bent by a lens, or the sphere of a 360-degree shot)
// and which pass draws a screen.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One mesh's texture in one view (the GL texture name is the view's).
struct MeshTexRec {
  uint32_t texture = 0;
  float texMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t selState = 0;
  int32_t projFrame = -1;
  float projPlanes[16] = {};
  int32_t imageFrame = -1;
  int32_t hasAlpha = 0;
};

// A mesh's texture as one draw uses it: kind 0 none, 1 shot image by texture
// coordinates, 2 projected live, 3 the mesh's own texture.
struct MeshTexUse {
  int32_t kind = 0;
  bool alpha = false;
  MeshTexRec* rec = nullptr;
};

// True when an existing record must be replaced before drawing `frame`.
bool MeshTexNeedsRebuild(const MeshTexRec& rec, bool selected, int32_t frame);

// What a texture frame code (MESH_TXFRM) takes from the texture camera's shot.
enum class ShotTexImage { Frame, FrameAlpha, Matte };
struct ShotTexSource {
  ShotTexImage image = ShotTexImage::Frame;
  int32_t frame = 0;        // the frame fetched
  int32_t imageFrame = -1;  // the record's image frame
  int32_t projFrame = -1;   // the record's projection frame
  bool alpha = false;
};
ShotTexSource MeshTexSourceFor(int32_t code, int32_t drawnFrame);

// A mesh's own texture: which of its two data blobs holds the picture.
enum class OwnTexFormat { None, Float4, Rgba8, Rgb8Padded };
OwnTexFormat DetectOwnTexFormat(int32_t w, int32_t h, size_t floatBytes, size_t compactBytes);
// Bytes of one padded 8-bit RGB row.
int64_t OwnTexRgbRowBytes(int32_t w);

// The texture side for an image side: clamped to the largest texture, then
// as it is with non-power-of-two textures, else the smallest power of two of
// at least 16 that holds it.
int32_t TexSideFor(int32_t side, int32_t maxSize, bool npot);

// The pixel rectangle of a W x H image that the normalised rectangle
// (ulo, vlo)-(uhi, vhi) covers, its texture size and texture matrix
// (column-major). `ok` is false for a rectangle that is empty, reversed or
// not finite, or an image without pixels: no texture is made then.
struct ProjTexRect {
  bool ok = false;
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  int32_t texW = 0, texH = 0;
  float matrix[16] = {};
};
ProjTexRect MakeProjTexRect(int32_t W, int32_t H, double ulo, double vlo, double uhi, double vhi, int32_t maxSize,
                            bool npot);

// The live projection planes of code -1 (column-major): bias times the
// camera's projection times the mesh-to-camera matrix (column-major too).
void MeshProjectionPlanes(double fovRad, double aspect, double nearClip, double farClip, const float meshToCam[16],
                          float out[16]);

// Screen grid counts from the scene, held to 1-512.
int32_t ScreenGridCount(int32_t n);

// A projection screen's mesh, in the camera's coordinates.
struct ScreenMesh {
  int32_t cols = 0, rows = 0;
  std::vector<float> xyz;  // (cols + 1)(rows + 1) vertices, row-major
  std::vector<float> st;
  std::vector<uint32_t> tris;  // 6 cols rows indices
};
// The flat screen at distance D for the half-width s = tan(fov / 2) and
// aspect a; `undistort` (when set) maps each (u, v) in -1..1 in place.
using ScreenUndistort = std::function<void(double& u, double& v)>;
ScreenMesh MakeFlatScreen(int32_t hgrid, int32_t vgrid, double s, double D, double aspect,
                          const ScreenUndistort& undistort);
// The lens engine's undistortion at the scale 1/s; empty for a lens that
// moves no point. The engine must outlive the mapping.
class SolverLensEng;
ScreenUndistort ScreenLensUndistort(const SolverLensEng& lens, double s);
// A camera's screen at a frame: its lens (at the shot's aspect), grid counts
// and screen distance from the scene, for the field of view fov.
class SceneDoc;
bool CameraLensDistorts(const SceneDoc& doc, int32_t camera, int32_t frame);
// Whether the shot has a reader for its frames (else only blank stand-ins).
bool ShotHasReader(SceneDoc& doc, int32_t shot);
ScreenMesh MakeCameraScreen(SceneDoc& doc, int32_t camera, int32_t frame, double fov, double aspect);
// The sphere of a 360-degree shot: 4 vgrid rows, 6 hgrid columns, radius D.
ScreenMesh MakeScreenSphere(int32_t hgrid, int32_t vgrid, double D);

// Which pass draws a camera's screen: 0 none (in pass 0 for the view's own
// camera: the plain background), 1 drawn in this pass, 2 transparent and left
// for pass 1 (returned in pass 0). `mode` is the camera's screen mode,
// `lockedToIt` whether the view is locked to that camera.
int32_t ImageCardPass(int32_t mode, bool lockedToIt, bool blended, bool distorted, bool sphere, int32_t pass);

// The edit mesh's face and vertex states: faces[3 f .. 3 f + 2] are the
// vertex indexes of face f, front[f] whether it faces the eye; the flag lists
// may be shorter than the counts (the rest unselected). Vertex states end at
// 0 hidden (used only by hidden faces), 1 used by no face, 2 selected or used
// by a drawn face; every vertex is shown with backFaces or showAll.
struct EditMeshStates {
  std::vector<uint8_t> vertex;  // 0 hidden, else shown
  std::vector<uint8_t> face;    // 1 drawn
};
EditMeshStates EditMeshVisibility(size_t vertexCount, const std::vector<int32_t>& faces,
                                  const std::vector<uint8_t>& front, const std::vector<int32_t>& faceFlags,
                                  const std::vector<int32_t>& vertexFlags, bool backFaces, bool showAll);

// Maximal runs of consecutive shown vertices whose selection is `selected`,
// each split into chunks of at most `chunk` points: (first, count) pairs.
struct VertexRun {
  int32_t first, count;
};
std::vector<VertexRun> EditMeshVertexRuns(const std::vector<uint8_t>& states, const std::vector<int32_t>& vertexFlags,
                                          bool selected, int32_t chunk = 500000);

// Texture environments (the GL_* values): a solid mesh's, and the edit mesh's
// for its unselected faces (its selected faces always blend).
enum TexEnvMode : uint32_t { kTexEnvModulate = 0x2100, kTexEnvBlend = 0x0BE2, kTexEnvReplace = 0x1E01 };
uint32_t MeshTexEnv(bool selected, bool translucent, bool lit);
uint32_t EditMeshTexEnv(bool hideSelection, bool translucent);

// The normalised image rectangle that the points xyz (x, y, z each) cover
// through the live projection planes (s / q, t / q); points at or behind the
// camera (q <= 0) are left out. False when no point is in front.
bool MeshProjectedUVBounds(const float planes[16], const std::vector<float>& xyz, double lo[2], double hi[2]);

// A shot frame for a mesh texture: 32-bit red, green, blue, alpha rows from
// the bottom up, with the mask plane as alpha when maskAlpha (else 255).
// False when the shot or its frame cannot be had.
struct DibBuffer;
struct DibHeader;
bool GetMeshTexFrame(SceneDoc& doc, int32_t shot, int32_t frame, bool maskAlpha, DibBuffer& buf, DibHeader& header);
// The frame with its green-screen matte as alpha (code -3) from the installed
// keyer; false (no image) without one or when the frame cannot be had.
bool GetMeshTexMatte(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header);

// Where a projection screen's image comes from: a green-screen keyed shot
// (SHOT_SCNENA) gives the keyer's bitmap when a keyer is installed, else the
// opaque frame (no matte: nothing keyed out); a shot that keeps its alpha
// (SHOT_KEEPALPHA) the frame with its own alpha channel; any other shot the
// opaque frame. Screens of keyed and alpha-keeping shots are blended.
enum class ScreenImage { Opaque, FrameAlpha, Keyed };
ScreenImage ScreenImageFor(bool keyed, bool keepAlpha, bool keyerAvailable);
// Whether the shot's screens are blended (SHOT_SCNENA or SHOT_KEEPALPHA).
bool ShotScreenBlended(const SceneDoc& doc, int32_t shot);
// A projection screen's image at a frame as 32-bit red, green, blue, alpha
// rows from the bottom up, and whether it is blended. False when the shot or
// its frame cannot be had.
bool GetScreenFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header,
                         bool& blended);
