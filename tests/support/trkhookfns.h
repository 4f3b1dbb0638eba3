// Test forms of the tracker layer's task and edit slots made of plain
// functions: each function left null answers as the form below does (the
// headless form unless one is given).
#pragma once

#include "tracking/trkimp.h"
#include "tracking/trktask.h"

// Sends each tracker-task call to a plain function when a test has set one, and otherwise to the
// hook object behind below. The choice is made anew on every call, so a test can set or clear a
// function between calls. The edit struct further down works the same way, except for two calls
// that it always passes on. Neither struct installs itself as the active hooks.
struct TrkTaskFns final : TrkTaskHooks {
  // under is kept by address and not owned, so it must outlive this object.
  explicit TrkTaskFns(TrkTaskHooks& under) : below(&under) {}
  TrkTaskFns() : below(&headless) {}

  // A plain pointer holds no captures: a lambda set here must be captureless and keep its records
  // in globals or statics.
  void (*trackFrame)(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot) = nullptr;
  bool (*refineAt)(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) = nullptr;
  bool (*isShotInCamView)(SceneDoc& doc, int32_t shot) = nullptr;
  void (*geoHTrackAll)(SceneDoc& doc, int32_t frame, int32_t dir) = nullptr;
  void (*validRect)(SceneDoc& doc, int32_t shot, int32_t frame, double rect[4]) = nullptr;

  void TrackFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot) override {
    trackFrame ? trackFrame(axs, t, n, autoKeys, ctx, slot) : below->TrackFrame(axs, t, n, autoKeys, ctx, slot);
  }
  bool RefineAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) override {
    return refineAt ? refineAt(axs, t, n, radius, pos, fom) : below->RefineAt(axs, t, n, radius, pos, fom);
  }
  bool IsShotInCamView(SceneDoc& doc, int32_t shot) override {
    return isShotInCamView ? isShotInCamView(doc, shot) : below->IsShotInCamView(doc, shot);
  }
  void GeoHTrackAll(SceneDoc& doc, int32_t frame, int32_t dir) override {
    geoHTrackAll ? geoHTrackAll(doc, frame, dir) : below->GeoHTrackAll(doc, frame, dir);
  }
  void ValidRect(SceneDoc& doc, int32_t shot, int32_t frame, double rect[4]) override {
    // rect is a pointer to the caller's four doubles, so what the function writes lands there
    // directly.
    validRect ? validRect(doc, shot, frame, rect) : below->ValidRect(doc, shot, frame, rect);
  }

 private:
  // A separate object of the base type, so a call through it runs the base's own answers and never
  // comes back to the overrides above.
  TrkTaskHooks headless;
  TrkTaskHooks* below;
};

struct TrkEditFns final : TrkEditHooks {
  explicit TrkEditFns(TrkEditHooks& under) : below(&under) {}
  TrkEditFns() : below(&headless) {}

  void (*retrack)(TrkAxs& axs, int32_t t, int32_t n) = nullptr;
  void (*solveZwt)(TrkAxs& axs, int32_t t) = nullptr;
  int32_t (*planarAvgColor)(TrkAxs& axs, int32_t t, int32_t n, double rgb[3], bool use3d) = nullptr;
  ImgBuffer* (*fetchFrame)(SceneDoc& doc, int32_t shot, int32_t frame) = nullptr;

  void Retrack(TrkAxs& axs, int32_t t, int32_t n) override { retrack ? retrack(axs, t, n) : below->Retrack(axs, t, n); }
  void SolveZwt(TrkAxs& axs, int32_t t) override { solveZwt ? solveZwt(axs, t) : below->SolveZwt(axs, t); }
  int32_t PlanarAvgColor(TrkAxs& axs, int32_t t, int32_t n, double rgb[3], bool use3d) override {
    return planarAvgColor ? planarAvgColor(axs, t, n, rgb, use3d) : below->PlanarAvgColor(axs, t, n, rgb, use3d);
  }
  ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) override {
    return fetchFrame ? fetchFrame(doc, shot, frame) : below->FetchFrame(doc, shot, frame);
  }
  // These two have no function to set: under answers them if one was given, else the base does.
  void RedrawAll(SceneDoc& doc) override { below->RedrawAll(doc); }
  std::unique_ptr<SolveScene> ScenePhase(SceneDoc& doc) override { return below->ScenePhase(doc); }

 private:
  TrkEditHooks headless;
  TrkEditHooks* below;
};
