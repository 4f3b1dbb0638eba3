/*
 * Checks the interpreter object from the inside: its table of globals, error reporting, deletion
 * lists, files, ownership of values and stopping. Most tests fill an interpreter's public fields
 * by hand and then look at what a single method did to them; the cancel tests run whole scripts
 * instead. A recording host or a scripted user interface takes the place of the program, so
 * messages and scene calls can be compared. Leaks are found through KdvRef's process-wide count of
 * live objects, which is read once the interpreter has gone out of scope.
 */
#include "kodrel/interp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kodrel/runkit.h"
#include "kodrel/testkit.h"
#include "support/ui_script.h"

namespace {

class Interp : public ::testing::Test {
 protected:
  // Runs after the test body, when its local interpreters are already destroyed, so any value
  // still counted has leaked. A test using this fixture must therefore keep its interpreter local.
  void TearDown() override { EXPECT_EQ(KdvRef::LiveCount(), 0); }
  RecordingHost host;
};

// The bucket by the formula h = (h * 277 + byte) mod 1277, bytes unsigned.
int32_t Hash(const std::string& name) {
  int64_t h = 0;
  for (unsigned char c : name) h = (h * 277 + c) % 1277;
  return static_cast<int32_t>(h);
}

// The expected numbers come from Hash, written separately from the interpreter's own function, and
// from one case worked by hand: "ab" is 97 * 277 + 98 = 26967, and 26967 mod 1277 is 150. With
// signed bytes \xFF would count as -1 and the bucket could turn out negative.
TEST_F(Interp, BucketsFollowTheHashWithUnsignedBytes) {
  struct Case {
    std::string name;
    int32_t bucket;
  } cases[] = {{"", 0}, {"a", 97}, {"ab", (97 * 277 + 98) % 1277}, {"frame", Hash("frame")},
               {"\xC3\xA9t\xC3\xA9", Hash("\xC3\xA9t\xC3\xA9")}, {"\xFF\xFF\xFF\xFF", Hash("\xFF\xFF\xFF\xFF")}};
  for (const Case& c : cases) {
    const int32_t b = KdvInterp::Bucket(c.name.c_str());
    EXPECT_EQ(b, c.bucket) << c.name;
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 1277);
  }
  EXPECT_EQ(Hash("ab"), 150);
}

TEST_F(Interp, LookupCreatesOneContainerPerNewName) {
  KdvInterp in;
  in.line = 42;
  // The bucket may already hold other names, so the test compares with the count before the lookup
  // and not with a fixed number.
  const int32_t before = in.BucketEntries("width");
  KdvRef* a = in.LookupGlobal("width");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->TypeName(), "Container");
  // A new container is stamped with the interpreter's current line, set to 42 above.
  EXPECT_EQ(a->Line(), 42);
  EXPECT_EQ(a->Kind(), VK_STATEMENT);
  EXPECT_EQ(in.BucketEntries("width"), before + 1);
  EXPECT_EQ(in.LookupGlobal("width"), a);
  EXPECT_EQ(in.BucketEntries("width"), before + 1);  // the second lookup made nothing
  EXPECT_NE(in.LookupGlobal("Width"), a);           // names are case-sensitive
}

// DefineGlobal doesn't look for an earlier entry of the same name, and a lookup returns the first
// one it finds. Code that wants to change an existing global has to assign to it, since defining
// it again has no effect on lookups.
TEST_F(Interp, DefiningAnExistingNameAddsAnEntryLookupsNeverReach) {
  KdvInterp in;
  KdvRef* first = in.LookupGlobal("x");
  KdvHold other(new DoubleThing(&in, 3, 1));
  in.DefineGlobal("x", other.Get());
  EXPECT_EQ(other->RefCount(), 2);  // the table holds it
  EXPECT_EQ(in.LookupGlobal("x"), first);
  // A name defined first wins.
  in.DefineGlobal("y", other.Get());
  EXPECT_EQ(in.LookupGlobal("y"), other.Get());
}

TEST_F(Interp, CreationDefinesTheFrameGlobals) {
  KdvInterp in;
  EXPECT_EQ(in.line, 1);
  EXPECT_EQ(in.recalc, 1);
  EXPECT_EQ(in.errors, 0);
  ASSERT_NE(in.token, nullptr);
  EXPECT_EQ(in.token->TokenCode(), 256);
  EXPECT_STREQ(in.token->TypeName(), "Keyword");
  // The member and the table entry are the same object, so a script that assigns to frame changes
  // what the program reads through frameVar.
  EXPECT_EQ(in.LookupGlobal("frame"), in.frameVar);
  EXPECT_EQ(in.LookupGlobal("axisMode"), in.axisModeVar);
  EXPECT_EQ(in.LookupGlobal("rotOrder"), in.rotOrderVar);
  EXPECT_EQ(in.frameVar->ToDouble(), 0);
  // null is a name in the table like the others; it is its value that is a null pointer, so
  // callers of Eval must expect one.
  EXPECT_EQ(in.LookupGlobal("null")->Eval(), nullptr);
  EXPECT_EQ(in.RotOrder(), 0);
  in.rotOrderVar->Assign(new DoubleThing(&in, 2.5, 1));
  EXPECT_EQ(in.RotOrder(), 2);  // halves to even
  in.rotOrderVar->Assign(new DoubleThing(&in, 3.5, 1));
  EXPECT_EQ(in.RotOrder(), 4);
}

TEST_F(Interp, RunTimeErrorsAreShownAndCounted) {
  KdvInterp in;
  // RunTimeError returns 1 after the message is shown; it neither throws nor ends the run by
  // itself, so a caller goes on with its own error path.
  EXPECT_EQ(in.RunTimeError("first", 3), 1);
  in.RunTimeError("second", 12);
  ASSERT_EQ(host.texts.size(), 2u);
  EXPECT_EQ(host.titles[0], "Kodrel Scripting");
  EXPECT_EQ(host.texts[0], "Run-time error, line 3, first\n");
  EXPECT_EQ(host.texts[1], "Run-time error, line 12, second\n");
  EXPECT_EQ(in.ErrorCount(), 2);
  // Two errors in one expression: both reported.
  KdvHold list(new ListThing(&in, 5));
  KdvHold d(new DoubleThing(&in, 1, 5));
  d->GetAttr("x", 5);
  list->GetElem(9, 5);
  EXPECT_EQ(in.ErrorCount(), 4);
  EXPECT_EQ(host.texts.size(), 4u);
  // Quiet mode suppresses only the display. The error is still counted, so whoever checks
  // ErrorCount afterwards still sees it.
  in.SetQuiet(true);
  in.RunTimeError("quiet", 1);
  EXPECT_EQ(in.ErrorCount(), 5);
  EXPECT_EQ(host.texts.size(), 4u);
}

// Without a recording host the message reaches the installed user interface. There is no fixture
// here, so the test checks the live count itself, after the block has ended the interpreter.
TEST(InterpHeadless, ErrorsGoToTheErrorLogAndAnInstalledUserInterface) {
  ScriptedUi ui;
  {
    KdvInterp in;
    in.RunTimeError("boom", 7);
    EXPECT_EQ(in.ErrorCount(), 1);
  }
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Kodrel Scripting");
  EXPECT_EQ(ui.boxes[0].text, "Run-time error, line 7, boom\n");
  EXPECT_EQ(ui.boxes[0].type, UIB_OK | UII_WARNING);
  EXPECT_EQ(KdvRef::LiveCount(), 0);
}

// Reads an optional minus and then digits up to the first other character, so "12.9" gives 12.
// Blanks and a plus in front are not skipped: " 5" and "+5" both give 0, the same as text without
// any number.
TEST_F(Interp, ParseInt64) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"-12a", -12}, {"a12", 0}, {"-", 0}, {"", 0}, {"007", 7}, {"123456789012345", 123456789012345},
               {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {" 5", 0}, {"+5", 0},
               {"12.9", 12}};
  for (const Case& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;
  EXPECT_EQ(ParseInt64(nullptr), 0);
  // No overflow check: the value wraps, without undefined behaviour.
  EXPECT_EQ(ParseInt64("9223372036854775808"), INT64_MIN);
}

// Copies the table into a vector, which can be compared with a literal and is printed when a test
// fails.
std::vector<int32_t> Items(const Tab<int32_t>& t) { return std::vector<int32_t>(t.Data(), t.Data() + t.Count()); }

TEST_F(Interp, DeletionListsHoldEachRowOnce) {
  KdvInterp in;
  // The second 5 is ignored and the first keeps its place. Unmarking 2 closes the gap without
  // reordering, and unmarking 7, which was not in the list, does nothing.
  for (int32_t r : {5, 2, 5, 9}) in.MarkDeleted(in.deletedTrackers, r, true);
  EXPECT_EQ(Items(in.deletedTrackers), (std::vector<int32_t>{5, 2, 9}));
  in.MarkDeleted(in.deletedTrackers, 2, false);
  in.MarkDeleted(in.deletedTrackers, 7, false);
  EXPECT_EQ(Items(in.deletedTrackers), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(KdvInterp::IsMarkedDeleted(in.deletedTrackers, 9), 1);
  EXPECT_EQ(KdvInterp::IsMarkedDeleted(in.deletedTrackers, 2), 0);
  // Meshes 1, 4, 2: sorted, then the scene side deletes 4, 2, 1.
  for (int32_t r : {1, 4, 2}) in.MarkDeleted(in.deletedMeshes, r, true);
  in.FlushDeletions();
  EXPECT_EQ(Items(in.deletedMeshes), (std::vector<int32_t>{1, 2, 4}));
  // Deleting from the highest row down keeps the lower row numbers valid; with row 1 removed
  // first, 2 and 4 would point one row too far.
  EXPECT_EQ(host.meshesDeleted, (std::vector<int32_t>{4, 2, 1}));
}

// The process id keeps test processes that share the temporary folder from using each other's
// files.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "kdv_" + std::to_string(getpid()) + "_" + name;
}

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Makes the heap copies that the interpreter's name fields are filled with; a literal there could
// not be freed.
char* Copy(const std::string& s) { return strdup(s.c_str()); }

TEST_F(Interp, DiscardOutputsDeletesEveryOutputFile) {
  const std::string a = TempPath("out_a.txt"), b = TempPath("out_b.txt"), c = TempPath("out_c.txt");
  {
    KdvInterp in;
    // Builds the state of a run with nested outputs: the current file in output and the suspended
    // ones on the stack. The standard output sits between two real files, so skipping it must not
    // end the walk through the stack.
    in.output = {std::fopen(a.c_str(), "w"), Copy(a)};
    in.outputStack.Append({std::fopen(b.c_str(), "w"), Copy(b)});
    in.outputStack.Append({stdout, Copy("stdout")});
    in.outputStack.Append({std::fopen(c.c_str(), "w"), Copy(c)});
    ASSERT_TRUE(Exists(a) && Exists(b) && Exists(c));
    in.DiscardOutputs();
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_FALSE(Exists(c));
    EXPECT_EQ(in.outputStack.Count(), 0);
    EXPECT_EQ(in.output.file, nullptr);
    EXPECT_EQ(std::fputs("", stdout) >= 0, true);  // the standard output stays open
  }
}

TEST_F(Interp, CloseClosesTheRunsFilesButNotTheStandardOnes) {
  const std::string a = TempPath("close_a.txt"), b = TempPath("close_b.txt");
  {
    KdvInterp in;
    in.output = {std::fopen(a.c_str(), "w"), Copy(a)};
    // Four bytes that may still sit in the stream's buffer, so finding them in the file afterwards
    // shows that Close really closed it and did not just drop the pointer.
    std::fputs("kept", in.output.file);
    in.outputStack.Append({stderr, Copy("stderr")});
    in.input = stdin;
    in.inputStack.Append(std::fopen(a.c_str(), "r"));
    in.includeFiles.Append(std::fopen(a.c_str(), "r"));
    in.includeLines.Append(3);
    // No file of this name is created; the list holds only the name, which Close has to free.
    in.includeNames.Append(Copy(b));
    in.Close();
    EXPECT_EQ(in.output.file, nullptr);
    EXPECT_EQ(in.includeNames.Count(), 0);
    EXPECT_EQ(in.inputStack.Count(), 0);
    // Close resets what it released, so a second call must not close or free anything twice. That
    // matters because the interpreter is still to be destroyed after an explicit Close.
    in.Close();  // nothing left to close
  }
  FILE* f = std::fopen(a.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 4u);  // written out on closing
  std::fclose(f);
  std::remove(a.c_str());
  EXPECT_NE(std::fputs("", stderr), EOF);
}

TEST_F(Interp, NoValueOutlivesItsInterpreter) {
  {
    KdvInterp in;
    KdvRef* x = in.LookupGlobal("x");
    ListThing* l = new ListThing(&in, 1);
    l->Append("a", new StringThing(&in, "text", 1));
    l->Append(nullptr, new VectorThing(&in, Vector(1, 2, 3), 1));
    x->Assign(l);
    // Fields set directly, without a method of the interpreter, need a reference of their own
    // through AddRef, because the interpreter releases one for each when it goes.
    in.root = (new ContainerObThing(&in, 1))->AddRef();
    in.returnValue = (new DoubleThing(&in, 1, 1))->AddRef();
    in.localSaves.Append({strdup("saved"), (new StringThing(&in, "old", 1))->AddRef()});
    in.parseValues.Append((new IdentThing(&in, "id", 1))->AddRef());
    // The container x, the list with its string and vector, and the five values placed in the
    // fields below it would be nine; the list itself is one, so the count is x, list, string,
    // vector, root, return value, saved value and identifier: eight. The globals made during
    // set-up are counted only in LiveCount.
    EXPECT_EQ(in.LiveValues(), 8);  // made since the interpreter was set up
    EXPECT_GT(KdvRef::LiveCount(), 8);
  }
  EXPECT_EQ(KdvRef::LiveCount(), 0);
}

// A host that asks the run to stop at its n-th poll.
class StoppingHost : public RecordingHost {
 public:
  explicit StoppingHost(int32_t n) : stopAt(n) {}
  void Poll(KdvInterp& in) override {
    // Compares for equality after counting, so the request is made exactly once, and polls goes on
    // counting if the run should continue.
    if (++polls == stopAt) in.stopRequest.store(1);
  }
  int32_t stopAt;
  int32_t polls = 0;
};

// Scripts that never end stop with "Script cancelled" once the program asks,
// at the poll after the request: an endless loop, a loop of calls, a
// recursion that would take for ever, a loop over a list.
TEST(KodrelCancel, ARunStopsAtThePollAfterTheRequest) {
  // The recursion is only 60 deep but makes two calls at each level, around 2 to the 60th in all,
  // so it would neither overflow nor finish. Each script would print "never" if it went on after
  // being stopped.
  const char* scripts[] = {
      "//t\nwhile (1) ; end \"never\"",
      "//t\nfunction f(x) return x + 1 end\nwhile (1) y = f(1) end \"never\"",
      "//t\nfunction f(n) if (n > 0) return f(n - 1) + f(n - 1) end return 0 end\nf(60) \"never\"",
      "//t\nl = [1, 2, 3] while (1) for (e in l) s = e end end \"never\"",
      "//t\nwhile (1) s = (\"a\" \"b\") end \"never\"",
  };
  for (const char* script : scripts) {
    StoppingHost host(3);
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText(script);
    // Still three: the run ended after the request without polling again.
    EXPECT_EQ(host.polls, 3) << script;
    ASSERT_EQ(host.texts.size(), 1u) << script;
    EXPECT_EQ(host.Message(0), "Script cancelled") << script;
    EXPECT_EQ(r.output, "") << script;
    EXPECT_EQ(KdvRef::LiveCount(), live) << script;
  }
}

// The request comes from another thread while the run goes on; a script
// that reads pleaseCancel itself is not stopped by it.
TEST(KodrelCancel, TheStopRequestComesFromAnotherThread) {
  // polled is atomic because the thread running the script sets it while the other one reads it.
  struct : RecordingHost {
    void Poll(KdvInterp&) override { polled.store(1); }
    std::atomic<int32_t> polled{0};
  } host;
  KdvInterp in;
  const std::string text = "//t\nwhile (1) ; end";
  in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_EQ(in.Parse(), 0);
  // Waits for the first poll before making the request, so the stop arrives while the script is
  // running and not before it starts. Eval keeps this thread busy until then, which is why the
  // request needs a second one.
  std::thread ui([&] {
    while (host.polled.load() == 0) std::this_thread::yield();
    in.stopRequest.store(1);
  });
  KdvHold(in.root->Eval());
  // Joined before the assertions, since a fatal one would leave the test and destroy a thread that
  // is still joinable, which ends the whole program.
  ui.join();
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.Message(0), "Script cancelled");
  in.stopRequest.store(0);
  in.errors = 0;
  host.texts.clear();
  in.pleaseCancel.store(1);
  const KdvRunResult r = KdvRunText("//t\nfor (i = 0; i < 100000; i++) ; end \"done\"");
  EXPECT_EQ(r.output, "done");
  EXPECT_TRUE(host.texts.empty());
}

TEST_F(Interp, TheCancelFlagIsSetFromAnotherThread) {
  KdvInterp in;
  std::thread ui([&] { in.pleaseCancel.store(1); });
  while (in.pleaseCancel.load() == 0) std::this_thread::yield();
  ui.join();
  EXPECT_EQ(in.pleaseCancel.load(), 1);
}

}  // namespace
