// The Add Many Trackers settings kept in the dialog's window record.
#include "viewmodel/base/addmany.h"

#include <gtest/gtest.h>

#include "features/harvest.h"
#include "viewmodel/base/vucache.h"

namespace {

// Neighbouring settings get different values, such as 3 and 97 or 1.25 and 6.5, so that two
// swapped keys would show. The doubles are exact in binary, which lets them be compared for
// equality after storage.
HarvestSettings Distinct() {
  HarvestSettings s;
  s.interestStart = 3, s.interestStop = 97, s.wmult = 4.5, s.minlen = 17, s.maxavgerr = 1.25, s.maxpeakerr = 6.5;
  s.minampl = 2345, s.minoverlap = 12, s.bliptype_id = HARVEST_CORNERS, s.use_lasso = 1, s.npnt = 321;
  s.set_color = 1, s.color = 0x00AABBCC, s.select_new = 0, s.make_regular = 1;
  return s;
}

// Compares field by field. A setting added to the struct needs a line here, a value in Distinct
// and a place in the key lists below, or its loss would go unnoticed.
void ExpectSame(const HarvestSettings& a, const HarvestSettings& b) {
  EXPECT_EQ(a.interestStart, b.interestStart);
  EXPECT_EQ(a.interestStop, b.interestStop);
  EXPECT_EQ(a.wmult, b.wmult);
  EXPECT_EQ(a.minlen, b.minlen);
  EXPECT_EQ(a.maxavgerr, b.maxavgerr);
  EXPECT_EQ(a.maxpeakerr, b.maxpeakerr);
  EXPECT_EQ(a.minampl, b.minampl);
  EXPECT_EQ(a.minoverlap, b.minoverlap);
  EXPECT_EQ(a.bliptype_id, b.bliptype_id);
  EXPECT_EQ(a.use_lasso, b.use_lasso);
  EXPECT_EQ(a.npnt, b.npnt);
  EXPECT_EQ(a.set_color, b.set_color);
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(a.select_new, b.select_new);
  EXPECT_EQ(a.make_regular, b.make_regular);
}

TEST(AddManySettings, EverySettingRoundTripsUnderItsStoredKeyAndType) {
  VucEntry e;
  const HarvestSettings s = Distinct();
  StoreHarvestSettings(e, s);
  // The keys and types earlier scenes hold.
  for (const char* k : {"interestStart", "interestStop", "minlen", "minampl", "minoverlap", "bliptype_id", "use_lasso",
                        "npnt", "set_color", "color", "select_new", "make_regular"})
    EXPECT_GE(e.Find(k, "i"), 0) << k;
  for (const char* k : {"wmult", "maxavgerr", "maxpeakerr"}) EXPECT_GE(e.Find(k, "d"), 0) << k;
  // Twelve integers and three doubles make 15, so nothing else is written to the entry.
  EXPECT_EQ(e.values.size(), 15u);
  HarvestSettings back;
  RestoreHarvestSettings(e, back);
  ExpectSame(back, s);
}

// A stored value is taken when both its key and its type match. Thus the 44.0 under "minlen" is
// ignored while the 77 under "npnt" is used, and a key that is absent keeps the default.
TEST(AddManySettings, ValuesMissingOrOfAnotherTypeLeaveTheSettingAsItWas) {
  VucEntry e;
  e.SetDouble("minlen", 44.0);  // an integer setting stored as a double
  e.SetInt("wmult", 9);         // a double setting stored as an integer
  e.SetInt("npnt", 77);
  HarvestSettings s;
  const HarvestSettings factory;
  RestoreHarvestSettings(e, s);
  EXPECT_EQ(s.minlen, factory.minlen);
  EXPECT_EQ(s.wmult, factory.wmult);
  EXPECT_EQ(s.npnt, 77);
  EXPECT_EQ(s.maxavgerr, factory.maxavgerr);
}

}  // namespace
