/*
 * Drives the verbs that read and change the scene and the preferences through a logged-in client,
 * and compares the reply lines exactly. Three fixtures build on each other: the first makes a
 * scene with one tracker and a host, the second adds the preference store, the third saves either
 * store to a file for comparison by bytes. Changes are made in undo groups that hold the
 * listener's lock, so the tests also follow who holds it and what becomes of a group that is left
 * open. Once a client is connected, the tests' own look at the stores goes through the host's Run.
 */
#include "listener/sceneverbs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "numeric/xform.h"
#include "scenedb/iosvc.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "testkit.h"
#include "viewmodel/base/uistate.h"

namespace {

using listener_test::Client;
using listener_test::CountingCrashHook;
using listener_test::WaitFor;

// The digit that ends a verb is the number of stack values it takes: GET3 takes a path of three,
// SET4 a path of three and the value, SETVEC7 a path of four and three coordinates.
class ListenerSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t cam = 0;
    NewScene(doc_, &cam);
    doc_.BeginUndo();
    TrkAxs axs(doc_);
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    doc_.SetString("First", A_TRACKER, t, TRACKER_NAME);
    // The set-up is itself an undo unit. Dropping it and zeroing the change counter lets the tests
    // start from UNDOCOUNT 0 and HASCHANGED 0.
    doc_.AcceptUndo("set-up");
    doc_.ClearUndo();
    doc_.changed = 0;
    // The starting values are kept as reply text, with the blank that follows a printed value, so
    // the expected lines can be put together by simple joining.
    anims_ = std::to_string(doc_.GetInt(A_SCENE, SCENE_ANIMS)) + " ";
    anime_ = std::to_string(doc_.GetInt(A_SCENE, SCENE_ANIME)) + " ";
    vf_ = UiState(doc_).view_flags;
    taf_ = UiState(doc_).taffy_flags;
    int32_t def = 0;
    doc_.GetListDefault(DT_INT, &def, sizeof def, A_OBJECT, 0, OBJ_TRACKERS);
    listDefault_ = std::to_string(def) + " ";
    // The first attribute slot of the tracker that holds nothing.
    for (int32_t a = 0; a < doc_.GetSafeCount(A_TRACKER, t); ++a)
      if (doc_.GetSafeType(A_TRACKER, t, a) == DT_NUL) {
        emptySlot_ = std::to_string(a);
        break;
      }
    // The hook goes in before the host and the login, so that internal errors during the
    // connection's start are counted too.
    previous_ = SetCrashHook(&crashes_);
    host_ = std::make_unique<ListenerQueueHost>(&doc_);
    SetListenerHost(host_.get());
    ASSERT_TRUE(client_.Login());
  }
  void TearDown() override {
    client_.Close();
    // Closing the client does not end its thread at once. The wait comes before the host is unset
    // and destroyed, because a thread still at work would be left without it.
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && !ListenerLockHolder(); }));
    SetListenerHost(nullptr);
    host_.reset();
    SetCrashHook(previous_);
    // Read last, so errors reported while the connection and the host were being ended also fail
    // the test.
    EXPECT_EQ(crashes_.count, 0) << crashes_.last;
  }
  // Lines sent one by one, each with its expected reply line.
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) {
    for (const auto& [send, want] : lines) EXPECT_EQ(client_.Ask(send), want + "\r\n") << send;
  }

  // Declared before host_, which keeps a pointer to it, so the document is destroyed after the
  // host.
  SceneDoc doc_{true};
  std::string anims_, anime_, listDefault_, emptySlot_ = "none";
  uint32_t vf_ = 0, taf_ = 0;
  CountingCrashHook crashes_;
  CrashHook* previous_ = nullptr;
  std::unique_ptr<ListenerQueueHost> host_;
  Client client_;
};

TEST_F(ListenerSceneTest, UndoGroupsCountsAndNames) {
  // An accepted group without changes leaves no unit and no change mark. The two "drag" groups
  // share one unit, so the count goes 1, 2, 2, 3, and two UNDOs bring it back to 1 with the first
  // SCENE_ANIMS restored. The flag words are set and cleared by bits: 5 then 4 gives (flags | 5) &
  // ~4.
  Dialogue({
      {"UNDOCOUNT HASCHANGED", "0 0 "},
      {"BEGIN \"empty\" ACCEPT1 UNDOCOUNT HASCHANGED", "0 0 "},
      {"BEGIN TRACKER 0 TRACKER_NAME \"Renamed\" SET4 \"rename\" ACCEPT1", ""},
      {"UNDOCOUNT TOPUNDONAME HASCHANGED TRACKER 0 TRACKER_NAME GET3", "1 \"rename\" 1 \"Renamed\" "},
      {"UNDO TRACKER 0 TRACKER_NAME GET3 REDOCOUNT TOPREDONAME", "\"First\" 1 \"rename\" "},
      {"REDO TRACKER 0 TRACKER_NAME GET3 UNDOCOUNT REDOCOUNT TOPREDONAME", "\"Renamed\" 1 0 \"\" "},
      // Two changes under one name leave one unit; one UNDO takes both back.
      {"\"drag\" CONTINUE1 SCENE SCENE_ANIMS 5 SET3 \"drag\" ACCEPT1", ""},
      {"\"drag\" CONTINUE1 SCENE SCENE_ANIMS 9 SET3 \"drag\" ACCEPT1", ""},
      {"UNDOCOUNT TOPUNDONAME SCENE SCENE_ANIMS GET2", "2 \"drag\" 9 "},
      {"\"other\" CONTINUE1 SCENE SCENE_ANIME 7 SET3 \"other\" ACCEPT1 UNDOCOUNT", "3 "},
      {"UNDO UNDO SCENE SCENE_ANIMS GET2 UNDOCOUNT", anims_ + "1 "},
      // A tentative part taken back.
      {"BEGIN SCENE SCENE_ANIMS 1 SET3 SUBSTART SCENE SCENE_ANIMS 2 SET3 SCENE SCENE_ANIME 3 SET3", ""},
      {"SUBCANCEL SCENE SCENE_ANIMS GET2 SCENE SCENE_ANIME GET2 \"sub\" ACCEPT1", "1 " + anime_},
      {"UNDO SCENE SCENE_ANIMS GET2", anims_},
      // The change counter.
      {"CLEARCHANGED HASCHANGED MARKCHANGED HASCHANGED CLEARCHANGED REDO HASCHANGED", "0 1 1 "},
      {"CLEARCHANGED UNDO HASCHANGED", "1 "},
      // Flag words.
      {"GETVF GETTAF", std::to_string(static_cast<int32_t>(vf_)) + " " + std::to_string(static_cast<int32_t>(taf_)) + " "},
      {"5 SETVF1 4 CLEARVF1 GETVF 3 SETTAF1 1 CLEARTAF1 GETTAF",
       std::to_string(static_cast<int32_t>((vf_ | 5u) & ~4u)) + " " + std::to_string(static_cast<int32_t>((taf_ | 3u) & ~1u)) + " "},
      {"FLUSHUNDO UNDOCOUNT REDOCOUNT", "0 0 "},
  });
}

TEST_F(ListenerSceneTest, AttributesByPath) {
  // BEGIN in the third line opens one group that lasts until ACCEPT1 in the last, so a single UNDO
  // takes back all the stores between. Storing at index 9 of a list of one makes its count 10,
  // with the default at index 5; after the UNDO the count is 1 again. Reading index 5 before that
  // store also gave the default, without growing the list.
  Dialogue({
      {"TRACKER 0 " + emptySlot_ + " GETTYPE3 TRACKER 0 " + emptySlot_ + " GET3", "0 "},
      {"SHOT 0 GETTYPE2 SHOT 0 GET2 SHOT COUNT1", "1 1 "},
      {"BEGIN TRACKER 0 " + emptySlot_ + " 12 SET4 TRACKER 0 " + emptySlot_ + " GETTYPE3", "3 "},
      {"TRACKER 0 TRACKER_NAME \"a\\\"q\" SET4 TRACKER 0 TRACKER_NAME GET3", "\"a\\\"q\" "},
      // An integer list grown past its end: default elements between.
      {"OBJECT 0 OBJ_TRACKERS COUNT3", "1 "},
      {"OBJECT 0 OBJ_TRACKERS 5 GET4 OBJECT 0 OBJ_TRACKERS 5 GETTYPE4", listDefault_ + "3 "},
      {"OBJECT 0 OBJ_TRACKERS 9 4 SET5 OBJECT 0 OBJ_TRACKERS COUNT3", "10 "},
      {"TRACKER 0 TRACKER_UATTR GETTYPE3 TRACKER 0 TRACKER_UATTR GET3", "1 "},
      {"OBJECT 0 OBJ_TRACKERS 9 GET4 OBJECT 0 OBJ_TRACKERS 5 GET4", "4 " + listDefault_},
      // A point makes a double: the index reads 0.
      {"TRACKER 5.0 TRACKER_NAME GET3", "BADARG \"a\\\"q\" "},
      {"EXTRA 0 EXTRA_POS -1 GETVEC4", "BADARG "},
      {"SCENE SCENE_ANIMS 7 SET3 SCENE SCENE_ANIMS GET2", "7 "},
      {"\"undo\" ACCEPT1 UNDO OBJECT 0 OBJ_TRACKERS COUNT3 TRACKER 0 TRACKER_NAME GET3", "1 \"First\" "},
  });
}

TEST_F(ListenerSceneTest, VectorsAndHostilePaths) {
  // The group opened in the first line stays open until the CANCEL in the last, so the stores in
  // between are refused for their path or value and not for want of a group. In the first line the
  // integer 2 is not taken as a coordinate: it answers BADARG and is stored as 0, giving 1.5, 0,
  // 3.5. A refused GET prints no value, while a refused COUNT still gives 0 after its BADARG. The
  // DEPTH at a line's end shows that refused verbs took their arguments off the stack.
  Dialogue({
      {"BEGIN TRACKER 0 TRACKER_SEED -1 1.5 2 3.5 SETVEC7", "BADARG "},
      {"TRACKER 0 TRACKER_SEED -1 GETVEC4", "1.500000000000000e+00 0.000000000000000e+00 3.500000000000000e+00 "},
      // Paths the database cannot walk: past a table's end before the last
      // index, below a plain value or an empty slot, negative inside the path.
      {"TRACKER 7 TRACKER_NAME GET3 TRACKER 7 TRACKER_NAME GETTYPE3 DEPTH", "BADARG BADARG 0 "},
      {"TRACKER 0 TRACKER_NAME 3 GET4 TRACKER 0 TRACKER_NAME COUNT3 DEPTH", "BADARG BADARG 0 0 "},
      {"TRACKER -5 TRACKER_NAME GET3 TRACKER -1 TRACKER_NAME GET3 99 COUNT1 DEPTH", "BADARG BADARG 0 0 "},
      {"TRACKER 0 TRACKER_NAME COUNT3 DEPTH", "BADARG 0 0 "},
      {"TRACKER 0 " + emptySlot_ + " 2 GET4 TRACKER 0 TRACKER_NAME -1 GETVEC4 DEPTH", "BADARG BADARG 0 "},
      // Stores of another type, into a row's own slot, of a text into an
      // integer list, or growing a table or a list too far.
      {"TRACKER 0 TRACKER_NAME 5 SET4 TRACKER 0 TRACKER_NAME GET3", "BADARG \"First\" "},
      {"TRACKER 0 1.5 SET3 SHOT 0 -3 SET3 DEPTH", "BADARG BADARG 0 "},
      {"OBJECT 0 OBJ_TRACKERS 70000 4 SET5 OBJECT 0 OBJ_TRACKERS 0 \"x\" SET5 DEPTH", "BADARG BADARG 0 "},
      {"TRACKER 66000 TRACKER_NAME \"far\" SET4 TRACKER COUNT1", "BADARG 1 "},
      {"CANCEL TRACKER 0 TRACKER_SEED -1 GETVEC4", "0.000000000000000e+00 0.000000000000000e+00 0.000000000000000e+00 "},
  });
}

TEST_F(ListenerSceneTest, GroupStates) {
  // A store outside a group answers BADCMD and leaves the value alone. ACCEPT1 on an empty stack
  // answers twice, BADARG for the missing name and BADCMD for the missing group, which makes five
  // answers for four verbs. Inside a group the undo verbs and a second BEGIN are refused and the
  // lock count stays 1. LOCK and BEGIN count separately: 2 inside the group, 1 after CANCEL, 0
  // after UNLOCK.
  Dialogue({
      {"SCENE SCENE_ANIMS 5 SET3 SCENE SCENE_ANIMS GET2", "BADCMD " + anims_},
      {"ACCEPT1 CANCEL SUBSTART SUBCANCEL", "BADARG BADCMD BADCMD BADCMD BADCMD "},
      {"BEGIN BEGIN \"x\" CONTINUE1 SUBCANCEL UNDO REDO FLUSHUNDO ISLOCKEDBYME", "BADCMD BADCMD BADCMD BADCMD BADCMD BADCMD 1 "},
      {"CANCEL ISLOCKED ISLOCKEDBYME", "0 0 "},
      // A group inside "LOCK": the lock stays after the group.
      {"LOCK BEGIN ISLOCKEDBYME CANCEL ISLOCKEDBYME UNLOCK ISLOCKED", "2 1 0 "},
  });
}

TEST_F(ListenerSceneTest, GroupHeldUntilAcceptAndCancelledAtTheEnd) {
  Client other;
  ASSERT_TRUE(other.Login());
  EXPECT_EQ(client_.Ask("BEGIN SCENE SCENE_ANIMS 4 SET3 ISLOCKED"), "1 \r\n");
  // The second client's group waits for the first's accept.
  other.Send("BEGIN SCENE SCENE_ANIMS GET2 \"second\" ACCEPT1\n");
  // No reply may come while the first group is open, since the second client's BEGIN is still
  // waiting for the lock.
  EXPECT_TRUE(other.ReadLines(1, 300).empty());
  // Released with the group: the second client's group may take it at once.
  EXPECT_EQ(client_.Ask("\"first\" ACCEPT1 ISLOCKEDBYME"), "0 \r\n");
  // The 4 shows that the waiting line went on only after the first group's store had been
  // accepted.
  EXPECT_EQ(other.ReadLines(1), "4 \r\n");
  // A connection that ends with its group open: cancelled, the thread released.
  Client leaver;
  ASSERT_TRUE(leaver.Login());
  EXPECT_EQ(leaver.Ask("BEGIN SCENE SCENE_ANIMS 8 SET3 SCENE SCENE_ANIMS GET2"), "8 \r\n");
  leaver.Close();
  // The connection's own thread cancels the group after the close, so the lock has to be waited
  // for before the result is read.
  EXPECT_TRUE(WaitFor([] { return !ListenerLockHolder(); }));
  // The value is 4 again and not 8. The second client's group changed nothing, so "first" is still
  // the only unit.
  EXPECT_EQ(client_.Ask("SCENE SCENE_ANIMS GET2 UNDOCOUNT TOPUNDONAME"), "4 1 \"first\" \r\n");
  host_->Run([this] { EXPECT_EQ(doc_.holding, 0); });
}

}  // namespace

namespace {

class ListenerPrefsTest : public ListenerSceneTest {
 protected:
  void SetUp() override {
    // The preference store is set up before the base fixture starts the host and logs in, so it is
    // there when the first verb arrives.
    InitPrefs(1);
    ListenerSceneTest::SetUp();
    size_ = std::to_string(PrefInt(PREF_fontsize)) + " ";
  }
  std::string size_;
};

TEST_F(ListenerPrefsTest, DescriptorRows) {
  // Row 0 has id -1 and an empty variable name, so looking for "" finds row 0, while the unknown
  // "FONTSIZE" gives -1: the case of letters counts. A row outside the table answers BADARG and
  // then the value of an empty row, "" or -1, so the caller still gets one value for each
  // question.
  Dialogue({
      {"UIPREFCNT 0 UIPREFID1 0 UIPREFVAR1", std::to_string(kPrefsGUIRows) + " -1 \"\" "},
      {"\"fontsize\" FINDUIPREFVAR1 \"FONTSIZE\" FINDUIPREFVAR1 \"Font size\" FINDUIPREFNM1 \"\" FINDUIPREFVAR1",
       "3 -1 3 0 "},
      {"3 UIPREFID1 3 UIPREFNM1 3 UIPREFVAR1", std::to_string(PREF_fontsize) + " \"Font size\" \"fontsize\" "},
      {"3 UIPREFDESC1", "\"Height of the interface font in pixels at normal DPI.\" "},
      {std::to_string(kPrefsGUIRows) + " UIPREFVAR1 -1 UIPREFID1 500 UIPREFDESC1 " +
           std::to_string(kPrefsGUIRows - 1) + " UIPREFID1 DEPTH",
       "BADARG \"\" BADARG -1 BADARG \"\" " + std::to_string(prefsGUI[kPrefsGUIRows - 1].attr) + " 0 "},
  });
}

TEST_F(ListenerPrefsTest, ChangesWithUndoAndFolders) {
  const std::string p = std::to_string(PREF_fontsize);
  // Without BEGINP both the store and the accept are refused. Inside the group 20 is stored, and
  // the 2.5 after it is refused with BADARG because the preference holds an integer, so 20 is what
  // gets accepted. ISLOCKEDBYME is 1 in the group, even after the refused second BEGINP, and 0
  // once it is accepted.
  Dialogue({
      {p + " GETP1 " + p + " GETPTYPE1", size_ + "3 "},
      {p + " 20 SETP2 ACCEPTP " + p + " GETP1", "BADCMD BADCMD " + size_},
      {"BEGINP BEGINP ISLOCKEDBYME " + p + " 20 SETP2 " + p + " 2.5 SETP2 ACCEPTP " + p + " GETP1 ISLOCKEDBYME",
       "BADCMD 1 BADARG 20 0 "},
      {"PREF_FOLDER GETPCOUNT1 PREF_FOLDER PREF_FOLDER_SCRIPT GETPTYPE2 -3 PREFFOLDER1", "13 5 BADARG \"\" "},
      {"BEGINP PREF_FOLDER_SCRIPT \"/x/scripts\" SETPREFFOLDER2 ACCEPTP PREF_FOLDER_SCRIPT PREFFOLDER1",
       "\"/x/scripts\" "},
      {"PREF_FOLDER PREF_FOLDER_SCRIPT GETP2", "\"/x/scripts\" "},
  });
  host_->Run([] {
    Str name;
    EXPECT_TRUE(AppPrefs->GetUndoText(name, 0));
    EXPECT_STREQ(name.Text(), "listener change");
    // One unit for the font size and one for the script folder; the refused stores and groups
    // added none.
    EXPECT_EQ(AppPrefs->undolist.Count(), 2);
    EXPECT_EQ(PrefInt(PREF_fontsize), 20);
  });
  // A connection that ends inside its group leaves the store as it was.
  Client leaver;
  ASSERT_TRUE(leaver.Login());
  // The connection sees its own pending 30. When it ends without ACCEPTP, the other client must
  // read the accepted 20.
  EXPECT_EQ(leaver.Ask("BEGINP " + p + " 30 SETP2 " + p + " GETP1"), "30 \r\n");
  leaver.Close();
  EXPECT_TRUE(WaitFor([] { return !ListenerLockHolder(); }));
  EXPECT_EQ(client_.Ask(p + " GETP1"), "20 \r\n");
  host_->Run([] { EXPECT_EQ(AppPrefs->holding, 0); });
}

}  // namespace

namespace {

// The scene and the preference store as files, read back.
class ListenerSavedTest : public ListenerPrefsTest {
 protected:
  // Writes the store and reads the file back within one Run, so no verb can change the store
  // between the two. The check for an empty result keeps two failed saves from passing as equal
  // files.
  std::string Saved(const SceneDb& db, const char* name) {
    std::string bytes;
    host_->Run([&] {
      const std::string path = dir_.File(name);
      EXPECT_EQ(WriteScene(db, path.c_str()), 1) << name;
      bytes = ReadBytes(path);
    });
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
  }
  TempDir dir_;
};

// Every accepted remote change then "UNDO" saves as before it; the same change
// made through the database's own calls saves as the remote one.
TEST_F(ListenerSavedTest, UndoneChangesSaveAsBefore) {
  const std::string before = Saved(doc_, "before.zvj");
  // The text sent by the client, and the calls on the document that should have the same effect.
  // BeginUndoMerge is the counterpart of CONTINUE1.
  const struct {
    const char* lines;
    std::function<void(SceneDoc&)> same;
  } changes[] = {
      {"BEGIN TRACKER 0 TRACKER_NAME \"Moved\" SET4 TRACKER 0 TRACKER_SEED -1 1.0 -2.5 3.0 SETVEC7 \"edit\" ACCEPT1",
       [](SceneDoc& d) {
         d.BeginUndo();
         d.SetString("Moved", A_TRACKER, 0, TRACKER_NAME);
         d.SetVector(Vector(1.0, -2.5, 3.0), A_TRACKER, 0, TRACKER_SEED);
         d.AcceptUndo("edit");
       }},
      {"BEGIN OBJECT 0 OBJ_TRACKERS 6 3 SET5 SCENE SCENE_ANIMS 2 SET3 \"grow\" ACCEPT1",
       [](SceneDoc& d) {
         d.BeginUndo();
         d.SetInt(3, A_OBJECT, 0, OBJ_TRACKERS, 6);
         d.SetInt(2, A_SCENE, SCENE_ANIMS);
         d.AcceptUndo("grow");
       }},
      {"\"edit\" CONTINUE1 SHOT 0 SHOT_RATE 29.97 SET4 \"edit\" ACCEPT1",
       [](SceneDoc& d) {
         d.BeginUndoMerge("edit");
         d.SetDouble(29.97, A_SHOT, 0, SHOT_RATE);
         d.AcceptUndo("edit");
       }},
  };
  // One round goes through four files: the remote change must differ from the start, its undo must
  // equal the start, and the direct change must equal the remote one. The UndoStep at the end
  // brings the document back to the start, which the next round's comparison with "before" relies
  // on.
  for (const auto& ch : changes) {
    EXPECT_EQ(client_.Ask(ch.lines), "\r\n") << ch.lines;
    const std::string remote = Saved(doc_, "remote.zvj");
    EXPECT_NE(remote, before) << ch.lines;
    EXPECT_EQ(client_.Ask("UNDO"), "\r\n");
    EXPECT_EQ(Saved(doc_, "undone.zvj"), before) << ch.lines;
    host_->Run([&] { ch.same(doc_); });
    EXPECT_EQ(Saved(doc_, "direct.zvj"), remote) << ch.lines;
    host_->Run([this] { doc_.UndoStep(); });
  }
}

// Hostile paths, kinds and group states for every storing verb: nothing
// changes in either file and no internal error is reported (the fixture
// counts them).
TEST_F(ListenerSavedTest, HostilePathsChangeNothing) {
  // The paths are four numbers long, so a single value goes with SET5 and three coordinates with
  // SETVEC7. For the 18 paths that makes 72 lines, and the 8 preference paths with 3 values add
  // 24.
  const std::string scene0 = Saved(doc_, "scene0.zvj"), prefs0 = Saved(*AppPrefs, "prefs0.dat");
  const char* paths[] = {
      "-1 -1 -1 -1", "0 -1 5 -1", "2 -7 0 -1",   "2 9 0 -1",     "2 0 0 3",      "2 0 0 -2",
      "1 0 -1 -1",   "2 0 -1 -1", "3 0 8 99999", "3 0 8 200000", "99 0 0 -1",    "2 70000 0 -1",
      "0 -1 -1 -1",  "2 0 40 -1", "2 0 40 0",    "15 0 0 0",     "0 41 0 -1",    "2 0 17 2",
  };
  const char* values[] = {"7", "7.5", "\"t\"", "1.0 2.0 3.0"};
  const char* verbs[] = {"SET5", "SETVEC7"};
  int sent = 0;
  for (const char* p : paths)
    for (const char* v : values)
      for (const char* verb : verbs) {
        const bool vec = std::string(verb) == "SETVEC7";
        // Leaves out the pairs whose number of values does not suit the verb; they would take the
        // wrong values off the stack as the path.
        if (vec != (std::string(v).find(' ') != std::string::npos)) continue;
        // Outside a group, then inside one that is cancelled.
        const std::string store = std::string(p) + " " + v + " " + verb;
        const std::string out = client_.Ask("CLEARSTACK " + store + " BEGIN " + store + " CANCEL DEPTH");
        EXPECT_EQ(out.rfind("0 \r\n"), out.size() - 4) << store << ": " << out;
        // The first store comes before BEGIN, so the reply has to start with its refusal. The
        // second is stopped by its path or value, or taken back by CANCEL.
        EXPECT_EQ(out.rfind("BADCMD ", 0), 0u) << store << ": " << out;
        ++sent;
      }
  // The preference store: paths past its end, into lists of another type, of another kind.
  const char* prefPaths[] = {"-5 -1", "100000 -1", "15 -1", "15 0", "15 70000", "100 3", "100 -1", "-1 -1"};
  for (const char* p : prefPaths)
    for (const char* v : {"7", "7.5", "\"t\""}) {
      const std::string store = std::string(p) + " " + v + " SETP3";
      // The group is left open on purpose, because ending the connection is the way to drop it.
      const std::string out = client_.Ask("CLEARSTACK " + store + " BEGINP " + store + " DEPTH");
      EXPECT_EQ(out.rfind("0 \r\n"), out.size() - 4) << store << ": " << out;
      // The preference group has no cancel: the connection's end cancels it.
      client_.Close();
      // Waiting for the lock and the thread makes sure that the group has been cancelled before
      // the next connection begins its own.
      EXPECT_TRUE(WaitFor([] { return !ListenerLockHolder() && ListenerConnectionThreads() == 0; }));
      // The client is destroyed and built again in the same storage, so the next round and
      // TearDown go on using the member client_ with a new connection.
      client_.~Client();
      new (&client_) Client();
      ASSERT_TRUE(client_.Login());
      ++sent;
    }
  // Guards against a filter that skips too much; the loops above send 96 lines.
  EXPECT_GT(sent, 50);
  // One comparison after all the lines is enough, since a change left by any of them would still
  // be in the saved bytes.
  EXPECT_EQ(Saved(doc_, "scene1.zvj"), scene0);
  EXPECT_EQ(Saved(*AppPrefs, "prefs1.dat"), prefs0);
}

}  // namespace
