// The PrepSet Configuration dialog's checks and tooltips.
#include "viewmodel/prep/prepsetdlg.h"

#include <cstring>

#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

// Entries 2300 to 2305 describe the six affected-group boxes, so their control numbers must stay
// in step with the bit order of the affects mask.
const PrepSetTip psaff_ttips[] = {
    {1426, "The main visible name of the prepset."},
    {2384,
     "Your description of the prepset, so you can tell them apart. Appears here and as a popup tooltip when you "
     "hover over the prepset name in the PrepSet Manager."},
    {2300, "Controls on the Rez tab. These affect resulting image resolution--but other tabs can also!"},
    {2301, "Controls on the Color tab: color map file, high/mid/low (gamma) levels, hue, saturation, exposure."},
    {2302, "Controls on the Filtering tab: blur, hipass, luma and chroma blur, denoising."},
    {2303, "Controls on the Lens, Adv.Lens, and Cropping tabs. Can affect resulting image resolution."},
    {2304, "Controls on the Stabilize, Adjust, and Output tabs. Can affect resulting image resolution."},
    {2305, "Controls on the ROI tab."},
    {2349,
     "Clear all the checkboxes about affected subsystems, the prepset affects nothing --- helpful if it only "
     "affects one or two subsystems."},
    {2348, "Turn on all the checkboxes, the prepset affects everything."},
};
const int32_t psaff_ttips_count = static_cast<int32_t>(sizeof psaff_ttips / sizeof psaff_ttips[0]);

// Both checks run before the first write to c, so a rejected name leaves the whole record as it
// was.
std::string PrepSetConfigAccept(PrepSetConfig& c, const char* name, const char* description, int32_t boxes) {
  if (!name || !*name) return "Please enter a prepset name.";
  if (c.doc) {
    const int32_t n = c.doc->GetSafeCount(A_PREPSET);
    for (int32_t r = 0; r < n; ++r) {
      // The edited row is passed over so that a prepset may keep its own name, and prepsets of
      // other shots may share it. The cell types are tested before the values are read.
      if (r == c.row || c.doc->GetSafeType(A_PREPSET, r, PREPSET_SHOT) != DT_INT ||
          c.doc->GetInt(A_PREPSET, r, PREPSET_SHOT) != c.shot || c.doc->GetSafeType(A_PREPSET, r, PREPSET_NAME) != DT_STR)
        continue;
      Str other;
      c.doc->GetString(other, A_PREPSET, r, PREPSET_NAME);
      // The comparison is case-sensitive, so "Sky" and "sky" count as different names.
      if (std::strcmp(other.Text() ? other.Text() : "", name) == 0)
        return "Name already exists, please enter a unique prepset name.";
    }
  }
  c.name.Assign(name);
  c.description.Assign(description ? description : "");
  c.description.ToCrLf();
  // Bits 0-5 come from the boxes and the rest from the old value. Starting at -1, six ticked boxes
  // (0x3F) give -1 again, while boxes 2300 and 2302 alone (5) give -64 | 5 = -59.
  c.affects = (c.affects & ~kPrepSetAffectMask) | (boxes & kPrepSetAffectMask);
  return "";
}
