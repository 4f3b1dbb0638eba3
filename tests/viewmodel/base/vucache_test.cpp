// The view-configuration cache: text forms, loading and storing, window
// states, reopening, scene-node annotations, and the mapping of placements
// onto monitor sets and DPI.
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/vucache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "support/readfile.h"
#include "support/testpaths.h"

namespace {

// A monitor set handed in: the first monitor is the primary one.
struct FakeMonitor {
  // Both rectangles are in desktop coordinates. `full` is the whole monitor and `work` is the part
  // windows may fill, so {0,0,1920,1080} with a work area of {0,0,1920,1040} leaves 40 rows
  // reserved at the bottom.
  VucRect full, work;
  int32_t dpi;
};

// Stands in for the screen and the window system. The constructor installs the object as the
// current hooks and the destructor puts the previous ones back, so a test only needs a local
// instance, and nested instances must end in reverse order, as locals do. Tests fill `mons`,
// `rects` and `highDpi` as input and read `saved`, `destroyed` and `moved` as a log.
class FakeScreen : public VucScreenHooks {
 public:
  std::vector<FakeMonitor> mons;
  std::map<VucWindow, VucRect> rects;
  std::map<VucWindow, bool> highDpi;
  std::vector<VucWindow> saved, destroyed;
  std::vector<VucRect> moved;

  FakeScreen() { prev_ = SetVucScreenHooks(this); }
  ~FakeScreen() override { SetVucScreenHooks(prev_); }

  // Half-open: the right and bottom edges are outside. With monitors {0,..,1920,..} and
  // {1920,..,3200,..}, x = 1920 therefore belongs to the second one and not to both.
  static bool Inside(const VucRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  }
  // Squared distance from a point to the nearest pixel inside the rectangle, 0 when the point is
  // inside. Since `right` and `bottom` are exclusive, the last inside pixel is one less, hence the
  // + 1: for right = 1920, x = 1920 gives 1 and x = 1925 gives 6. The 64-bit type leaves room for
  // the squares.
  static int64_t Dist2(const VucRect& r, int32_t x, int32_t y) {
    const int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    const int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
  }
  // Two kinds of lookup. With `primary`, a point that lies on no monitor falls back to the first
  // entry, the primary one. Otherwise the nearest monitor is taken, and the strict comparison lets
  // the earlier entry win a tie. An empty list returns false and leaves the outputs untouched.
  bool MonitorAt(int32_t x, int32_t y, bool primary, VucRect& full, VucRect& work, int32_t& dpi) override {
    if (mons.empty()) return false;
    size_t best = 0;
    if (primary) {
      for (size_t i = 0; i < mons.size(); ++i)
        if (Inside(mons[i].full, x, y)) best = i;
    } else {
      for (size_t i = 1; i < mons.size(); ++i)
        if (Dist2(mons[i].full, x, y) < Dist2(mons[best].full, x, y)) best = i;
    }
    full = mons[best].full;
    work = mons[best].work;
    dpi = mons[best].dpi;
    return true;
  }
  // Without monitors this is a default rectangle, so code that starts its search from the desktop
  // must cope with that as well.
  VucRect DesktopRect() override { return mons.empty() ? VucRect{} : mons[0].full; }
  // A window with no entry in `rects` has no known position. The saving test relies on this for
  // its pane, which gets no rectangle.
  bool WindowRect(VucWindow w, VucRect& out) override {
    auto it = rects.find(w);
    if (it == rects.end()) return false;
    out = it->second;
    return true;
  }
  // The `count` check comes first because `operator[]` alone would insert a false entry for each
  // window asked about.
  bool WindowIsHighDpi(VucWindow w) override { return highDpi.count(w) && highDpi[w]; }
  // Plays the part of a window that is told to store its state: it calls back into the cache with
  // `VucSaveWindow`, which finds the entry through the window handle.
  void SendSaveViewState(VucWindow w) override {
    saved.push_back(w);
    // The marker is set after the save, since saving drops keys that do not belong to the
    // placement. A null result means no entry holds the window, and then nothing is marked.
    if (VucEntry* e = VucSaveWindow(w)) e->SetInt("saved_by_window", 1);
  }
  // Detaching is what clears the window handle in the cache entry, as a real window would do on
  // its way out. A save request that arrives after this no longer finds the entry.
  void DestroyWindow(VucWindow w) override {
    destroyed.push_back(w);
    VucDetach(w);
  }
  void MoveMainWindow(SceneDoc&, const VucRect& r) override { moved.push_back(r); }

 private:
  VucScreenHooks* prev_;
};

// Records what the cache asks to be opened and opens nothing. No window registers itself as a
// result, so entries stay without a window after a restore unless the test attaches one.
class FakeOpen : public VucOpenHooks {
 public:
  // Shared by plain commands and script commands, so a test sees both in the order they were sent.
  std::vector<int32_t> commands;
  // Pairs of panel number and carrier, in call order.
  std::vector<std::pair<int32_t, int32_t>> panels;
  std::vector<std::string> scripts{"Tool A", "Tool B"};
  std::vector<std::string> bars{"bar1.txt"};
  std::vector<std::string> barsOpened;
  int32_t advanced = 0;

  FakeOpen() { prev_ = SetVucOpenHooks(this); }
  ~FakeOpen() override { SetVucOpenHooks(prev_); }
  void SendCommand(SceneDoc&, int32_t id) override { commands.push_back(id); }
  void ShowPanel(SceneDoc&, int32_t panel, int32_t carrier) override { panels.push_back({panel, carrier}); }
  void OpenAdvancedFeatureControl(SceneDoc&) override { ++advanced; }
  // Returns the position in `scripts`, or -1 when the title is gone. The position ends up in the
  // command number: "Tool B" is at 1 and is later expected as command 54001.
  int32_t FindToolScript(const std::string& title) override {
    for (size_t j = 0; j < scripts.size(); ++j)
      if (scripts[j] == title) return static_cast<int32_t>(j);
    return -1;
  }
  void RunScriptMenuCommand(SceneDoc&, int32_t id) override { commands.push_back(id); }
  // False means the named bar does not exist; the restore test expects the entry to be dropped in
  // that case.
  bool OpenScriptBar(SceneDoc&, const std::string& name) override {
    for (const std::string& b : bars)
      if (b == name) {
        barsOpened.push_back(name);
        return true;
      }
    return false;
  }

 private:
  VucOpenHooks* prev_;
};

// The cache table is one application-wide object, so entries left by one test would be seen by the
// next. The fixture empties it on both sides of each test, and clears the monitor list with it.
class VucTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    AppVucTable().Clear();
    AppVucTable().monitors.clear();
  }
  void TearDown() override {
    AppVucTable().Clear();
    AppVucTable().monitors.clear();
    DocTest::TearDown();
  }
  // Makes a distinct window handle from a small number. The fakes only compare and store it; it
  // must never be dereferenced.
  static VucWindow W(intptr_t n) { return reinterpret_cast<VucWindow>(n); }
  static std::string Text(const VucEntry& e, bool placementOnly = false) {
    std::string s;
    e.Format(s, placementOnly);
    return s;
  }
  // Reads a rectangle and ignores whether it was found. The result starts as four times -1, which
  // matches no rectangle expected in these tests, so a value that was not read does not pass for a
  // real one.
  static VucRect Rect(const VucEntry& e, const char* name) {
    VucRect r{-1, -1, -1, -1};
    e.GetRect(name, r);
    return r;
  }
};

// ---------------------------------------------------------------- text forms

TEST_F(VucTest, EveryTypeRoundTripsThroughItsTextForm) {
  VucEntry e;
  e.SetInt("zoom", -42);
  // This is -(2^53 + 1), which a double cannot hold exactly. A round trip through floating point
  // would change the last digit.
  e.SetInt64("big", -9007199254740993LL);
  e.SetDouble("scale", 1.0 / 3.0);
  e.SetPoint("centre", Point(0.25, -1e-7));
  e.SetString("title", "ab");
  e.SetString("empty", "");
  e.SetString("none", nullptr);
  Transform t;
  t.m[0][1] = 0.5;
  t.m[3][2] = -12.75;
  e.SetMatrix("pose", t);
  e.SetRect("placement", {-1920, 5, 0, 1080});
  const int32_t pan[2] = {-30, 64};
  e.SetPan(pan);

  // The expected text of each value. Strings are written as hex bytes with the terminating zero,
  // so "ab" becomes 61 62 00, and an empty and a null string both become 00. The matrix is written
  // as twelve numbers, three from each of four rows, so the 0.5 lands second and the -12.75 last.
  struct Row {
    const char* name;
    const char* type;
    const char* text;
  } rows[] = {
      {"zoom", "i", "-42"},
      {"big", "l", "-9007199254740993"},
      {"scale", "d", "0.333333333333"},
      {"centre", "p", "0.25,-1e-07"},
      {"title", "s", "616200"},
      {"empty", "s", "00"},
      {"none", "s", "00"},
      {"pose", "x", "1,0.5,0,0,1,0,0,0,1,0,0,-12.75"},
      {"placement", "r", "-1920,5,0,1080"},
      {"pan", "ip", "-30,64"},
  };
  for (const Row& r : rows) {
    ASSERT_NE(e.TextOf(r.name, r.type), nullptr) << r.name;
    EXPECT_EQ(*e.TextOf(r.name, r.type), r.text) << r.name;
  }

  // Mode 0 reads every key, whatever the placement preference says, so the comparison below covers
  // the full set.
  VucEntry back;
  ASSERT_TRUE(back.Parse(Text(e).c_str(), 0));
  int32_t i = 0;
  int64_t l = 0;
  double d = 0;
  Point p;
  std::string s;
  Transform x;
  int32_t pn[2] = {0, 0};
  const int32_t none[2] = {7, 7};
  EXPECT_TRUE(back.GetInt("zoom", i, 0));
  EXPECT_EQ(i, -42);
  EXPECT_TRUE(back.GetInt64("big", l, 0));
  EXPECT_EQ(l, -9007199254740993LL);
  EXPECT_TRUE(back.GetDouble("scale", d, 0));
  // The text keeps twelve digits of 1/3, so the value read back is off by about 3.3e-13. An exact
  // comparison would fail here.
  EXPECT_NEAR(d, 1.0 / 3.0, 1e-12);
  EXPECT_TRUE(back.GetPoint("centre", p, Point()));
  EXPECT_EQ(p, Point(0.25, -1e-7));
  EXPECT_TRUE(back.GetString("title", s, "x"));
  EXPECT_EQ(s, "ab");
  EXPECT_TRUE(back.GetString("empty", s, "x"));
  EXPECT_EQ(s, "");
  Str str;
  // The null string comes back as an empty one, and the call still returns true because the value
  // was stored.
  EXPECT_TRUE(back.GetString("none", str, "x"));
  EXPECT_EQ(str.Len(), 0);
  EXPECT_TRUE(back.GetMatrix("pose", x, Transform()));
  EXPECT_EQ(x, t);
  EXPECT_EQ(Rect(back, "placement"), (VucRect{-1920, 5, 0, 1080}));
  EXPECT_TRUE(back.GetPan(pn, none));
  EXPECT_EQ(pn[0], -30);
  EXPECT_EQ(pn[1], 64);
  // The second text is the first, byte for byte.
  EXPECT_EQ(Text(back), Text(e));

  // Missing values give the default and false.
  EXPECT_FALSE(back.GetInt("nothing", i, 5));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(back.GetString("nothing", s, "dflt"));
  EXPECT_EQ(s, "dflt");
  VucEntry bare;
  // A missing pan fills the output from the fallback pair and returns false, like the other
  // getters.
  EXPECT_FALSE(bare.GetPan(pn, none));
  EXPECT_EQ(pn[0], 7);
}

// The third number of the text is not simply `floating`. It is worked out when writing: a pane
// gives 0, a top-level entry without a window gives 1, and one with an open window gives 2.
TEST_F(VucTest, TheMainWindowExampleIsWrittenByteForByte) {
  VucEntry e;
  e.id = 40002;
  e.instance = 0;
  e.floating = 1;
  e.window = W(1);
  e.SetRect("placement", {10, 20, 1910, 1050});
  e.SetInt("dpi", 96);
  // `floating` is 1 and a window is attached, so the state is written as 2. Values follow in the
  // order they were set, each as type, name and text.
  EXPECT_EQ(Text(e), "40002 0 2 r placement 10,20,1910,1050 i dpi 96");
  e.SetInt("zoom", 3);
  // With placements only, `zoom` is left out while `placement` and `dpi` stay, so the text is the
  // same as before `zoom` was set.
  EXPECT_EQ(Text(e, true), "40002 0 2 r placement 10,20,1910,1050 i dpi 96");
  e.window = nullptr;
  EXPECT_EQ(Text(e, true), "40002 0 1 r placement 10,20,1910,1050 i dpi 96");
  // A pane stays 0 even though it has a window; an open pane is not told apart from a closed one
  // in the text.
  e.floating = 0;
  e.window = W(1);
  EXPECT_EQ(Text(e, true), "40002 0 0 r placement 10,20,1910,1050 i dpi 96");
}

// A value is identified by name and type together. The int `zoom` and the double `zoom` live side
// by side, and a getter sees only the one of its own type.
TEST_F(VucTest, OneNamePerTypeAndPanIsAlwaysPan) {
  VucEntry e;
  e.SetInt("zoom", 4);
  e.SetDouble("zoom", 2.5);
  EXPECT_EQ(e.values.size(), 2u);
  int32_t i = 0;
  double d = 0;
  EXPECT_TRUE(e.GetInt("zoom", i, 0));
  EXPECT_TRUE(e.GetDouble("zoom", d, 0));
  EXPECT_EQ(i, 4);
  EXPECT_EQ(d, 2.5);
  e.SetInt("zoom", 5);  // replaces only its own type
  EXPECT_EQ(e.values.size(), 2u);
  EXPECT_EQ(*e.TextOf("zoom", "d"), "2.5");
  const int32_t pan[2] = {1, 2};
  e.SetPan(pan);
  // Setting a pan takes no name: the value is appended as "pan" with the type "ip", so a search
  // for the point type "p" does not find it.
  EXPECT_EQ(e.values.back().name, "pan");
  EXPECT_EQ(e.values.back().type, "ip");
  EXPECT_EQ(e.Find("pan", "p"), -1);
}

// The mode filters while parsing: 0 keeps everything, 1 keeps the placement keys, 2 keeps the
// rest. Modes 1 and 2 split the keys between them, six and two of the eight in this text, and the
// order of the text is preserved.
TEST_F(VucTest, PlacementsOnlyChoosesWhatIsRead) {
  const char* text =
      "40231 2 2 r placement 1,2,300,400 i zoom 3 r monitor 0,0,1920,1080 r usable 0,0,1920,1040 i dpi 96 "
      "i windowstate 1 s vuc_name 6100 d scale 1.5";
  const std::vector<std::string> place = {"placement", "monitor", "usable", "dpi", "windowstate", "vuc_name"};
  const std::vector<std::string> rest = {"zoom", "scale"};
  struct Case {
    int32_t mode;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"placement", "zoom", "monitor", "usable", "dpi", "windowstate", "vuc_name", "scale"}},
      {1, place},
      {2, rest},
  };
  for (const Case& c : cases) {
    VucEntry e;
    ASSERT_TRUE(e.Parse(text, c.mode));
    std::vector<std::string> got;
    for (const VucValue& v : e.values) got.push_back(v.name);
    EXPECT_EQ(got, c.want) << c.mode;
    // The preference is read when no mode is given.
    SetPrefInt(PREF_placementsOnly, c.mode);
    // Parsed without a mode argument, so the count must follow the preference set just above; for
    // mode 2 that is 2 values.
    VucEntry viaPref;
    ASSERT_TRUE(viaPref.Parse(text));
    EXPECT_EQ(viaPref.values.size(), c.want.size()) << c.mode;
  }
  // The same split is checked directly on the key test, so the filter and `IsPlacementKey` cannot
  // drift apart unnoticed.
  for (const std::string& k : place) EXPECT_TRUE(IsPlacementKey(k)) << k;
  for (const std::string& k : rest) EXPECT_FALSE(IsPlacementKey(k)) << k;
}

// Parsing succeeds once the three header fields are present, even if they are not numbers, which
// then read as 0. With fewer fields it returns false, yet the ones already read stay in the entry,
// as "40002 0" shows with its id. Numbers too large are clamped to the range of int32.
TEST_F(VucTest, HostileTextsParseToDefaultsOrAreDropped) {
  struct Case {
    const char* text;
    bool ok;
    int32_t id, instance, state;
    size_t values;
  } heads[] = {
      {"", false, 0, 0, 0, 0},
      {"40002 0", false, 40002, 0, 0, 0},
      {"abc def ghi", true, 0, 0, 0, 0},
      {"40231\t1\r\n2", true, 40231, 1, 2, 0},
      {"40231 1 7", true, 40231, 1, 1, 0},  // an unknown state is "closed"
      {"40231 1 -3", true, 40231, 1, 1, 0},
      {"99999999999 -99999999999 2", true, INT32_MAX, INT32_MIN, 2, 0},
      {"40231 1 2 i zoom", true, 40231, 1, 2, 1},  // cut in the middle of a value
      {"40231 1 2 i", true, 40231, 1, 2, 0},       // a type without a name
      {"40231 1 2 long zoom 1", true, 40231, 1, 2, 0},
  };
  for (const Case& c : heads) {
    VucEntry e;
    EXPECT_EQ(e.Parse(c.text, 0), c.ok) << c.text;
    EXPECT_EQ(e.id, c.id) << c.text;
    EXPECT_EQ(e.instance, c.instance) << c.text;
    EXPECT_EQ(e.floating, c.state) << c.text;
    EXPECT_EQ(e.values.size(), c.values) << c.text;
  }
  // A value whose text was cut off still exists, with empty text. The getter therefore returns
  // true and gives 0, not the default 9.
  VucEntry cut;
  cut.Parse("1 0 2 i zoom", 0);
  int32_t i = 9;
  EXPECT_TRUE(cut.GetInt("zoom", i, 9));
  EXPECT_EQ(i, 0);

  VucEntry e;
  // Each value here is damaged in its own way but present, so none of the getters below may fall
  // back to its default.
  ASSERT_TRUE(e.Parse(
      "1 0 2 i a x12 i b 99999999999 d c nan d f 1e999 d g 2.5e1xyz s h zz s k 6g s m 616 s n 61006200 "
      "p q 1.5 x r 1,2 r t 1,2 ip pan 5 l u 99999999999999999999 l v -12x",
      0));
  int32_t iv = 0;
  double dv = 0;
  std::string sv;
  Point pv;
  Transform xv;
  int64_t lv = 0;
  // No leading digits reads as 0, not as the default 7.
  e.GetInt("a", iv, 7); EXPECT_EQ(iv, 0);
  e.GetInt("b", iv, 7); EXPECT_EQ(iv, INT32_MAX);
  // Neither "nan" nor the overflowing 1e999 may reach the caller; both become 0.
  e.GetDouble("c", dv, 7); EXPECT_EQ(dv, 0);
  e.GetDouble("f", dv, 7); EXPECT_EQ(dv, 0);
  // The longest leading number counts and the tail is ignored: "2.5e1xyz" is 25.
  e.GetDouble("g", dv, 7); EXPECT_EQ(dv, 25);
  e.GetString("h", sv, "x"); EXPECT_EQ(sv, "");
  // Hex is read in pairs, but a single digit before the end or before a non-digit still makes a
  // byte. "6g" gives 06, and "616" gives 61, which is 'a', then 06.
  e.GetString("k", sv, "x"); EXPECT_EQ(sv, "\x06");
  e.GetString("m", sv, "x"); EXPECT_EQ(sv, "a\x06");
  e.GetString("n", sv, "x"); EXPECT_EQ(sv, "a");  // ends at the zero byte
  e.GetPoint("q", pv, Point(9, 9)); EXPECT_EQ(pv, Point(1.5, 0));
  e.GetMatrix("r", xv, Transform());
  // Only the first two numbers were given. The others match a default Transform, so the rest of
  // the diagonal stays 1 and is not set to 0.
  Transform want;
  want.m[0][0] = 1, want.m[0][1] = 2;
  EXPECT_EQ(xv, want);
  // Unlike the matrix, missing fields of a rectangle are 0; the same holds for the point above and
  // the pan below.
  EXPECT_EQ(Rect(e, "t"), (VucRect{1, 2, 0, 0}));
  int32_t pn[2] = {0, 0};
  const int32_t none[2] = {3, 3};
  e.GetPan(pn, none); EXPECT_EQ(pn[0], 5); EXPECT_EQ(pn[1], 0);
  e.GetInt64("u", lv, 0); EXPECT_EQ(lv, INT64_MAX);
  e.GetInt64("v", lv, 0); EXPECT_EQ(lv, -12);

  // A value the form cannot hold is not written.
  VucEntry odd;
  odd.SetString("title", "two words");  // hex text: fine
  // These two are pushed straight into `values` to get past the setters. Fields are separated by
  // blanks, so a blank inside a name, or an empty text, would shift each field after it when the
  // line is read again.
  odd.values.push_back({"has blank", "i", "1"});
  odd.values.push_back({"emptytext", "i", ""});
  EXPECT_EQ(Text(odd), "0 0 0 s title 74776f20776f72647300");
}

// ---------------------------------------------------------------- load and store

TEST_F(VucTest, TheModeMachineAndFlagChooseTheSource) {
  SceneDoc doc;
  MakeScene(doc);
  // The token of this machine. Loading compares it with the one saved in the scene to decide
  // whether the scene's window layout was made here.
  const int64_t mine = LoadMachineToken();
  SetPrefText(PREF_VUCACHE, 0, "40231 7 1");  // instance 7: from the preferences
  // The rule behind the table: mode 0 loads nothing, mode 1 takes the preferences, mode 2 takes
  // the scene only if it was saved on this machine, and mode 3 takes the scene from any machine.
  // In modes 2 and 3 `usePrefs` overrides the scene.
  struct Case {
    int32_t mode;
    bool sameMachine, usePrefs;
    int32_t wantInstance;  // 5 the scene, 7 the preferences, 9 left as it was
  } cases[] = {
      {0, true, false, 9},  {0, false, true, 9},  {1, true, false, 7},  {1, false, false, 7},
      {1, true, true, 7},   {2, true, false, 5},  {2, false, false, 7}, {2, true, true, 7},
      {2, false, true, 7},  {3, true, false, 5},  {3, false, false, 5}, {3, true, true, 7},
      {3, false, true, 7},
  };
  for (const Case& c : cases) {
    Unrecorded(doc, [&] {
      // The XOR with a nonzero constant yields a token that surely differs from this machine's.
      doc.SetLongId(c.sameMachine ? mine : mine ^ 0x5A5A, A_SCENE, SCENE_SAVEMACH);
      doc.SetString("40231 5 1", A_SCENE, SCENE_VUCACHE, 0);
    });
    SetPrefInt(PREF_vucacheMode, c.mode);
    AppVucTable().Clear();
    // The entry present before loading. It survives with instance 9 only if nothing was loaded;
    // otherwise the load replaces the table, which is why the count stays 1 and does not grow to
    // 2.
    VucAttach(40231, 9, 1, nullptr);
    AppVucTable().VucLoad(doc, c.usePrefs);
    ASSERT_EQ(AppVucTable().Count(), 1);
    EXPECT_EQ(AppVucTable().At(0).instance, c.wantInstance)
        << "mode " << c.mode << " same " << c.sameMachine << " prefs " << c.usePrefs;
  }
}

// The second argument of `VucStore` picks target and extent: 0 writes full texts into the scene, 1
// full texts into the preferences, and 2 only the placement keys into the preferences.
TEST_F(VucTest, StoringWritesTheFormsIntoSceneAndPreferences) {
  SceneDoc doc;
  MakeScene(doc);
  VucEntry* a = VucAttach(40231, 0, 0, W(3));
  a->SetRect("placement", {1, 2, 300, 400});
  a->SetInt("zoom", 2);
  VucAttach(40611, 1, 1, nullptr)->SetInt("show_seeds", 0);
  AppVucTable().VucStore(doc, 0);
  ASSERT_EQ(doc.GetCount(A_SCENE, SCENE_VUCACHE), 2);
  Str s;
  const char* first = "40231 0 0 r placement 1,2,300,400 i zoom 2";
  doc.GetString(s, A_SCENE, SCENE_VUCACHE, 0);
  EXPECT_STREQ(s.Text(), first);
  // The stored length includes the terminating zero, hence one more than `strlen`.
  EXPECT_EQ(doc.GetLen(A_SCENE, SCENE_VUCACHE, 0), static_cast<int32_t>(std::strlen(first)) + 1);
  doc.GetString(s, A_SCENE, SCENE_VUCACHE, 1);
  EXPECT_STREQ(s.Text(), "40611 1 1 i show_seeds 0");

  AppVucTable().VucStore(doc, 2);
  ASSERT_EQ(AppPrefs->GetCount(PREF_VUCACHE), 2);
  AppPrefs->GetString(s, PREF_VUCACHE, 0);
  EXPECT_STREQ(s.Text(), "40231 0 0 r placement 1,2,300,400");
  // The second entry has no placement keys, so only its three header numbers remain. It is still
  // written, which keeps the row count equal to the number of entries.
  AppPrefs->GetString(s, PREF_VUCACHE, 1);
  EXPECT_STREQ(s.Text(), "40611 1 1");
  // Stores over the shorter texts from the call before; row 0 must now be the full text again.
  AppVucTable().VucStore(doc, 1);
  AppPrefs->GetString(s, PREF_VUCACHE, 0);
  EXPECT_STREQ(s.Text(), first);
  VucRemovePrefs();
  EXPECT_EQ(AppPrefs->GetCount(PREF_VUCACHE), 0);
}

TEST_F(VucTest, StatesAcrossSaveLoadAndRestore) {
  SceneDoc doc;
  MakeScene(doc);
  FakeScreen screen;
  FakeOpen open;
  VucAddReopenKind(40611);
  VucAddReopenKind(40585);
  VucAttach(40231, 0, 0, W(1));     // a pane: 0
  VucAttach(40585, 1, 1, nullptr);  // closed: 1
  VucAttach(40611, 1, 1, W(2));     // open: 2
  AppVucTable().VucStore(doc, 0);
  std::vector<int32_t> states;
  // None of these entries holds a value, so the text ends with the state digit and its last
  // character is enough.
  for (const std::string& t : AppVucTable().FormatAll(false)) states.push_back(t.back() - '0');
  EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 2}));

  SetPrefInt(PREF_vucacheMode, 3);
  // Loading replaces the attached entries by ones without windows. State 2 then stays in
  // `floating` as a request to reopen, which the next step uses up.
  AppVucTable().VucLoad(doc, false);
  ASSERT_EQ(AppVucTable().Count(), 3);
  EXPECT_EQ(AppVucTable().At(0).floating, 0);
  EXPECT_EQ(AppVucTable().At(1).floating, 1);
  EXPECT_EQ(AppVucTable().At(2).floating, 2);
  VucRestoreWindows(doc);
  // Only 40611 is sent. 40585 is also a registered kind, but its state 1 says it was closed when
  // stored.
  EXPECT_EQ(open.commands, (std::vector<int32_t>{40611}));
  EXPECT_EQ(AppVucTable().At(2).floating, 1);
  // Reopened once: stored as 2 again only while its window is open.
  EXPECT_EQ(AppVucTable().FormatAll(false)[2], "40611 1 1");
  // The request was lowered from 2 to 1 by the first restore, so a second one must not open the
  // window again.
  VucRestoreWindows(doc);
  EXPECT_EQ(open.commands.size(), 1u);
  VucAttach(40611, 1, 1, W(5));
  EXPECT_EQ(AppVucTable().FormatAll(false)[2], "40611 1 2");
}

TEST_F(VucTest, OnlyKnownWindowKindsAreReopened) {
  SceneDoc doc;
  MakeScene(doc);
  FakeScreen screen;
  FakeOpen open;
  VucAddReopenKind(40611);
  // Registering is not enough to get a command sent on restore: the kinds are checked, and 40035
  // is refused. A stored text can therefore not trigger an editing command.
  VucAddReopenKind(40035);  // not a window kind: refused
  EXPECT_FALSE(VucIsReopenKind(40035));
  UiState(doc).float_panel = 1;
  const char* stored[] = {
      "40035 0 2",                                 // delete the selected trackers: never sent
      "40002 0 2",                                 // the main window is placed, not sent
      "40611 1 2",                                 // a window that opens by its command
      "40612 1 2",                                 // a known kind whose window has not registered
      "40079 3 2",                                 // a panel
      "40079 205 2",                               // a panel with a carrier index
      "40079 -5 2",                                // no such panel
      "1238 0 2",                                  // the feature dialog
      "40501 -1 2 s vuc_name 546f6f6c204200",      // "Tool B"
      "40501 -1 2 s vuc_name 476f6e6500",          // "Gone": dropped
      "40319 -1 2 s vuc_name 626172312e74787400",  // "bar1.txt"
      "40319 -1 2 s vuc_name 6e6f00",              // "no": dropped
      "40034 0 1",                                 // closed: not reopened
  };
  // Each text goes into its own row of the scene, and the row order decides the order in which the
  // windows are reopened below.
  for (size_t k = 0; k < std::size(stored); ++k)
    Unrecorded(doc, [&] { doc.SetString(stored[k], A_SCENE, SCENE_VUCACHE, static_cast<int32_t>(k)); });
  SetPrefInt(PREF_vucacheMode, 3);
  AppVucTable().VucLoad(doc, false);
  ASSERT_EQ(AppVucTable().Count(), static_cast<int32_t>(std::size(stored)));
  VucRestoreWindows(doc);
  // Two commands out of thirteen entries: the registered 40611, and "Tool B", whose position 1
  // among the scripts makes 54001.
  EXPECT_EQ(open.commands, (std::vector<int32_t>{40611, 54001}));
  // Instance 3 opens panel 3 with carrier -1, while 205 is split into panel 5 and carrier 1.
  // Instance -5 opens nothing, though its entry is kept.
  EXPECT_EQ(open.panels, (std::vector<std::pair<int32_t, int32_t>>{{3, -1}, {5, 1}}));
  EXPECT_EQ(open.advanced, 1);
  EXPECT_EQ(open.barsOpened, (std::vector<std::string>{"bar1.txt"}));
  // The two lost scripts are gone; everything else, 40035 included, is kept.
  ASSERT_EQ(AppVucTable().Count(), static_cast<int32_t>(std::size(stored)) - 2);
  EXPECT_NE(AppVucTable().FindEntry(40035, 0), nullptr);
  std::string name;
  for (auto& e : AppVucTable().entries)
    if (e->GetString("vuc_name", name, "")) EXPECT_TRUE(name == "Tool B" || name == "bar1.txt") << name;

  // With the docked panel mode the panel goes into a carrier of its own.
  open.panels.clear();
  UiState(doc).float_panel = 0;
  // The first restore already lowered this entry to 1, so the request must be set again before a
  // second restore opens the panel.
  AppVucTable().FindEntry(40079, 3)->floating = 2;
  VucRestoreWindows(doc);
  EXPECT_EQ(open.panels, (std::vector<std::pair<int32_t, int32_t>>{{3, -99}}));
}

// The same call is made twice. Mode 0 must leave windows and panel mode alone; mode 3 closes them.
TEST_F(VucTest, CloseWindowsKeepsTheMainWindowAndHonoursNeverLoad) {
  SceneDoc doc;
  FakeScreen screen;
  VucAttach(40002, 0, 1, W(1));
  VucAttach(40611, 1, 1, W(2));
  VucAttach(40231, 0, 0, W(3));
  VucAttach(40079, 3, 1, W(4));
  SetPrefInt(PREF_vucacheMode, 0);
  // A nonzero start value, so that both "left alone" and "reset to 0" can be seen afterwards.
  UiState(doc).float_panel = 2;
  VucCloseWindows(doc);
  EXPECT_TRUE(screen.destroyed.empty());
  EXPECT_EQ(UiState(doc).float_panel, 2);
  EXPECT_EQ(AppVucTable().At(1).window, W(2));

  SetPrefInt(PREF_vucacheMode, 3);
  VucCloseWindows(doc);
  // The main window and the pane are missing here. The pane is not destroyed, but its entry still
  // loses its window, as the loop below shows.
  EXPECT_EQ(screen.destroyed, (std::vector<VucWindow>{W(2), W(4)}));
  EXPECT_EQ(UiState(doc).float_panel, 0);
  EXPECT_EQ(AppVucTable().At(0).window, W(1));
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(AppVucTable().At(i).window, nullptr) << i;
  // The destroyed windows stored their state on the way out.
  EXPECT_EQ(screen.saved, (std::vector<VucWindow>{W(2), W(4)}));
  // The marker can only be there if the window was still attached when it saved, so this proves
  // that saving comes before destroying.
  EXPECT_NE(AppVucTable().At(1).Find("saved_by_window", "i"), -1);
  EXPECT_EQ(AppVucTable().At(1).floating, 1);
}

// Saving a top-level window replaces its stored position with the current one and adds the
// monitor, its work area and its DPI. That is the data a later remap needs when the monitors have
// changed.
TEST_F(VucTest, SavingAWindowKeepsPlacementKeysAndTheName) {
  FakeScreen screen;
  screen.mons = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 120}};
  screen.rects[W(1)] = {100, 120, 900, 720};
  // The pointer stays usable while more entries are attached, because the table holds pointers to
  // its entries.
  VucEntry* top = VucAttachNamed("My Script", 40501, W(1));
  top->SetInt("zoom", 3);
  VucEntry* got = VucSaveWindow(W(1));
  ASSERT_EQ(got, top);
  // The position comes from the fake's `rects` and the 120 DPI from the monitor it lies on. `zoom`
  // is gone, since the window is expected to write such values anew, and the name survives in hex.
  EXPECT_EQ(Text(*got),
            "40501 -1 2 r placement 100,120,900,720 r monitor 0,0,1920,1080 r usable 0,0,1920,1040 "
            "i dpi 120 s vuc_name 4d792053637269707400");
  // A pane keeps its stored placement keys only; the window then adds its own.
  VucEntry* pane = VucAttach(40231, 2, 0, W(2));
  pane->SetRect("placement", {1, 1, 99, 99});
  pane->SetRect("usable", {0, 0, 5, 5});
  pane->SetInt("zoom", 2);
  VucSaveWindow(W(2));
  // The old `placement` is gone as well, although it is a placement key: a stale position must not
  // outlive the save, and the fake knows no rectangle for this window.
  EXPECT_EQ(Text(*pane), "40231 2 0 r usable 0,0,5,5");
  EXPECT_EQ(VucSaveWindow(W(9)), nullptr);
  VucDetach(W(9));  // nothing holds it
  EXPECT_EQ(VucFindWindow(W(2)), 1);
  // Attaching by name again finds the same entry; names are case-sensitive.
  EXPECT_EQ(VucAttachNamed("My Script", 40501, W(7)), top);
  // A different spelling makes a new entry. Named entries carry instance -1 and are told apart by
  // `vuc_name`, so the table now holds two scripts and the pane.
  EXPECT_EQ(VucAttachNamed("my script", 40501, W(8))->instance, -1);
  EXPECT_EQ(AppVucTable().Count(), 3);
}

// ---------------------------------------------------------------- annotations

TEST_F(VucTest, ScratchAnnotationsSurviveASaveAndReopen) {
  SceneDoc doc;
  MakeScene(doc);
  const int32_t tag = 0x47520000;  // a tag of the window; the low bits are ignored
  // One annotation: a path of up to four indices into the scene, filled with -1 from the first
  // unused place, then the id and the value. Clearing the low 16 bits of 0x47527F01 gives the tag
  // 0x47520000, so it belongs to the window, while 0x12345678 gives 0x12340000 and does not.
  struct Note {
    int32_t p[4];
    int32_t id, value;
    bool kept;
  } notes[] = {
      {{-1, -1, -1, -1}, tag | 0x01, 11, true},
      {{A_OBJECT, -1, -1, -1}, tag | 0x02, -22, true},
      {{A_OBJECT, 0, -1, -1}, tag | 0x7F01, 33, true},
      {{A_SHOT, 0, -1, -1}, tag | 0x03, 44, true},
      {{A_SHOT, -1, -1, -1}, 0x12345678, 55, false},  // another tag
  };
  for (const Note& n : notes) doc.SetScratchValue(n.id, n.value, n.p[0], n.p[1], n.p[2], n.p[3]);
  VucEntry e;
  const int32_t root[4] = {-1, -1, -1, -1};
  // A path of four times -1 starts at the root and covers the whole scene. The return value is the
  // next free number, so four notes counted from 0 give 4, and another call can go on from there.
  EXPECT_EQ(e.SaveScratch(doc, tag, 0xFFFF, 0, root), 4);
  const int32_t missing[4] = {A_OBJECT, 999, -1, -1};
  // Starts at 4 with a row that does not exist: nothing is added and the number comes back
  // unchanged.
  EXPECT_EQ(e.SaveScratch(doc, tag, 0xFFFF, 4, missing), 4);

  // The entry goes into the scene, the scene to a file and back.
  VucEntry* stored = VucAttach(40268, 1, 1, nullptr);
  // `VucStore` writes the application's table, so the collected values must first be copied into
  // an entry of that table.
  stored->values = e.values;
  AppVucTable().VucStore(doc, 0);
  const std::string path = File("annot.zvj");
  ASSERT_TRUE(WriteScene(doc, path.c_str()));
  SceneDb read;
  ASSERT_TRUE(ReadScene(read, path.c_str()));
  Str text;
  read.GetString(text, A_SCENE, SCENE_VUCACHE, 0);
  VucEntry back;
  ASSERT_TRUE(back.Parse(text.Text(), 0));
  back.LoadScratch(read);
  // The note with the other tag reads 0 after reopening, which shows that the file itself does not
  // carry annotations. The others are back only because they travelled in the cache text.
  for (const Note& n : notes)
    EXPECT_EQ(read.GetScratchValue(n.id, n.p[0], n.p[1], n.p[2], n.p[3]), n.kept ? n.value : 0) << n.value;
}

TEST_F(VucTest, ScratchPathsThatNoLongerExistAreSkipped) {
  SceneDoc doc;
  MakeScene(doc);
  // The count is one past the last row, which makes it the smallest row index that does not exist.
  const int32_t objects = doc.GetCount(A_OBJECT);
  VucEntry e;
  const std::string past = std::to_string(A_OBJECT) + "," + std::to_string(objects) + ",-1,-1,41,5";
  const std::string good = std::to_string(A_OBJECT) + ",0,-1,-1,41,6";
  const std::string datum = std::to_string(A_SCENE) + "," + std::to_string(SCENE_SAVEMACH) + ",-1,-1,41,7";
  // The text form is four path indices, the id in hex without a prefix, and a decimal value. The
  // valid text comes last, so loading must skip each bad one before it and carry on.
  const std::string texts[] = {
      "5,-1,3,-1,41,1",       // a used index after -1
      "-7,-1,-1,-1,41,1",     // negative
      "99999,-1,-1,-1,41,1",  // past the root
      "1,2,3",                // fewer fields
      "1,0,-1,-1,zz,1",       // no hex id
      "1,0,-1,-1,41",         // no value
      past,                   // a row that is gone
      datum,                  // a datum holds no annotations
      good,
  };
  int32_t k = 0;
  char name[32];
  for (const std::string& t : texts) {
    std::snprintf(name, sizeof name, "scratch%d", k++);
    e.SetString(name, t.c_str());
  }
  // After nine texts k is 9, so this writes scratch10 and leaves scratch9 missing. Reading counts
  // up from 0 and ends at the first missing number.
  std::snprintf(name, sizeof name, "scratch%d", k + 1);  // after a gap: never read
  const std::string late = std::to_string(A_SHOT) + ",-1,-1,-1,41,8";
  e.SetString(name, late.c_str());
  e.LoadScratch(doc);
  EXPECT_EQ(doc.GetScratchValue(0x41, A_OBJECT, 0), 6);
  // The skipped texts must not leave a value on a shorter path either, such as the object list or
  // the root.
  EXPECT_EQ(doc.GetScratchValue(0x41, A_OBJECT), 0);
  EXPECT_EQ(doc.GetScratchValue(0x41, A_SHOT), 0);
  EXPECT_EQ(doc.GetScratchValue(0x41), 0);
}

// ---------------------------------------------------------------- monitors

// The remap's proportional move, written from the rule: fractions of the old
// work area, clamped to 0..1, onto the new work area, rounded half to even.
VucRect Mapped(const VucRect& p, const VucRect& from, const VucRect& to) {
  const double fx0 = std::fmax((p.left - from.left) / double(from.Width()), 0);
  const double fx1 = std::fmin((p.right - from.left) / double(from.Width()), 1);
  const double fy0 = std::fmax((p.top - from.top) / double(from.Height()), 0);
  const double fy1 = std::fmin((p.bottom - from.top) / double(from.Height()), 1);
  auto r = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  return {r(to.Width() * fx0 + to.left), r(to.Height() * fy0 + to.top), r(to.Width() * fx1 + to.left),
          r(to.Height() * fy1 + to.top)};
}

// Validation either removes the placement, keeps it, or fits it into the work area of the nearest
// monitor. Fitting moves first and keeps the size: {1500,900,1900,1300} is 400 high, so it goes up
// to 640..1040. Only a window larger than the work area is shrunk. The all-zero rectangle is kept
// as it is, while other rectangles without width or height are dropped.
TEST_F(VucTest, ValidationDropsSmallPlacementsAndClipsLargeOnes) {
  FakeScreen screen;
  screen.mons = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, 96}};
  struct Case {
    VucRect in;
    bool kept;
    VucRect out;
  } cases[] = {
      {{0, 0, 0, 0}, true, {0, 0, 0, 0}},
      {{100, 100, 140, 400}, false, {}},
      {{100, 100, 400, 149}, false, {}},
      {{-40, -80, 1960, 1120}, true, {0, 0, 1920, 1040}},        // 2000 x 1200 onto 1920 x 1040
      {{100, 100, 600, 500}, true, {100, 100, 600, 500}},
      {{1500, 900, 1900, 1300}, true, {1500, 640, 1900, 1040}},  // pushed back inside
      {{2900, 100, 3300, 300}, true, {2800, 100, 3200, 300}},    // on the second monitor
      {{-5000, 100, -4000, 600}, true, {0, 100, 1000, 600}},     // far off: the nearest monitor
      {{40000, 0, 40100, 100}, false, {}},                       // beyond the coordinate range
      {{500, 500, 100, 100}, false, {}},                         // inverted
      {{40000, 0, 40000, 100}, false, {}},                       // no width, beyond the range
      {{INT32_MAX, INT32_MAX, INT32_MAX, 105}, false, {}},       // saturated numbers
      {{0, INT32_MIN, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    VucEntry e;
    e.SetRect("placement", c.in);
    VucValidatePlacement(e);
    EXPECT_EQ(e.Find("placement", "r") >= 0, c.kept) << c.in.left << "," << c.in.top;
    if (c.kept) EXPECT_EQ(Rect(e, "placement"), c.out) << c.in.left << "," << c.in.top;
  }
  // Attaching a top-level window validates; a pane keeps what it has.
  VucAttach(40611, 1, 0, nullptr)->SetRect("placement", {100, 100, 140, 400});
  // Finds the entry just made, since kind and instance are the same, and attaches it as a pane
  // again, so the 40 wide placement is not checked.
  VucAttach(40611, 1, 0, nullptr);
  EXPECT_GE(AppVucTable().At(0).Find("placement", "r"), 0);
  // The same entry attached as a top-level window: now it is validated, and the narrow placement
  // goes.
  VucAttach(40611, 1, 1, nullptr);
  EXPECT_EQ(AppVucTable().At(0).Find("placement", "r"), -1);
}

// With one monitor left, both saved ones are assigned to it. Each window keeps its relative place
// within the work area it came from, so windows from different monitors may now overlap.
TEST_F(VucTest, TwoSavedMonitorsOntoOne) {
  FakeScreen screen;
  const VucRect bigFull{0, 0, 2560, 1440}, bigWork{0, 0, 2560, 1400};
  screen.mons = {{bigFull, bigWork, 96}};
  const VucRect aFull{0, 0, 1920, 1080}, aWork{0, 0, 1920, 1040};
  const VucRect bFull{1920, 0, 3840, 1200}, bWork{1920, 0, 3840, 1160};
  struct Stored {
    int32_t id;
    VucRect mon, work, place;
  } stored[] = {
      {40611, bFull, bWork, {2000, 100, 2400, 700}},
      {40079, aFull, aWork, {300, 200, 1100, 800}},
      {40376, bFull, bWork, {3500, 900, 4000, 1300}},  // reaching past its work area
      {40002, aFull, aWork, {0, 0, 1920, 1040}},
  };
  for (const Stored& s : stored) {
    VucEntry* e = VucAttach(s.id, 1, 1, nullptr);
    e->SetRect("monitor", s.mon);
    e->SetRect("usable", s.work);
    e->SetRect("placement", s.place);
  }
  VucAttach(40612, 1, 1, nullptr)->SetRect("placement", {1, 1, 500, 500});  // no monitor
  VucAttach(40613, 1, 1, nullptr)->SetRect("monitor", aFull);               // no placement
  AppVucTable().RemapMonitors();
  EXPECT_EQ(AppVucTable().monitors, (std::vector<VucRect>{bigFull}));
  // The main window's monitor comes first.
  EXPECT_EQ(AppVucTable().savedMonitors, (std::vector<VucRect>{aFull, bFull}));
  // Runs parallel to `savedMonitors`: the element at index k is the current monitor that takes
  // over saved monitor k.
  EXPECT_EQ(AppVucTable().assigned, (std::vector<VucRect>{bigFull, bigFull}));
  for (size_t k = 0; k < std::size(stored); ++k) {
    const VucEntry& e = AppVucTable().At(static_cast<int32_t>(k));
    EXPECT_EQ(Rect(e, "placement"), Mapped(stored[k].place, stored[k].work, bigWork)) << k;
    EXPECT_EQ(Rect(e, "monitor"), bigFull) << k;
    // Only `placement` and `monitor` are rewritten. `usable` still holds the saved work area, so
    // it must not be read as the new monitor's after a remap.
    EXPECT_EQ(Rect(e, "usable"), stored[k].work) << k;
  }
  // Entries 4 and 5 each lack one half of the pair. A position without its monitor cannot be
  // mapped, so whichever half is there gets removed too.
  for (int32_t k : {4, 5}) {
    const VucEntry& e = AppVucTable().At(k);
    EXPECT_EQ(e.Find("placement", "r"), -1);
    EXPECT_EQ(e.Find("monitor", "r"), -1);
  }
}

// Saved monitors that still exist are matched by their exact rectangle, and placements come
// through without rounding drift. The last case is cut at the work area's edge, keeping its top
// left corner, where validation would have moved the window instead.
TEST_F(VucTest, UnchangedMonitorsKeepPlacementsAndMatchExactly) {
  FakeScreen screen;
  const VucRect left{-1280, 0, 0, 1024}, leftWork{-1280, 0, 0, 984};
  const VucRect prim{0, 0, 1920, 1080}, primWork{0, 0, 1920, 1040};
  const VucRect right{1920, -200, 4480, 1240}, rightWork{1920, -200, 4480, 1200};
  screen.mons = {{prim, primWork, 96}, {left, leftWork, 96}, {right, rightWork, 192}};
  struct Stored {
    VucRect mon, work, place, want;
  } stored[] = {
      {prim, primWork, {10, 20, 1000, 900}, {10, 20, 1000, 900}},
      {left, leftWork, {-1200, 50, -100, 950}, {-1200, 50, -100, 950}},
      {right, rightWork, {2000, 0, 3001, 777}, {2000, 0, 3001, 777}},
      {prim, primWork, {1500, 800, 2100, 1100}, {1500, 800, 1920, 1040}},  // clipped to the work area
  };
  for (const Stored& s : stored) {
    // The count is read before the entry is added, so the instances run from 0 to 3 and each call
    // makes an entry of its own.
    VucEntry* e = VucAttach(40231, AppVucTable().Count(), 0, nullptr);
    e->SetRect("monitor", s.mon);
    e->SetRect("usable", s.work);
    e->SetRect("placement", s.place);
  }
  AppVucTable().RemapMonitors();
  // Every monitor is found from the primary one; the home monitor comes first.
  ASSERT_EQ(AppVucTable().monitors.size(), 3u);
  EXPECT_EQ(AppVucTable().monitors[0], prim);
  EXPECT_GE(AppVucTable().FindMonitor(left), 0);
  EXPECT_GE(AppVucTable().FindMonitor(right), 0);
  EXPECT_EQ(AppVucTable().FindMonitor({1, 2, 3, 4}), -1);
  // Each saved monitor got itself back, in the order in which the entries first mention them.
  EXPECT_EQ(AppVucTable().assigned, (std::vector<VucRect>{prim, left, right}));
  for (size_t k = 0; k < std::size(stored); ++k)
    EXPECT_EQ(Rect(AppVucTable().At(static_cast<int32_t>(k)), "placement"), stored[k].want) << k;
}

TEST_F(VucTest, GreedyMatchingAndFullScreenWithoutUsable) {
  FakeScreen screen;
  // Now: a 4K monitor at 192 DPI (logically 1920 x 1080) and a 2560 x 1440 one at 96.
  const VucRect k4{0, 0, 3840, 2160}, k4Work{0, 0, 3840, 2080};
  const VucRect qhd{3840, 0, 6400, 1440}, qhdWork{3840, 0, 6400, 1400};
  screen.mons = {{k4, k4Work, 192}, {qhd, qhdWork, 96}};
  // Pixels are divided by the scale of the monitor's DPI: 3840 x 2160 at 192 counts as 1920 x
  // 1080. So the 2560 x 1440 monitor is the larger one here, although it has fewer physical
  // pixels.
  EXPECT_EQ(VucMonitorArea(k4), 1920LL * 1080);
  EXPECT_EQ(VucMonitorArea(qhd), 2560LL * 1440);
  // Saved: a small and a large monitor; the largest saved one takes the
  // largest current one in logical pixels, the other the one left.
  const VucRect big{0, 0, 3000, 2000}, small{3000, 0, 4024, 768};
  VucEntry* a = VucAttach(40611, 1, 1, nullptr);
  a->SetRect("monitor", small);
  // 980 of 1024 across and 740 of 768 down, about 96 % each way. Without a stored work area the
  // whole monitor is the measure, and a window this close to full is treated as filling it.
  a->SetRect("placement", {3000, 0, 3980, 740});  // nearly full, no "usable"
  VucEntry* b = VucAttach(40376, 1, 1, nullptr);
  b->SetRect("monitor", big);
  b->SetRect("placement", {300, 200, 1500, 1000});
  AppVucTable().RemapMonitors();
  // No entry for the main window exists, so the order is that of first mention. The matching by
  // size does not reorder this list.
  EXPECT_EQ(AppVucTable().savedMonitors, (std::vector<VucRect>{small, big}));
  EXPECT_EQ(AppVucTable().assigned, (std::vector<VucRect>{k4, qhd}));
  EXPECT_EQ(Rect(*a, "placement"), k4Work);  // the whole new work area
  // The missing `usable` is filled in with the saved monitor's full rectangle, not with a current
  // one.
  EXPECT_EQ(Rect(*a, "usable"), small);
  // The saved monitor serves as the old work area: 300/3000 to 1500/3000 across and 200/2000 to
  // 1000/2000 down give {4096,140,5120,700}.
  EXPECT_EQ(Rect(*b, "placement"), Mapped({300, 200, 1500, 1000}, big, qhdWork));
}

// The main window is moved, not reopened. A placement that nearly fills the work area in both
// directions is taken as filling it; full width alone is not enough, as the 930 high case shows.
// Otherwise the size is scaled by the DPI difference with the top left corner fixed: 501 x 401
// halves to 250 x 200, so {100,100,601,501} becomes {100,100,350,300}.
TEST_F(VucTest, TheMainWindowRule) {
  SceneDoc doc;
  FakeScreen screen;
  const VucRect work{0, 0, 1920, 1040};
  struct Case {
    int32_t dpi;
    bool highDpi;
    VucRect place;
    bool moved;
    VucRect want;
  } cases[] = {
      // Fills: the work area plus 8,0,8,8 (doubled on high DPI), fitted back to the work area.
      {96, false, {5, 5, 1900, 1000}, true, {0, 0, 1920, 1040}},
      {192, true, {5, 5, 1900, 1000}, true, {0, 0, 1920, 1040}},
      {96, false, {100, 100, 1900, 1000}, true, {100, 100, 1900, 1000}},  // 93.75 % wide: as stored
      {96, false, {0, 0, 1920, 930}, true, {0, 0, 1920, 930}},            // 89.4 % high: as stored
      {96, true, {100, 100, 600, 500}, true, {100, 100, 1100, 900}},      // high-DPI window, 96-DPI monitor
      {192, false, {100, 100, 601, 501}, true, {100, 100, 350, 300}},     // the reverse, halved toward zero
      {96, false, {100, 100, 200, 500}, false, {}},                       // 100 wide: not moved
      {96, false, {100, 100, 500, 160}, false, {}},                       // 60 high: not moved
  };
  for (const Case& c : cases) {
    screen.mons = {{{0, 0, 1920, 1080}, work, c.dpi}};
    screen.moved.clear();
    AppVucTable().Clear();
    VucAttach(40002, 0, 1, W(1))->SetRect("placement", c.place);
    // For the main window the DPI flag comes from the UI state of the document, not from the
    // fake's `highDpi` map.
    UiState(doc).high_dpi = c.highDpi;
    VucRestoreWindows(doc);
    ASSERT_EQ(screen.moved.size(), c.moved ? 1u : 0u) << c.place.right;
    if (c.moved) EXPECT_EQ(screen.moved[0], c.want) << c.place.right;
  }
  // The adjustment comes from the preference; missing fields are 0.
  SetPrefString(PREF_winMaxAdj, "-3,-4");
  screen.mons = {{{0, 0, 1920, 1080}, work, 96}};
  screen.moved.clear();
  UiState(doc).high_dpi = 0;
  AppVucTable().Clear();
  VucAttach(40002, 0, 1, W(1))->SetRect("placement", {0, 0, 1920, 1040});
  VucRestoreWindows(doc);
  ASSERT_EQ(screen.moved.size(), 1u);
  EXPECT_EQ(screen.moved[0], (VucRect{3, 4, 1920, 1040}));
}

// Reading scales, the stored value stays. The DPI of the monitor under the placement is compared
// with the mode of the window; when they differ, width and height are doubled or halved from a
// fixed top left corner. For {2000,100,2801,701} the size 801 x 601 becomes 400 x 300.
TEST_F(VucTest, PlacementsReadForAnotherDpiAreScaled) {
  FakeScreen screen;
  screen.mons = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{1920, 0, 5760, 2160}, {1920, 0, 5760, 2100}, 192}};
  struct Case {
    VucRect place;
    bool windowHigh;
    VucRect want;
  } cases[] = {
      {{100, 200, 500, 500}, true, {100, 200, 900, 800}},  // 96 -> high: doubled
      {{100, 200, 500, 500}, false, {100, 200, 500, 500}},
      {{2000, 100, 2801, 701}, false, {2000, 100, 2400, 400}},  // 192 -> normal: halved
      {{2000, 100, 2801, 701}, true, {2000, 100, 2801, 701}},
  };
  for (const Case& c : cases) {
    VucEntry e;
    // The entry needs its window, because the fake looks up the DPI mode by the handle.
    e.window = W(4);
    screen.highDpi[W(4)] = c.windowHigh;
    e.SetRect("placement", c.place);
    VucRect r;
    ASSERT_TRUE(e.GetPlacement(r));
    EXPECT_EQ(r, c.want) << c.place.left << " " << c.windowHigh;
  }
  VucEntry none;
  VucRect r;
  EXPECT_FALSE(none.GetPlacement(r));
}

// The main window's stored placement is fitted to its monitor's work area:
// a maximised one (filling the work area) is the work area, not the frame
// that spills past the screen's edges; a larger or offset one comes inside.
TEST_F(VucTest, MainPlacementFitsTheWorkArea) {
  // The size is kept where it fits: {1500,900,2300,1400} is 800 x 500, so its right and bottom
  // edges go to 1920 and 1160 and its corner to 1120,660. The frame at -8 is 1936 wide, more than
  // the 1920 available, and is therefore shrunk.
  FakeScreen screen;
  screen.mons = {{{0, 0, 1920, 1200}, {0, 0, 1920, 1160}, 96}};
  const struct {
    VucRect stored, want;
  } cases[] = {
      {{0, 0, 1920, 1160}, {0, 0, 1920, 1160}},         // maximised
      {{-8, 0, 1928, 1168}, {0, 0, 1920, 1160}},        // a maximised frame as stored
      {{100, 50, 1100, 850}, {100, 50, 1100, 850}},     // inside: kept
      {{1500, 900, 2300, 1400}, {1120, 660, 1920, 1160}},  // past the corner: moved in
      {{-300, -40, 2500, 1300}, {0, 0, 1920, 1160}},    // larger: shrunk to it
  };
  for (const auto& c : cases) {
    VucEntry e;
    e.id = VUC_MAIN;
    e.SetRect("placement", c.stored);
    VucRect r;
    ASSERT_TRUE(VucMainPlacement(e, false, r)) << c.stored.left;
    EXPECT_EQ(r, c.want) << c.stored.left << "," << c.stored.top << " " << c.stored.right << "," << c.stored.bottom;
  }
}

// The stored entry the fuzzing found: its placement numbers saturate to the
// largest int. It is no placement: validation drops it, and it gives none.
TEST_F(VucTest, SaturatedStoredPlacementIsDropped) {
  FakeScreen screen;
  screen.mons = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}};
  const std::string bytes = ReadBytes(SourceDir() + "/tests/fuzz/regress/vucache/vucache_centre_overflow.bin");
  // Checked before the first byte is skipped below, so that at least one byte of text remains to
  // parse.
  ASSERT_GT(bytes.size(), 1u);
  VucEntry e;
  ASSERT_TRUE(e.Parse(bytes.c_str() + 1, 0));  // the first byte is the fuzz target's mode
  VucRect stored;
  // The raw getter still returns the clamped numbers and true; it does not judge them. Rejecting
  // such a rectangle is left to the calls that follow.
  ASSERT_TRUE(e.GetRect("placement", stored));
  EXPECT_EQ(stored.left, INT32_MAX);
  VucRect placed;
  // Called before validation, while the bad rectangle is still stored, so `GetPlacement` must
  // refuse it by itself.
  EXPECT_FALSE(e.GetPlacement(placed));
  VucValidatePlacement(e);
  EXPECT_EQ(e.Find("placement", "r"), -1);
  VucRect main;
  // By now the entry has no placement at all, and the main window gets none either.
  EXPECT_FALSE(VucMainPlacement(e, false, main));
}

// No fake is created here, so there is no monitor to fit to. Remapping and validation must then
// leave the entry alone. Dropping or moving it would lose a layout that is valid once a screen is
// present.
TEST_F(VucTest, WithoutAScreenPlacementsStayAsStored) {
  VucEntry* e = VucAttach(40611, 1, 1, nullptr);
  e->SetRect("placement", {-3000, 10, -2000, 500});
  e->SetRect("monitor", {-3000, 0, -1000, 1000});
  AppVucTable().RemapMonitors();
  VucValidatePlacement(*e);
  EXPECT_EQ(Rect(*e, "placement"), (VucRect{-3000, 10, -2000, 500}));
  EXPECT_TRUE(AppVucTable().monitors.empty());
}

}  // namespace
