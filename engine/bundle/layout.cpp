// Normal-equation block layout: frame blocks, tracker and L columns, and the
// matrices of the reduced system.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "bundle/crank.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"

// Gives every unknown of the solve a place in the normal equations and allocates the matrices for
// them. BuildLayout runs the steps in a fixed order around tBcol, the running column count:
// tracker columns come first, colL marks their end, and lens, hold and stereo columns follow. Pose
// and per-frame lens unknowns live in frame blocks instead, each with the band of tracker columns
// it touches. Once all columns are known, LayoutMemory picks the dense or reduced path and
// allocates, or sets layoutFailed.
PageMatrix::~PageMatrix() { Release(); }

void PageMatrix::Size(int64_t rows, int64_t cols) {
  if (rows < 0 || cols < 0) throw std::bad_alloc();
  int64_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) throw std::bad_alloc();
  // The buffer is kept whenever the element count is the same, even for another shape, and its old
  // contents are not cleared.
  if (n != count || (!raw_ && n > 0)) {
    if (static_cast<uint64_t>(n) > (SIZE_MAX - 4112) / 8) throw std::bad_alloc();
    Release();
    // The start is rounded up to a 4096-byte boundary, which moves it by at most 4095 bytes; the
    // extra room covers that.
    void* raw = std::malloc(static_cast<size_t>(n) * 8 + 4112);
    if (!raw) throw std::bad_alloc();
    raw_ = raw;
  }
  double* p = raw_ ? reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(raw_) + 4095) & ~uintptr_t{4095})
                   : nullptr;
  BindFixed(p, rows, cols);
}

void PageMatrix::Release() {
  std::free(raw_);
  raw_ = nullptr;
  BindFixed(nullptr, 0, 0);
}

namespace {

int64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  // An unknown memory size counts as unlimited, so the budget test in LayoutMemory then passes.
  if (pages <= 0 || size <= 0) return INT64_MAX;
  return static_cast<int64_t>(pages) * size;
}

// Doubles the arena hands out for a run of n (whole 64-byte lines).
int64_t ArenaRun(int64_t n) { return (n + 7) & ~int64_t{7}; }

int32_t PoseWidth(const CrankObj& o) { return o.isTripod ? 3 : 6; }

}  // namespace

void Crank::UsePool(ParallelTaskPool* p) {
  pool = p;
  workerSlots = p ? p->Workers() : 0;
  // Without a pool there is still one scratch slot, for work on the calling thread. The lists grow
  // but do not shrink.
  const size_t n = static_cast<size_t>(std::max(1, workerSlots));
  if (partialScratch.size() < n) partialScratch.resize(n);
  if (stepScratch.size() < n) stepScratch.resize(n);
  if (rmsScratch.size() < n) rmsScratch.resize(n);
}

// Appends to all the per-block lists together, as AllocBlocks asserts equal lengths. A first
// column of -1 means that no tracker touches the block yet.
int32_t Crank::NewBlock(int32_t nvar) {
  blkBnvar.push_back(nvar);
  if (colBfirst.capacity() == colBfirst.size()) {
    colBfirst.reserve(colBfirst.size() + 400);
    colBtail.reserve(colBtail.size() + 400);
  }
  colBfirst.push_back(-1);
  colBtail.push_back(-1);
  blkMembers.emplace_back();
  return nblk++;
}

// Completes a block that was opened with size 0. A size of zero removes it again, so the next
// NewBlock returns the same index.
void Crank::SetLastBlockSize(int32_t nvar) {
  if (nblk <= 0) return;
  if (nvar > 0) {
    blkBnvar[nblk - 1] = nvar;
    return;
  }
  --nblk;
  blkBnvar.pop_back();
  colBfirst.pop_back();
  colBtail.pop_back();
  blkMembers.pop_back();
}

void Crank::AddBlockMember(int32_t block, int32_t objIdx, int32_t frame) {
  // Packs the frame into the high half and the object into the low half: frame 5, object 2 gives 5
  // * 2^32 + 2.
  blkMembers[block].push_back((static_cast<int64_t>(frame) << 32) | static_cast<uint32_t>(objIdx));
  const CrankObj& o = *obj[objIdx];
  int32_t& lo = colBfirst[block];
  int32_t& hi = colBtail[block];
  // Widens the block's band to cover every tracker seen on this frame: columns 9 and 30 give [9,
  // 33). The columns must already be in final order, because a later renumbering would leave the
  // band wrong.
  for (const auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (t.trkCol < 0 || frame >= static_cast<int32_t>(t.keys.size()) || t.keys[frame].w == 0.0f) continue;
    if (lo < 0) {
      lo = t.trkCol;
      hi = t.trkCol + 3;
    } else {
      lo = std::min(lo, t.trkCol);
      hi = std::max(hi, t.trkCol + 3);
    }
  }
}

int32_t Crank::AssignTrackerCols(CrankObj& o, int32_t linked) {
  int32_t added = 0;
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    t.trkCol = -1;
    if (!o.active || !t.solvable) continue;
    // In a stereo pair, a tracker linked to a solvable one of another object gets no column of its
    // own. LayoutFrameBlocks gives it the partner's column after sorting.
    if (linked == 1 && t.link && t.link->owner != &o && t.link->solvable) continue;
    t.trkCol = tBcol;
    tBcol += 3;
    added += 3;
  }
  return added;
}

// Renumbers the columns from start by the end of each tracker's range, then by its beginning, so
// that trackers seen together lie close and the block bands stay narrow.
void Crank::SortTrackerCols(int32_t start, std::vector<CrankTrk*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const CrankTrk* a, const CrankTrk* b) {
    const int32_t ea = a->lastFrame + 1, eb = b->lastFrame + 1;
    return ea != eb ? ea < eb : a->firstFrame < b->firstFrame;
  });
  int32_t nuCol = start;
  for (CrankTrk* t : list)
    if (t->trkCol >= 0) {
      t->trkCol = nuCol;
      nuCol += 3;
    }
  // The list must hold every column handed out since start; otherwise two trackers could share a
  // number or a gap would remain.
  ZV_ASSERT(nuCol == tBcol);
}

void Crank::AssignLensCols() {
  for (auto& lp : lens) {
    CrankLens& l = *lp;
    // Cleared for inactive lenses too, so that no column survives from an earlier layout.
    l.fovCol = l.rsCol = l.quadCol = l.cubicCol = l.quarticCol = l.centerCol = l.squashCol = l.scaleCol =
        l.lensFovCol = -1;
    l.lensCol = -1;
    l.nLensCol = 0;
    auto clearKeys = [](CrankLensParm& p) {
      for (auto& k : p.keys) k.col = -1;
    };
    l.ForEachParm(clearKeys);
    if (!l.lensActive) continue;
    // Offsets count from the lens's own first column, and lensCol holds where that lies in the
    // system. A fixed FOV, solved rolling shutter and calcLens 0 and 3 give offsets 0, 1, 2 and 3
    // to 4, so j ends at 5.
    int32_t j = 0;
    if (l.fovMode == FOV_FIXED || l.fovMode == FOV_FIXED_ESTIMATE) {
      l.fovCol = 0;
      j = 1;
    }
    auto keyCols = [&j](CrankLensParm* p) {
      if (!p || (p->pmode != ALPMODE_SHOT && p->pmode != ALPMODE_KEYED)) return;
      for (auto& k : p->keys) k.col = k.active ? j++ : -1;
    };
    keyCols(l.mainParm.get());
    keyCols(l.drivenParm.get());
    if (l.rollingShutterSolved) l.rsCol = j++;
    if (l.lensModel == 1) {
      int32_t* cols[7] = {&l.quadCol, &l.cubicCol, &l.quarticCol, &l.centerCol, &l.squashCol, &l.scaleCol,
                          &l.lensFovCol};
      for (int k = 0; k < 7; ++k)
        if (l.calcLens[k]) {
          *cols[k] = j;
          // The centre entry takes two columns, the others one.
          j += k == 3 ? 2 : 1;
        }
    } else {
      for (int32_t a = 0; a < l.nparm && a < static_cast<int32_t>(l.parms.size()); ++a) keyCols(l.parms[a].get());
    }
    if (j > 0) {
      l.lensCol = tBcol;
      l.nLensCol = j;
      tBcol += j;
    }
  }
}

void Crank::FreeLayout() {
  blkB.clear();
  blkBinv.clear();
  blkE.clear();
  blkBinvE.clear();
  blkF.clear();
  blkG.clear();
  blkDelta.clear();
  blkFirstCol.clear();
  blkMembers.clear();
  blkBnvar.clear();
  colBfirst.clear();
  colBtail.clear();
  nblk = 0;
  // The copies of the reduced matrix stay for the next layout: one of the
  // same size takes them as they are, their pages already touched.
  matDCopyUsed.clear();
  choBlkStart.clear();
  choPattern.clear();
  choNBlk = 0;
  // Rewinding lets the same memory be handed out again, so the block views cleared above must not
  // be used past this point.
  blkArena.Rewind();
}

// Doubles carved from the arena for every block, and the worker accumulators of
// the linearisation.
static int64_t BlockDoubles(const Crank& c) {
  int64_t n = 0;
  for (int32_t b = 0; b < c.nblk; ++b) {
    const int64_t nv = c.blkBnvar[b];
    const int64_t band = c.colBfirst[b] < 0 ? 0 : c.colBtail[b] - c.colBfirst[b];
    // Mirrors the carving in AllocBlocks: two square blocks, two bands, one strip of tLcol columns
    // and two vectors. A change there has to be repeated here, or the memory test works with the
    // wrong size. Each run is rounded up, so a 6 by 6 block counts as 40 doubles.
    n += 2 * ArenaRun(nv * nv) + 2 * ArenaRun(nv * band) + ArenaRun(nv * c.tLcol) + 2 * ArenaRun(nv);
  }
  const int64_t w = std::max(1, c.workerSlots);
  const int64_t L = c.tLcol, B = c.tBcol, T = c.colL;
  n += w * (L * L + B + 3 * T + T * L);
  return n;
}

void Crank::AllocBlocks() {
  ZV_ASSERT(nblk == static_cast<int32_t>(blkBnvar.size()));
  ZV_ASSERT(nblk == static_cast<int32_t>(colBfirst.size()));
  ZV_ASSERT(nblk == static_cast<int32_t>(colBtail.size()));
  blkB.assign(nblk, StridedBlock());
  blkBinv.assign(nblk, StridedBlock());
  blkE.assign(nblk, StridedBlock());
  blkBinvE.assign(nblk, StridedBlock());
  blkFirstCol.assign(nblk, -1);
  blkF.assign(nblk, StridedBlock());
  blkG.assign(nblk, StridedBlock());
  blkDelta.assign(nblk, StridedBlock());

  for (int32_t w = 0; w < std::max(1, workerSlots); ++w) {
    PartialScratch& s = partialScratch[w];
    s.ll.Resize(tLcol, tLcol);
    s.rhs.Resize(tBcol, 1);
    s.trkDiag.Resize(3, colL);
    s.trkL.Resize(colL, tLcol);
  }

  auto carve = [this](int64_t r, int64_t c) {
    return StridedBlock(blkArena.Alloc(static_cast<int32_t>(r * c)), r, c, c);
  };
  for (int32_t b = 0; b < nblk; ++b) {
    const int32_t nv = blkBnvar[b];
    // A block without trackers gets a band of width zero, and its two band blocks take no space.
    const int32_t band = colBfirst[b] < 0 ? 0 : colBtail[b] - colBfirst[b];
    const int32_t blst = colBtail[b];
    ZV_ASSERT(blst <= tBcol);
    blkFirstCol[b] = colBfirst[b];
    // Arena memory is not zeroed, so blocks hold old values until they are filled.
    blkB[b] = carve(nv, nv);
    blkBinv[b] = carve(nv, nv);
    blkE[b] = carve(nv, band);
    blkBinvE[b] = carve(nv, band);
    blkF[b] = carve(nv, tLcol);
    blkG[b] = carve(nv, 1);
    blkDelta[b] = carve(nv, 1);
  }
}

void Crank::LayoutObjects() {
  // 1. Objects.
  int32_t capacity = 0;
  for (auto& op : obj) {
    if (!op) continue;
    CrankObj& o = *op;
    o.nActiveFrames = o.nCamValid;
    o.nActiveTrks = 0;
    // An ignored object counts no trackers and therefore becomes inactive below.
    if (!o.ignore)
      for (auto& t : o.trks) o.nActiveTrks += t->solvable ? 1 : 0;
    o.active = o.nActiveFrames && o.nActiveTrks ? 1 : 0;
    // Averaging also rewrites the held positions, so it is done only for active objects. The
    // others get count 0, which keeps them without hold columns.
    for (auto& h : o.holds) {
      if (o.active)
        h->AveragePosition();
      else
        h->count = 0;
    }
    capacity += o.nActiveFrames;
  }
  blkBnvar.clear();
  colBfirst.clear();
  colBtail.clear();
  blkMembers.clear();
  blkBnvar.reserve(capacity);
  colBfirst.reserve(capacity);
  colBtail.reserve(capacity);
}

void Crank::LayoutCameras() {
  // 2. Cameras.
  for (auto& lp : lens) {
    CrankLens& l = *lp;
    // Relies on the object counts that LayoutObjects has just set.
    l.nActiveObjs = l.nActiveTrks = 0;
    for (CrankObj* o : l.objs)
      if (o->nActiveFrames > 0) {
        ++l.nActiveObjs;
        l.nActiveTrks += o->nActiveTrks;
      }
    l.lensActive = l.nLensValid > 0 && l.nActiveObjs > 0 ? 1 : 0;
    l.nFrameLensCol = static_cast<int32_t>(l.solvedParms.size());
    l.fovBlk.assign(l.nframe, -1);
    l.fovFrameCol.assign(l.nframe, -1);
    l.lensFrameBlk.assign(l.nframe, -1);
    l.lensFrameCol.assign(l.nframe, -1);
    for (CrankObj* o : l.objs) {
      // A block index of -1 marks a frame on which the object has no unknowns.
      o->oBlk.assign(o->nframe, -1);
      o->oCol.assign(o->nframe, -1);
    }
  }
}

void Crank::LayoutStereoPairs() {
  // 3. Stereo. Pairs are laid out as separate cameras until their shared frames
  // are known; the identical-FOV term only needs both lenses.
  for (auto& lp : lens) {
    CrankLens& l = *lp;
    l.nStereoLinked = 0;
    l.identiActive = 0;
    // Pairs are entered from the left lens only, so each is treated once.
    if (l.stereo != CRSTEREO_LEFT || l.partnerLens < 0 || l.partnerLens >= nlens || l.identiWeight == 0.0) continue;
    CrankLens& p = *lens[l.partnerLens];
    if (l.nLensValid <= 0 || p.nLensValid <= 0) continue;
    const bool lz = l.fovMode == FOV_ZOOM, pz = p.fovMode == FOV_ZOOM;
    if (!lz && !pz) {
      l.identiActive = 1;
      continue;
    }
    // Only a zooming lens needs to be valid on the frame; a fixed FOV is the same on all frames.
    // One matching frame is enough.
    for (int32_t t = 0; t < std::min(l.nframe, p.nframe) && !l.identiActive; ++t)
      if ((!lz || l.lensValid[t]) && (!pz || p.lensValid[t])) l.identiActive = 1;
  }
  for (auto& op : obj)
    if (op) op->stereoLinked = 0;
  for (auto& op : obj) {
    if (!op || op->stereo != CRSTEREO_LEFT || op->partner < 0 || op->partner >= nobj || !obj[op->partner]) continue;
    CrankObj& o = *op;
    CrankObj& p = *obj[op->partner];
    if (o.is_object == POSE_CAMERA) {
      if (o.cam && o.cam->camRec == &o) o.cam->ShareStereoFrames(p);
    } else if (o.active && p.active) {
      const int32_t n = std::min({o.nframe, p.nframe, static_cast<int32_t>(o.camValid.size()),
                                  static_cast<int32_t>(p.camValid.size())});
      // A single frame on which both objects have a valid pose links the pair.
      for (int32_t f = 0; f < n && !o.stereoLinked; ++f) o.stereoLinked = o.camValid[f] && p.camValid[f];
    }
    if (o.stereoLinked && o.cam) ++o.cam->nStereoLinked;
  }
}

void Crank::LayoutFrameBlocks() {
  // 4. Frame blocks and tracker columns.
  nblk = 0;
  tBcol = 0;
  // Places the poses of one frame one after another in block b. A full camera followed by a
  // three-variable object gets offsets 0 and 6, and off ends at 9, where the per-frame lens
  // unknowns go on.
  auto addMembers = [&](CrankLens& l, int32_t b, int32_t t, int32_t& off, bool inCamToo) {
    for (CrankObj* o : l.objs) {
      if (!o->active || !o->camValid[t]) continue;
      // With a fixed FOV, camera-relative objects are left out here and get blocks of their own
      // further down.
      if (!inCamToo && o->is_object == OBJ_IN_CAM) continue;
      o->oBlk[t] = b;
      o->oCol[t] = off;
      AddBlockMember(b, o->objIdx, t);
      off += PoseWidth(*o);
    }
  };
  auto frameVars = [&](CrankLens& l, int32_t b, int32_t t, int32_t& off, bool fov, bool perFrameLens) {
    if (fov) {
      l.fovBlk[t] = b;
      l.fovFrameCol[t] = off++;
    }
    if (perFrameLens && l.nFrameLensCol > 0) {
      l.lensFrameBlk[t] = b;
      l.lensFrameCol[t] = off;
      off += l.nFrameLensCol;
    }
  };
  auto sortCamera = [&](int32_t start, std::initializer_list<CrankLens*> cams, bool skipInCam) {
    std::vector<CrankTrk*> list;
    for (CrankLens* l : cams)
      for (CrankObj* o : l->objs) {
        if (skipInCam && o->is_object == OBJ_IN_CAM) continue;
        for (auto& t : o->trks)
          if (t->trkCol >= 0) list.push_back(t.get());
      }
    SortTrackerCols(start, list);
  };

  for (auto& lp : lens) {
    CrankLens& l = *lp;
    if (!l.lensActive) continue;
    // A linked pair shares one block per frame, because its two cameras are tied together there.
    // Both lenses hand out their tracker columns before the common sort.
    if (l.nStereoLinked > 0 && l.partnerLens >= 0) {
      CrankLens& P = *lens[l.partnerLens];
      l.isZoom = l.fovMode == FOV_ZOOM ? 1 : 0;
      P.isZoom = P.fovMode == FOV_ZOOM ? 1 : 0;
      const int32_t start = tBcol;
      for (CrankObj* o : l.objs) AssignTrackerCols(*o, 1);
      for (CrankObj* o : P.objs) AssignTrackerCols(*o, 1);
      sortCamera(start, {&l, &P}, false);
      // Has to follow the sort, which changes the numbers. Copying a partner's column earlier
      // would also put the same column into the list twice.
      for (CrankLens* c : {&l, &P})
        for (CrankObj* o : c->objs)
          for (auto& t : o->trks)
            if (t->trkCol < 0 && o->active && t->solvable && t->link && t->link->trkCol >= 0)
              t->trkCol = t->link->trkCol;
      for (int32_t t = 0; t < l.nframe; ++t) {
        const bool lv = l.lensValid[t], pv = t < P.nframe && P.lensValid[t];
        if (!lv && !pv) continue;
        const int32_t b = NewBlock(0);
        int32_t off = 0;
        if (lv) addMembers(l, b, t, off, true);
        if (pv) addMembers(P, b, t, off, true);
        // FOV and lens unknowns are added only if some pose uses the frame. Otherwise the size
        // stays 0 and SetLastBlockSize drops the block.
        if (off > 0) {
          if (lv) frameVars(l, b, t, off, l.isZoom, l.isZoom);
          if (pv) frameVars(P, b, t, off, P.isZoom, P.isZoom);
        }
        SetLastBlockSize(off);
      }
      continue;
    }
    // The left lens lays out both cameras of a linked pair, so the right one is passed over,
    // whichever comes first in the list.
    if (l.stereo == CRSTEREO_RIGHT && l.partnerLens >= 0 && lens[l.partnerLens]->nStereoLinked > 0) continue;
    const bool zoom = l.fovMode == FOV_ZOOM;
    l.isZoom = zoom ? 1 : 0;
    // Objects keep their trackers by the middle of the frame range; columns
    // follow the end of the range even for a single object.
    const int32_t start = tBcol;
    for (CrankObj* o : l.objs) {
      if (!zoom && o->is_object == OBJ_IN_CAM) continue;
      AssignTrackerCols(*o, 0);
    }
    sortCamera(start, {&l}, !zoom);
    for (int32_t t = 0; t < l.nframe; ++t) {
      if (!l.lensValid[t]) continue;
      const int32_t b = NewBlock(0);
      int32_t off = 0;
      addMembers(l, b, t, off, zoom);
      if (off > 0) frameVars(l, b, t, off, zoom, true);
      SetLastBlockSize(off);
    }
    if (zoom) continue;
    // Without a per-frame FOV these objects do not depend on the camera's pose, so each gets
    // separate blocks and its own sorted run of columns. This keeps the blocks small.
    for (CrankObj* o : l.objs) {
      if (o->is_object != OBJ_IN_CAM) continue;
      const int32_t first = tBcol;
      AssignTrackerCols(*o, 0);
      std::vector<CrankTrk*> own;
      for (auto& t : o->trks)
        if (t->trkCol >= 0) own.push_back(t.get());
      SortTrackerCols(first, own);
      if (!o->active) continue;
      for (int32_t h = 0; h < o->nframe; ++h) {
        if (!o->camValid[h]) continue;
        const int32_t b = NewBlock(PoseWidth(*o));
        o->oBlk[h] = b;
        o->oCol[h] = 0;
        AddBlockMember(b, o->objIdx, h);
      }
    }
  }
}

void Crank::LayoutHolds() {
  // 6. Hold segments.
  for (auto& op : obj) {
    if (!op) continue;
    CrankObj& o = *op;
    if (o.holdCol.empty() && o.holds.empty()) continue;
    o.holdCol.assign(o.nframe, -1);
    for (auto& h : o.holds) {
      if (h->count <= 0) {
        h->col = -1;
        continue;
      }
      // One position for the whole segment: three columns, shared by all its frames through
      // holdCol.
      h->col = tBcol;
      tBcol += 3;
      for (int32_t i = h->first; i < h->end; ++i) o.holdCol[i] = h->col;
    }
  }


  // 7. Stereo unknowns: the Fixed Unknown channels and the used hold spans
  // of each linked left camera.
  for (auto& lp : lens) {
    CrankLens& l = *lp;
    // Reset before the test below, so that cameras no longer linked keep no old columns.
    for (int32_t& c : l.stereoUnkCol) c = -1;
    for (auto* list : {&l.varySpans64, &l.varySpans128})
      for (StereoSpan& sp : *list) sp.col = -1;
    if (l.stereo != CRSTEREO_LEFT || !l.camRec || !l.camRec->stereoLinked || !l.hasStereoGeom) continue;
    for (int32_t n = 0; n < 6; ++n)
      if (l.stereoMode[n] == 2) l.stereoUnkCol[n] = tBcol++;
    for (auto* list : {&l.varySpans64, &l.varySpans128})
      for (StereoSpan& sp : *list)
        if (sp.nUsed > 0) sp.col = tBcol++;
  }
}

bool Crank::LayoutMemory() {
  // 8. Memory: the frame blocks and accumulators, plus the reduced system in the
  // form of the chosen path; the dense path gives way to the reduced one when it
  // does not fit.
  tLcol = tBcol - colL;
  ChooseReduction();
  const int64_t budget = memoryBudget > 0 ? memoryBudget : PhysicalMemory();
  const int64_t common = 8 * BlockDoubles(*this);
  // Held as doubles so that the products of large column counts cannot overflow an integer.
  const double B = tBcol, W = workerSlots;
  // The dense path needs the full matrix plus one copy for each worker: 10000 columns and 7
  // workers take 6.4 GB. The reduced path keeps one matrix and narrow strips, about 0.81 GB with
  // tLcol 20.
  const double dense = common + (W + 1) * B * B * 8;
  const double reduced = common + B * B * 8 + std::max(1.0, W) * (tLcol * B + B + tLcol * 64.0) * 8;
  // Switches only if that makes the problem fit. If neither form fits, need stays at the dense
  // size and the solve is stopped.
  if (redBlkSize == 0 && dense > budget && reduced <= budget)
    redBlkSize = options.reduceBlock > 0 ? options.reduceBlock : SOLVE_REDUCEBLOCK_DEFAULT;
  const double need = redBlkSize > 0 ? reduced : dense;
  if (need > budget) {
    Printf("*** Optimization stopped: %d trackers need %.0f MB for the normal equations, more than the %.0f MB "
           "available.",
           colL / 3, need / 1048576.0, budget / 1048576.0);
    if (stop) stop->store(1);
    layoutFailed = 1;
    FreeLayout();
    // FreeLayout keeps these copies for reuse, so after a failure they must be released
    // separately.
    matDCopies.clear();
    return false;
  }
  try {
    AllocBlocks();
    // 9, 10. The reduced system.
    matD.Size(tBcol, tBcol);
    const int32_t w = workerSlots;
    matDCopyUsed.assign(w, 0);
    while (static_cast<int32_t>(matDCopies.size()) < w) matDCopies.emplace_back(new ThreadScratch());
    rhsD.Resize(tBcol, 1);
    solD.Resize(tBcol, 1);
  } catch (const std::bad_alloc&) {
    Printf("*** Optimization stopped: out of memory laying out %d trackers.", colL / 3);
    if (stop) stop->store(1);
    layoutFailed = 1;
    FreeLayout();
    matDCopies.clear();
    return false;
  }
  return true;
}

void Crank::LayoutWeightsAndColumnBlocks() {
  // 11. Weight normalisation by image width.
  maxShotW = 1;
  for (auto& lp : lens)
    if (lp->lensActive) maxShotW = std::max(maxShotW, lp->shotW);
  for (auto& op : obj)
    if (op && op->cam) op->weightNorm = op->nframe > 0 ? double(op->cam->shotW) / (double(op->nframe) * maxShotW) : 0.0;


  // 12. Column blocks of the reduced path.
  choBlkStart.clear();
  choPattern.clear();
  choNBlk = 0;
  if (redBlkSize > 0) {
    // The last block start has to coincide with the matrix size, or the column blocks would not
    // cover it.
    ZV_ASSERT_TEXT(colL + tLcol == tBcol && tBcol == matD.n, "colL + tLcol == tBcol && tBcol == matD.n");
    choNBlk = ColumnBlockStarts(redBlkSize, colL, tLcol, choBlkStart);
    choPattern.assign(static_cast<size_t>(choNBlk) * choNBlk, 0x80);
  }
}

namespace {

// Takes the root mean square distance of the solvable near trackers from their centre: two
// trackers at x = 0 and x = 6 give 3. With fewer than two, or when all coincide or the result is
// not finite, the world size stands in, so a zero spread is not returned.
double TermLength(const CrankObj& o) {
  Vector mean;
  int32_t n = 0;
  for (auto& t : o.trks)
    if (t->solvable && !t->isFar) mean += t->trkPos, ++n;
  if (n < 2) return o.wldSize;
  mean = mean * (1.0 / n);
  double s = 0.0;
  for (auto& t : o.trks)
    if (t->solvable && !t->isFar) {
      const Vector d = t->trkPos - mean;
      s += d.x * d.x + d.y * d.y + d.z * d.z;
    }
  const double L = std::sqrt(s / n);
  return L > 0.0 && std::isfinite(L) ? L : o.wldSize;
}

}  // namespace

void Crank::BuildLayout() {
  FreeLayout();  // a second layout reuses the arena from its start
  layoutFailed = 0;
  for (auto& op : obj) op->termLength = TermLength(*op);
  LayoutObjects();
  LayoutCameras();
  LayoutStereoPairs();
  LayoutFrameBlocks();
  // 5. Shot-wide lens columns.
  colL = tBcol;
  AssignLensCols();
  LayoutHolds();
  // On failure the layout has already been released and layoutFailed is set, so callers must test
  // that flag.
  if (!LayoutMemory()) return;
  LayoutWeightsAndColumnBlocks();
}
