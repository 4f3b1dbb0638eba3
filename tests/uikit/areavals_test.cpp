// Panel-area values on a test database: check rows, spinner drags with a
// display scale and their cancel, animated rows keyed at the frame and
// cleared by a Ctrl right click, radio groups, scene-item lists refilled on
// drop-down, model rows, file-name rows, text entries and foreign ids.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/testkit.h"
#include "uikit/areavals.h"
#include "uikit/spinval.h"

namespace {

// Drives AreaValues against a real SceneDb and a port that keeps control state in memory, so no
// window is needed. A test changes a control's state, passes a command or spinner code to values,
// then compares the database, the undo list and the messages the port collected; Refresh carries
// data the other way, from the database to the controls. The fixture's row table fixes the item
// numbers, so Item(i) and W(i, code) in the tests depend on its order.
constexpr int32_t kTable = 9;

// The braces address record 0 of the table and the attribute, the same place the tests read with
// db.GetInt(kTable, 0, attr). What choices holds depends on the row's code: limits for a number
// row, the stored value for a radio row, a filter word for a reference row.
SettingDef Row(int32_t code, int32_t attr, const char* label, const char* choices = "", const char* dflt = "") {
  return SettingDef{0, code, kTable, {0, attr, -1}, "key", label, choices, dflt, "tip", "Cat"};
}

// Controls kept as plain state.
class FakePort : public AreaPort {
 public:
  // One record serves every kind of row, so a test has to look at the field that fits the row's
  // code. A sel of -1 means nothing is selected.
  struct Control {
    int32_t check = 0;
    SpinnerModel spin;
    int32_t sel = -1;
    std::vector<std::string> list;
    std::string text, label;
  };
  // Keyed by the item's address, not its number. A std::map never moves its entries, so a test may
  // hold a Control reference while other controls are being added.
  std::map<const GuiItem*, Control> controls;
  std::vector<std::pair<uint32_t, int64_t>> sent;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> radios;
  bool ctrl = false, shift = false;
  int32_t frame = 0;
  int32_t active = 0;
  std::vector<std::string> models;

  // Creates the control on first use. A spinner's limits are multiplied by the display scale
  // because the port deals in shown units, while the database holds unscaled ones. Setup runs only
  // at creation, so later calls keep the value already stored.
  Control& Of(GuiItem& item) {
    auto it = controls.find(&item);
    if (it == controls.end()) {
      Control& c = controls[&item];
      if (IsSpinnerCode(item.code)) c.spin.Setup(item.spinKind, item.minimum * item.scale, 0, item.maximum * item.scale, 1);
      return c;
    }
    return it->second;
  }
  // Messages are recorded in the order sent, which lets tests compare sequence as well as content.
  void SendOwner(uint32_t msg, int64_t wparam) override { sent.emplace_back(msg, wparam); }
  void SetText(GuiItem& item, const std::string& t) override { Of(item).text = t; }
  void SetLabelText(GuiItem& item, const std::string& t) override { Of(item).label = t; }
  std::string GetText(GuiItem& item) override { return Of(item).text; }
  void StoreSpinner(GuiItem& item, double v) override { Of(item).spin.Store(v); }
  double SpinnerValue(GuiItem& item) override { return Of(item).spin.value; }
  void SetSpinnerKeyed(GuiItem& item, bool keyed) override { Of(item).spin.keyed = keyed; }
  void SetCheck(GuiItem& item, int32_t state) override { Of(item).check = state; }
  bool IsChecked(GuiItem& item) override { return Of(item).check == 1; }
  // Records the range without touching any check field, so after a click the tests look at radios
  // and not at Control::check.
  void CheckRadio(int32_t first, int32_t last, int32_t checked) override { radios.emplace_back(first, last, checked); }
  int32_t GetCurSel(GuiItem& item) override { return Of(item).sel; }
  void SetCurSel(GuiItem& item, int32_t s) override { Of(item).sel = s; }
  // Drops the selection with the strings, so a refill must select again or the control stays at
  // -1.
  void ResetList(GuiItem& item) override {
    Of(item).list.clear();
    Of(item).sel = -1;
  }
  void AddListString(GuiItem& item, const std::string& t) override { Of(item).list.push_back(t); }
  bool CtrlDown() override { return ctrl; }
  bool ShiftDown() override { return shift; }
  int32_t CurrentFrame() override { return frame; }
  int32_t ActiveObject() override { return active; }
  int32_t ModelCount(int32_t) override { return static_cast<int32_t>(models.size()); }
  std::string ModelName(int32_t i, int32_t) override {
    return i >= 0 && i < static_cast<int32_t>(models.size()) ? models[static_cast<size_t>(i)] : std::string();
  }
  // The title differs from the name on purpose of the tests: storing the shown text instead of the
  // name would be noticed.
  std::string ModelTitle(int32_t i, int32_t mask) override { return "Net " + ModelName(i, mask); }
  int32_t FindModel(const std::string& name, int32_t) override {
    for (size_t i = 0; i < models.size(); ++i)
      if (models[i] == name) return static_cast<int32_t>(i);
    return -1;
  }
  // Hands over the messages so far and starts anew. The explicit clear is needed because a
  // moved-from vector has no guaranteed content. Tests also call it just to drop messages from
  // earlier steps.
  std::vector<std::pair<uint32_t, int64_t>> Take() {
    auto out = std::move(sent);
    sent.clear();
    return out;
  }
};

using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

// Packs the control id into the low 16 bits and the notification code above them. Item 1 with code
// 2 gives 10001 + 131072 = 141073; item -1 gives id 9999, just below the area's first.
uint32_t W(int32_t item, int32_t code) { return static_cast<uint32_t>((10000 + item) | (code << 16)); }

class AreaValuesTest : public ::testing::Test {
 protected:
  // The data is written inside Unrecorded so that the undo list starts empty and a test can count
  // its own steps from zero.
  void SetUp() override {
    Unrecorded(db, [&] {
      db.MakeNode(kTable);
      db.MakeNode(kTable, 0);
      db.SetInt(0, kTable, 0, 1);
      db.SetDouble(0.002, kTable, 0, 2);
      GenKey dflt{{1.0, 0, 0}, 0, 0};
      db.MakeList(DT_GENKEY, &dflt, 32, kTable, 0, 3);
      // Matches the choices string "7" of the "Disabled" row, so that button is the checked one of
      // its group.
      db.SetInt(7, kTable, 0, 4);
      db.SetInt(0, kTable, 0, 5);
      db.SetInt(2, kTable, 0, 7);
      db.SetString("gone", kTable, 0, 8);
      db.SetString("D:/shots/render.0042.exr", kTable, 0, 9);
      db.SetString("", kTable, 0, 10);
      db.MakeNode(A_OBJECT);
      // Camera01 has itself as parent, while Object01 has Camera01. The reference test relies on
      // this difference.
      AddObject(0, 0, "Camera01", 1001);
      AddObject(1, 0, "Object01", 1002);
      db.SetLongId(1002, kTable, 0, 6);
    });
    // Radio rows of a group share one attribute, and the choices string is the value a click
    // stores: "Refine" writes 1 to attribute 4. Inserting a row in the middle shifts the item
    // numbers used by every test after it.
    const SettingDef rows[] = {
        Row(DC_CHECK, 1, "Show Grid"),                          // 0
        Row(DC_DOUBLE, 2, "Density", "0 1000 0.1 1000 2", "5"),  // 1
        Row(DC_DISTANCE, 3, "Offset", "-100 100 0.1"),          // 2
        Row(DC_RADIO_FIRST, 4, "Disabled", "7"),                // 3
        Row(DC_RADIO, 4, "Refine", "1"),                        // 4
        Row(DC_RADIO, 4, "Other", "2"),                         // 5
        Row(DC_RADIO_FIRST, 5, "X", "0"),                       // 6
        Row(DC_RADIO, 5, "Y", "1"),                             // 7
        Row(DC_REFERENCE, 6, "Host", "both"),                   // 8
        Row(DC_CHOICE, 7, "Axis", "1=X|2=Y|Both"),              // 9
        Row(DC_NNMODEL, 8, "Model", "1"),                       // 10
        Row(DC_FILENAME, 9, "Output to:  "),                    // 11
        Row(DC_TEXT, 10, "Name"),                               // 12
        Row(DC_BUTTON, -1, "Run", "3"),                         // 13
    };
    area.AddDefs(rows, static_cast<int32_t>(std::size(rows)));
    area.doc = &db;
    values.headless = true;
  }

  // The ruid is what a reference row stores, and it is deliberately unlike the record number o, so
  // the two can't be confused in a check.
  void AddObject(int32_t o, int32_t parent, const char* name, int64_t ruid) {
    db.MakeNode(A_OBJECT, o);
    db.SetString(name, A_OBJECT, o, 0);
    db.SetInt(parent, A_OBJECT, o, OBJ_PARENT);
    db.SetLongId(ruid, A_OBJECT, o, OBJ_RUID);
  }

  GuiItem& Item(int32_t i) { return *area.items[static_cast<size_t>(i)]; }
  // Gives the label of the latest undo step, or an empty string when there is none.
  std::string UndoName() {
    Str s;
    return db.GetUndoText(s, 0) ? s.Text() : std::string();
  }

  // Order matters: values works on area and port, and area.doc points at db. Members are destroyed
  // in reverse, so values goes before the things it uses.
  SceneDb db;
  GuiAreaModel area;
  FakePort port;
  AreaValues values{area, port};
};

TEST_F(AreaValuesTest, CheckRowIsOneStepNamedAfterItsLabel) {
  values.Refresh(-1);
  EXPECT_EQ(port.Of(Item(0)).check, 0);
  port.Of(Item(0)).check = 1;
  port.Take();
  EXPECT_EQ(values.OnCommand(W(0, 0)), 1);
  EXPECT_EQ(db.GetInt(kTable, 0, 1), 1);
  EXPECT_EQ(db.undolist.Count(), 1);
  EXPECT_EQ(UndoName(), "Show Grid");
  // Equality covers order and count: one CHANGING, then two CHANGED.
  EXPECT_EQ(port.Take(), (Msgs{{WM_GUIAREA_CHANGING, 0}, {WM_GUIAREA_CHANGED, 0}, {WM_GUIAREA_CHANGED, 0}}));
  // Ids that are not the area's change nothing.
  EXPECT_EQ(values.OnCommand(W(-1, 0)), 0);
  // The table has rows 0 to 13, so 14 is the first number past the end.
  EXPECT_EQ(values.OnCommand(W(14, 0)), 0);
  EXPECT_EQ(values.OnSpinnerNotify(W(-5, 7)), 0);
  EXPECT_FALSE(values.OnEditCommit(W(99, 0)));
  EXPECT_TRUE(port.Take().empty());
}

// Spinner codes used here: 1 starts a drag, 2 reports a move, 4 ends it and 8 cancels it.
TEST_F(AreaValuesTest, DragWithDisplayScaleIsOneStepAndEscapeNone) {
  values.Refresh(1);
  FakePort::Control& c = port.Of(Item(1));
  EXPECT_DOUBLE_EQ(c.spin.value, 2.0);  // 0.002 shown at scale 1000
  port.Take();
  values.OnSpinnerNotify(W(1, 1));
  for (double shown : {3.0, 4.0, 5.0}) {
    c.spin.Store(shown);
    values.OnSpinnerNotify(W(1, 2));
    EXPECT_DOUBLE_EQ(db.GetDouble(kTable, 0, 2), shown / 1000);
  }
  values.OnSpinnerNotify(W(1, 4));
  EXPECT_DOUBLE_EQ(db.GetDouble(kTable, 0, 2), 0.005);
  EXPECT_EQ(db.undolist.Count(), 1);
  EXPECT_EQ(UndoName(), "Density");
  const Msgs sent = port.Take();
  EXPECT_EQ(sent.front(), (std::pair<uint32_t, int64_t>{WM_GUIAREA_CHANGED, 1}));
  // One CHANGING for each of the three moves, although they end as a single undo step.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::pair<uint32_t, int64_t>{WM_GUIAREA_CHANGING, 1}), 3);
  db.UndoStep();
  EXPECT_DOUBLE_EQ(db.GetDouble(kTable, 0, 2), 0.002);  // one step back to before the drag
  // Puts 0.005 back, the value the cancelled drag below has to return to.
  db.RedoStep();

  // A cancelled drag leaves the stored value and no step.
  const int32_t steps = db.undolist.Count();
  values.OnSpinnerNotify(W(1, 1));
  c.spin.Store(9);
  values.OnSpinnerNotify(W(1, 2));
  // Moves are written at once, so the cancel must restore the database and not just the control.
  EXPECT_DOUBLE_EQ(db.GetDouble(kTable, 0, 2), 0.009);
  values.OnSpinnerNotify(W(1, 8));
  EXPECT_DOUBLE_EQ(db.GetDouble(kTable, 0, 2), 0.005);
  EXPECT_DOUBLE_EQ(c.spin.value, 5.0);  // shown again
  EXPECT_EQ(db.undolist.Count(), steps);
  EXPECT_EQ(db.holding, 0);
}

TEST_F(AreaValuesTest, AnimatedRowsKeyAtTheFrameAndCtrlRightClickClearsThem) {
  FakePort::Control& c = port.Of(Item(2));
  EXPECT_TRUE(values.IsItemAnimated(Item(2)));
  for (int32_t frame : {10, 20}) {
    port.frame = frame;
    c.spin.Store(frame / 4.0);
    // Code 7 is 1 + 2 + 4: start, move and end in one notification. The values keyed are 2.5 at
    // frame 10 and 5 at frame 20.
    values.OnSpinnerNotify(W(2, 7));
    EXPECT_TRUE(values.HasKeyAtFrame(Item(2)));
  }
  port.frame = 10;
  values.Refresh(2);
  EXPECT_DOUBLE_EQ(c.spin.value, 2.5);
  EXPECT_EQ(c.spin.keyed, 1);
  // Between the two keys, so the row is animated but not keyed at this frame.
  port.frame = 15;
  values.Refresh(2);
  EXPECT_EQ(c.spin.keyed, 0);
  EXPECT_EQ(UndoName(), "Offset");
  port.frame = 10;
  port.ctrl = true;
  // With Ctrl held, the right click removes the keys at 10 and 20 alike, not just the one at the
  // current frame.
  values.OnSpinnerNotify(W(2, 16));
  GenKeyCurve curve(&db, 1, kTable, 0, 3);
  EXPECT_EQ(curve.nkeys, 1);  // the default key left at frame 0
  EXPECT_EQ(curve.keys[0].frame, 0);
  EXPECT_FALSE(values.HasKeyAtFrame(Item(2)));
}

TEST_F(AreaValuesTest, RadioGroupsEndAtTheNextGroup) {
  values.Refresh(-1);
  EXPECT_EQ(port.Of(Item(3)).check, 1);  // stored 7: "Disabled"
  EXPECT_EQ(port.Of(Item(4)).check, 0);
  values.OnCommand(W(4, 0));  // "Refine"
  EXPECT_EQ(db.GetInt(kTable, 0, 4), 1);
  ASSERT_EQ(port.radios.size(), 1u);
  EXPECT_EQ(port.radios[0], std::make_tuple(10003, 10005, 10004));
  values.OnCommand(W(6, 0));  // "X" starts its own group
  EXPECT_EQ(port.radios[1], std::make_tuple(10006, 10007, 10006));
  int32_t first, last;
  // The results are item numbers, not control ids. Starting from the last row of the group also
  // shows that the search goes backwards to its first row.
  values.RadioGroup(5, first, last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 5);
}

TEST_F(AreaValuesTest, ReferenceListsRefillOnDropDown) {
  values.Refresh(8);
  FakePort::Control& c = port.Of(Item(8));
  EXPECT_EQ(c.list, (std::vector<std::string>{"Camera01", "Object01"}));
  EXPECT_EQ(c.sel, 1);
  // The new camera is its own parent. The open control still has the old two names until the
  // drop-down refills it.
  Unrecorded(db, [&] { AddObject(2, 2, "Camera02", 1003); });
  values.OnCommand(W(8, AREA_CBN_DROPDOWN));
  EXPECT_EQ(c.list, (std::vector<std::string>{"Camera01", "Object01", "Camera02"}));
  c.sel = 2;
  values.OnCommand(W(8, AREA_CBN_SELCHANGE));
  EXPECT_EQ(db.GetLongId(kTable, 0, 6), 1003);
  // The word narrows the list to the objects that are their own parent. Camera02 moves from
  // position 2 to 1, so a list position must not be taken for an object number.
  Item(8).choices = "cam";
  values.Refresh(8);
  EXPECT_EQ(c.list, (std::vector<std::string>{"Camera01", "Camera02"}));
  EXPECT_EQ(c.sel, 1);
  Item(8).choices = "nothing";
  values.Refresh(8);
  EXPECT_TRUE(c.list.empty());
}

TEST_F(AreaValuesTest, ChoiceModelFileNameTextAndButtonRows) {
  values.Refresh(-1);
  EXPECT_EQ(port.Of(Item(9)).sel, 1);  // value 2 is "Y"
  port.Of(Item(9)).sel = 2;
  values.OnCommand(W(9, AREA_CBN_SELCHANGE));
  EXPECT_EQ(db.GetInt(kTable, 0, 7), 3);  // "Both" follows 2
  port.Of(Item(9)).sel = 5;  // outside the choices: nothing written
  const int32_t steps = db.undolist.Count();
  values.OnCommand(W(9, AREA_CBN_SELCHANGE));
  EXPECT_EQ(db.undolist.Count(), steps);

  port.models = {"modelA", "modelB"};
  values.FillModelList(Item(10));
  // The extra first entry shifts the models by one: selection 2 is models[1], "modelB".
  EXPECT_EQ(port.Of(Item(10)).list, (std::vector<std::string>{"(no neural net)", "Net modelA", "Net modelB"}));
  values.Refresh(10);
  EXPECT_EQ(port.Of(Item(10)).sel, 0);  // "gone" is not installed
  port.Of(Item(10)).sel = 2;
  port.Take();
  values.OnCommand(W(10, AREA_CBN_SELCHANGE));
  Str s;
  db.GetString(s, kTable, 0, 8);
  EXPECT_STREQ(s.Text(), "modelB");  // the name is stored, not the title
  EXPECT_EQ(port.Take().front(), (std::pair<uint32_t, int64_t>{WM_GUIAREA_CHANGING, 2}));
  port.Of(Item(10)).sel = 0;
  values.OnCommand(W(10, AREA_CBN_SELCHANGE));
  db.GetString(s, kTable, 0, 8);
  EXPECT_STREQ(s.Text(), "");

  // Filled by the Refresh at the top of the test: the label with its trailing spaces, then the
  // path cut after its last separator. A slash, a backslash or a drive colon each count as one.
  EXPECT_EQ(port.Of(Item(11)).text, "Output to:  render.0042.exr");
  EXPECT_EQ(AreaValues::FileNameText("L ", "C:name.tif"), "L name.tif");
  EXPECT_EQ(AreaValues::FileNameText("L ", "C:\\a\\b.tif"), "L b.tif");
  EXPECT_EQ(AreaValues::FileNameText("L ", "plain"), "L plain");

  port.Of(Item(12)).text = "Tracker 7";
  EXPECT_TRUE(values.OnEditCommit(W(12, 0)));
  db.GetString(s, kTable, 0, 10);
  EXPECT_STREQ(s.Text(), "Tracker 7");
  EXPECT_EQ(UndoName(), "Name");

  port.Take();
  EXPECT_EQ(values.OnCommand(W(13, 0)), 0);
  EXPECT_EQ(values.OnCommand(W(13, AREA_RIGHT_CLICK)), 0);
  // The number sent is the 3 from the row's choices, not its item number 13.
  EXPECT_EQ(port.Take(), (Msgs{{WM_GUIAREA_BUTTON, 3}, {WM_GUIAREA_RBUTTON, 3}}));
}

}  // namespace
