// The pages' keyed spinners: setup, refresh with key markers, and the
// right-click deletion of keys.
#include <algorithm>
#include <cmath>

#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/prepspin.h"
#include "viewmodel/prepui.h"

namespace {

// Levels (page 2) and the region of interest (page 9): several spinners over one key.
struct GroupSpin {
  int32_t control, page;
  double lo, dflt, hi;
};
// The order on each page doesn't matter, but every control here must also appear in the id lists
// of RefreshPage, or its key marker is not refreshed.
const GroupSpin kGroups[] = {
    {1382, 2, 0, 1, 10}, {1384, 2, 0, 0.5, 10}, {1386, 2, 0, 0, 10}, {1388, 2, 0.1, 1, 10},
    {1374, 9, -1, 0, 1}, {1376, 9, -1, 0, 1},   {1378, 9, 0, 1, 1},   {1380, 9, 0, 1, 1},
};

const GroupSpin* FindGroup(int32_t c) {
  for (const GroupSpin& g : kGroups)
    if (g.control == c) return &g;
  return nullptr;
}

}  // namespace

void PrepUI::SetupPageSpinners() {
  int32_t n = 0;
  const PrepSpinDef* d = PrepPageSpins(page, n);
  for (int32_t i = 0; i < n; ++i) spinRanges[d[i].control] = {d[i].lo, d[i].hi, 0};
  for (const GroupSpin& g : kGroups)
    if (g.page == page) spinRanges[g.control] = {g.lo, g.hi, 0};
  // The cut frequency stays below half the frame rate.
  if (page == 4 && doc) {
    // A shot whose rate isn't stored as a double counts as 24, which gives a limit of 12. The
    // floor of 0.01 keeps the range usable at a rate of 0. The loops above assign whole entries,
    // so this limit has to come after them.
    const double rate = doc->GetSafeType(A_SHOT, shot, SHOT_RATE) == DT_DBL ? doc->GetDouble(A_SHOT, shot, SHOT_RATE) : 24;
    spinRanges[1524].hi = std::max(0.01, rate / 2);
  }
  RefreshPage();
}

void PrepUI::RefreshPage() {
  if (!doc) return;
  const int32_t f = CurrentFrame(true);
  int32_t n = 0;
  const PrepSpinDef* d = PrepPageSpins(page, n);
  for (int32_t i = 0; i < n; ++i) {
    ShowSpinner(d[i].control, d[i].get(*doc, shot, f));
    // A definition without a find function gets no marker; otherwise a negative answer means there
    // is no key at this frame.
    keyMarks[d[i].control] = d[i].find && d[i].find(*doc, shot, f) >= 0;
  }
  if (page == 2) {
    double lo, mid, hi;
    const bool key = GetShotLevelsAt(*doc, shot, f, &lo, &mid, &hi);
    ShowSpinner(1382, hi), ShowSpinner(1384, mid), ShowSpinner(1386, lo);
    // The spinner shows the exponent g for which 0.5^g equals mid's place between lo and hi: with
    // lo 0 and hi 1, mid 0.5 gives 1 and mid 0.25 gives 2. The tests keep out a division by zero
    // and the logarithm of a value not above zero; the spinner is then left as it was.
    if (hi != lo && (mid - lo) / (hi - lo) > 0) ShowSpinner(1388, std::log((mid - lo) / (hi - lo)) / std::log(0.5));
    for (int32_t c : {1382, 1384, 1386, 1388}) keyMarks[c] = key;
  } else if (page == 9) {
    double v[4];
    const bool key = GetShotRoiAt(*doc, shot, f, &v[0], &v[1], &v[2], &v[3]);
    const int32_t ids[4] = {1374, 1376, 1378, 1380};
    for (int32_t i = 0; i < 4; ++i) ShowSpinner(ids[i], v[i]), keyMarks[ids[i]] = key;
  }
}

void PrepUI::OnPageKeyDelete(int32_t c, int32_t keys) {
  if (!doc || doc->holding) return;
  // Control wins when Shift is held too.
  const int32_t flags = (keys & SCRUB_MK_CONTROL) ? 8 : (keys & SCRUB_MK_SHIFT) ? 4 : 0;
  const PrepSpinDef* d = FindPrepSpin(c);
  const GroupSpin* g = FindGroup(c);
  if (d && d->page < 0) d = nullptr;
  if (!d && !g) return;
  const int32_t pg = d ? d->page : g->page;
  // The frame must be taken as RefreshPage takes it for the group spinners, so that the key
  // deleted is the one its marker shows.
  const int32_t f = CurrentFrame(d ? d->halve : true);
  // Frame 0 of the Color and ROI pages keeps a key: the default is set instead.
  if ((pg == 2 || pg == 9) && f == 0) {
    // The default is put in the spinner before OnSpinner runs for it. The modifier keys play no
    // part here, and this path returns before the undo step below is opened.
    ShowSpinner(c, d ? d->dflt : g->dflt);
    OnSpinner(c, 7);
    return;
  }
  // All refusals have returned by now, so the step opened here is closed by AcceptUndo on every
  // branch.
  doc->BeginUndo();
  const char* name;
  if (d) {
    d->unkey(*doc, shot, f, flags);
    name = d->undoDelete;
  } else if (g->page == 2) {
    DeleteShotLevelsKeys(*doc, shot, f, flags);
    name = "Delete level keys";
  } else {
    DeleteShotRoiKeys(*doc, shot, f, flags);
    name = "Delete ROI keys";
  }
  doc->AcceptUndo(name);
  RefreshPage();
  RefreshPrepsetList();
  RefreshViews(0);
}
