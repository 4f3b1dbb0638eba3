// Edge detection and corner features: a smoothed 16-bit gradient of a grey image,
// edges traced as chains of sub-pixel points, straight lines fitted at both ends
// of each edge, and the junctions where an edge's end, extended, meets another
// edge. Angles are in 256ths of a turn (128 = 180 degrees).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Grey frame: stride (a multiple of 8) pixels per row, stride * height + 8 values.
struct Gray16Image {
  int32_t width = 0, height = 0, stride = 0;
  uint16_t* pixels = nullptr;
};
Gray16Image* AllocGray16Image(int32_t w, int32_t h);  // cleared
void FreeGray16Image(Gray16Image* img);

// The detector's settings as the user sees them (the shot's edge settings).
struct EdgeSettings {
  int32_t ejsize = 7;          // window width in pixels
  double ejthres = 0.0244;     // gradient threshold, 0..1
  double ejcontr = 0.2;        // contrast across the edge
  int32_t ejminchain = 12;     // minimum points of an edge
  double ejinter = 18;         // maximum end-to-junction distance
  double ejintermarg = 4;      // added for the cell search
  int32_t ejcutoff = 3;        // points skipped at each end before fitting
  int32_t ejbackup = 10;       // points fitted at each end
  double ejcurve = 33.75;      // direction tolerance along an edge, degrees
  double ejsharp = 45;         // minimum angle between joined edges, degrees
  double ejsatur = 0.244;      // gradient at which the gradient picture saturates
};

struct EdgePoint {
  float x, y;
};

struct EdgeChain {
  int32_t id = 0;  // order of tracing; the identity junctions sort by
  std::vector<EdgePoint> points;
  EdgePoint endA{}, innerA{}, innerB{}, endB{};
  int32_t angleA = 0, angleB = 0;
  float strengthA = 0, strengthB = 0;
};

struct EdgeJunction {
  const EdgeChain* edge1 = nullptr;
  const EdgeChain* edge2 = nullptr;
  int32_t angle1 = 0, angle2 = 0;
  float x = 0, y = 0;
  float strength = 0;
};

// A corner blip record (32 bytes): type carries bit 13 and two 5-bit sectors.
struct CornerBlip {
  int32_t tracker = -1, previous = -1, following = -1, object = -1;
  float u = 0, v = 0;
  int16_t type = 0;
  int16_t size = 0;
  uint16_t amplitude = 0;
  uint16_t spare = 0;
};

// One run over one frame.
class EdgeFinder {
 public:
  // Reads the settings, allocates the maps and fills the tables. w and h are the
  // window sizes (made odd).
  void Init(const EdgeSettings& s, const Gray16Image& img, int32_t w, int32_t h);
  void Free();

  int32_t W = 0, H = 0, stride = 0;
  int32_t w = 0, h = 0, hx = 0, hy = 0;
  std::vector<uint8_t> visited;
  std::vector<uint16_t> mag;
  std::vector<uint8_t> dir;
  float cosT[256] = {}, sinT[256] = {};
  uint8_t octant[256] = {};
  std::vector<std::unique_ptr<EdgeChain>> edges;
  int32_t cellsW = 0, cellsH = 0;
  std::vector<std::vector<const EdgeChain*>> cells;
  std::vector<EdgeJunction> junctions;
  // Stored settings.
  float threshold = 0, contrast = 0;
  int32_t minChain = 0;
  float interDist = 0, interDistMarg = 0;
  int32_t cutoff = 0, backup = 0;
  int32_t curvature = 0, sharpness = 0;
  double saturation = 0;
};

// Gauss smoothing or derivative taps for a requested size n (n becomes the tap
// count); depth code 0 is 8-bit, others 16-bit, half or float.
std::vector<int16_t> MakeGaussKernel16(int32_t& n, int32_t depth, bool derivative);

// The direction byte of a gradient: round(atan2(gy, gx) * 128 / pi) mod 256.
uint8_t EdgeDirection(int32_t gx, int32_t gy);

void ComputeEdgeGradient(EdgeFinder& f, const Gray16Image& img, int32_t w, int32_t h, int32_t depth);
void TraceEdges(EdgeFinder& f);
void FindJunctions(EdgeFinder& f);
// Appends one corner blip per junction to list (the frame's existing blips).
void StoreCornerBlips(const EdgeFinder& f, std::vector<CornerBlip>& list);

// 24-bit bottom-up pictures: a 40-byte bitmap header and rows of (3 W + 3) & ~3
// bytes, blue, green, red.
void RenderGradientView(const EdgeFinder& f, uint8_t header[40], std::vector<uint8_t>& pixels);
void RenderEdgesView(const EdgeFinder& f, uint8_t header[40], std::vector<uint8_t>& pixels);

// The camera view's picture of a grey frame: window width w = ejsize | 1, height
// round(w / pixelAspect) | 1; mode 6 draws the traced edges and their junctions,
// any other mode the gradient.
void RenderEdgeView(const EdgeSettings& s, const Gray16Image& img, double pixelAspect, int32_t depth, int32_t mode,
                    uint8_t header[40], std::vector<uint8_t>& pixels);
