/*
 * Saves and reloads the harvest settings through two tables that pair a record key with a member
 * pointer. Both directions walk the same tables, so a new row is stored and restored without
 * further code.
 */
#include "viewmodel/base/addmany.h"

#include <cstdint>

#include "features/harvest.h"
#include "viewmodel/base/vucache.h"

namespace {

struct IntKey {
  const char* name;
  int32_t HarvestSettings::*field;
};
// The names are the keys in saved records; after a rename, a value saved under the old key is no
// longer found.
const IntKey kIntKeys[] = {
    {"interestStart", &HarvestSettings::interestStart}, {"interestStop", &HarvestSettings::interestStop},
    {"minlen", &HarvestSettings::minlen},               {"minampl", &HarvestSettings::minampl},
    {"minoverlap", &HarvestSettings::minoverlap},       {"bliptype_id", &HarvestSettings::bliptype_id},
    {"use_lasso", &HarvestSettings::use_lasso},         {"npnt", &HarvestSettings::npnt},
    {"set_color", &HarvestSettings::set_color},         {"color", &HarvestSettings::color},
    {"select_new", &HarvestSettings::select_new},       {"make_regular", &HarvestSettings::make_regular},
};
struct DoubleKey {
  const char* name;
  double HarvestSettings::*field;
};
const DoubleKey kDoubleKeys[] = {
    {"wmult", &HarvestSettings::wmult}, {"maxavgerr", &HarvestSettings::maxavgerr},
    {"maxpeakerr", &HarvestSettings::maxpeakerr}};

}  // namespace

void StoreHarvestSettings(VucEntry& e, const HarvestSettings& s) {
  for (const IntKey& k : kIntKeys) e.SetInt(k.name, s.*k.field);
  for (const DoubleKey& k : kDoubleKeys) e.SetDouble(k.name, s.*k.field);
}

void RestoreHarvestSettings(const VucEntry& e, HarvestSettings& s) {
  for (const IntKey& k : kIntKeys) {
    int32_t v = 0;
    // The type is checked first and the value read into a temporary, so a missing key, another
    // type or a failed read leaves the caller's setting as it was.
    if (e.Find(k.name, "i") >= 0 && e.GetInt(k.name, v, 0)) s.*k.field = v;
  }
  for (const DoubleKey& k : kDoubleKeys) {
    double v = 0;
    if (e.Find(k.name, "d") >= 0 && e.GetDouble(k.name, v, 0)) s.*k.field = v;
  }
}
