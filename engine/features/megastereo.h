// Peeling the two eyes of a stereo pair together: segments of the eyes that
// keep meeting the same blips through the cross-eye index are grouped into
// features, the groups are chosen by the coverage rule of the single peel,
// and each chosen group becomes a linked pair of left and right trackers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PeelCtx;
struct PeelCand;

struct StereoSegLinks {
  std::vector<std::pair<int32_t, int32_t>> links;  // (votes, other eye's segment)
  int32_t cur = -1;
};

struct StereoEye {
  explicit StereoEye(PeelCtx& c);
  bool Advance(int32_t f);
  void MapBlips(int32_t f);
  void CountCross(int32_t f, const StereoEye& other);
  void Step(int32_t f);
  bool AllEnded() const;

  PeelCtx& ctx;
  int32_t shot;
  std::vector<PeelCand*> segs;  // by start, then end frame
  std::vector<StereoSegLinks> links;
  int32_t notEnded = 0, notStarted = 0;
  std::vector<int32_t> map;
  std::vector<int32_t> group;
  int32_t mapCount_ = 0;      // blips of the mapped frame
  int32_t currentFrame_ = 0;  // the frame being counted
};

struct StereoSeg {
  int32_t seg, start, end;
};

struct StereoGroup {
  std::vector<StereoSeg> left, right;
  int32_t weight = 0;
  double error = 0;
  bool dead = false;
};

struct StereoPairVote {
  int32_t left, votes, right;
};

class StereoPeel {
 public:
  StereoPeel(PeelCtx& left, PeelCtx& right);
  // Answers the number of tracker pairs made.
  int32_t Run();

  void CountCross();
  void CollectVotes();
  void Group();
  void GroupErrors();
  int32_t Select();
  int32_t MakeTrackers();
  // The tracker of one eye from a list of segments.
  int32_t BuildStereoTracker(int32_t object, StereoEye& eye, const std::vector<StereoSeg>& segs);

  int32_t first, last, T;
  PeelCtx &lctx, &rctx;
  StereoEye L, R;
  std::vector<StereoPairVote> votes;
  std::vector<std::unique_ptr<StereoGroup>> groups, chosen;
  std::vector<std::pair<int32_t, int32_t>> made;  // (left, right) tracker rows

 private:
  bool MergeGroups(int32_t gl, int32_t gr);
  double GroupScore(const StereoGroup& g) const;
  bool GroupCover(const StereoGroup& g) const;
};
