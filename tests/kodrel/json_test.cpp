/*
 * Runs JSON text through JSONread and script values through JSONwrite, and compares the outcome
 * with exact expectations. On the read side a table row goes to Read, which lists the value with
 * Describe and gathers consumed length, error messages and first error position. On the write side
 * lists built in memory are written and the text and result code compared, and two tests feed
 * written text back to the reader. A ScriptedUi is declared before the interpreter wherever errors
 * may raise boxes, so it outlives the interpreter. Values sit in inner scopes or loops where a
 * live count of zero is checked afterwards.
 */
#include "kodrel/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/ui_script.h"

namespace {

// Compact listing: null, numbers as %g, true/false, strings in quotes, lists in
// brackets with "name:" before named elements.
std::string Describe(KdvRef* v) {
  // A JSON null and a value lost to an error are both a null pointer and list alike, so the tests
  // tell them apart by the recorded errors.
  if (!v) return "null";
  std::string type = v->TypeName();
  if (type == "Double") {
    char buf[64];
    // Six significant digits are enough for these tables but hide small differences;
    // NumbersReadBackExactly compares the bits instead.
    std::snprintf(buf, sizeof buf, "%g", v->ToDouble());
    return buf;
  }
  if (type == "Boolean") return v->ToDouble() != 0 ? "true" : "false";
  if (type == "String") {
    Str s;
    v->GetText(s);
    // The text is not escaped again, so a quotation mark inside it shows bare: the three
    // characters a"b list as "a"b".
    return std::string("\"") + s.Text() + "\"";
  }
  if (type == "List") {
    std::string s = "[";
    auto* l = static_cast<ListThing*>(v);
    for (int32_t i = 0; i < l->Count(); ++i) {
      if (i) s += ",";
      // An empty name is not the same as no name: {"": 2} lists as [:2], while an unnamed element
      // gets no colon.
      if (const char* n = l->Key(i)) s += std::string(n) + ":";
      s += Describe(l->GetChild(i));
    }
    return s + "]";
  }
  return "<" + type + ">";
}

// Reads text from an exactly sized buffer, so a read past its NUL is caught by
// the address sanitizer.
struct ReadResult {
  std::string value;
  int32_t consumed;
  std::vector<std::string> errors;
  JsonReadError where;
};

// Errors are checked against three counts that must agree: the boxes shown, the interpreter's own
// count and the count in JsonReadError.
ReadResult Read(const std::string& text) {
  ScriptedUi ui;
  KdvInterp interp;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  const char* cur = buf.data();
  ReadResult r;
  {
    // The inner scope releases the value before LiveValues is checked below. The 12 is the script
    // line that the expected message prefix repeats.
    KdvHold v = JSONread(&interp, &cur, 12, &r.where);
    r.value = Describe(v.Get());
  }
  // JSONread moves cur forward through the pointer it was given, so the distance from the buffer's
  // start is the number of characters read.
  r.consumed = static_cast<int32_t>(cur - buf.data());
  for (const auto& b : ui.boxes) {
    EXPECT_EQ(b.title, "Kodrel Scripting");
    EXPECT_EQ(b.type, UIB_OK | UII_WARNING);
    const std::string prefix = "Run-time error, line 12, ";
    // Searching backwards from position 0 can match nowhere else, so a result of 0 means that the
    // text begins with the prefix.
    EXPECT_EQ(b.text.rfind(prefix, 0), 0u) << b.text;
    std::string msg = b.text.substr(prefix.size());
    if (!msg.empty() && msg.back() == '\n') msg.pop_back();
    r.errors.push_back(msg);
  }
  EXPECT_EQ(interp.ErrorCount(), static_cast<int32_t>(r.errors.size()));
  EXPECT_EQ(r.where.count, interp.ErrorCount());
  EXPECT_EQ(interp.LiveValues(), 0);  // everything read was released
  return r;
}

// A row for input that must read without any error; consumed is given as a number where reading
// stops before the end of the text.
struct ReadCase {
  const char* name;
  std::string text;
  const char* value;
  int32_t consumed;  // -1: the whole text
};

// Covers the lenient forms as well as plain JSON: a trailing comma adds no element, an unknown
// escape keeps its backslash, and {} lists as [] because objects and arrays are both lists. In
// "-1.5e+2]x" the number takes seven characters and the cursor is left on the bracket.
TEST(JSONread, Values) {
  const ReadCase cases[] = {
      {"number", "42", "42", -1},
      {"number stops at the first other character", "-1.5e+2]x", "-150", 7},
      {"number forms of the C conversion", "[-.5, 5., 007, 1E2, 0.1]", "[-0.5,5,7,100,0.1]", -1},
      {"huge number", "1e400", "inf", -1},
      {"words in any case", "[true, FALSE, Null, TRUE]", "[true,false,null,true]", -1},
      {"blanks skipped", " \t\r\n\"x\" rest", "\"x\"", 7},
      {"escapes", R"("a\"b\\c\/d\b\f\n\r\t\q")", "\"a\"b\\c\\/d\b\f\n\r\t\\q\"", -1},
      {"unicode escapes", R"("\u00e9\u00E8\u0041\u20ac")", "\"\xC3\xA9\xC3\xA8" "A\xE2\x82\xAC\"", -1},
      {"surrogate pair", R"("\ud83d\ude00!")", "\"\xF0\x9F\x98\x80!\"", -1},
      {"lone surrogates and zero append nothing", R"("a\ud83d b\ude00c\u0000d")", "\"a bcd\"", -1},
      {"raw UTF-8 bytes pass", "\"h\xC3\xA9 \xE6\x97\xA5\"", "\"h\xC3\xA9 \xE6\x97\xA5\"", -1},
      {"array", "[1, \"two\", [3], {}]", "[1,\"two\",[3],[]]", -1},
      {"empty array and object", "[[],{}]", "[[],[]]", -1},
      {"trailing commas", "[[1, 2,], {\"a\": 1,}]", "[[1,2],[a:1]]", -1},
      {"object keeps order and duplicates", R"({"b": 1, "a": {"x": null}, "b": "2"})", "[b:1,a:[x:null],b:\"2\"]",
       -1},
      // Escapes in names are read as in texts (a file of Python's json names
      // "caf\u00e9" so), and a name may hold a quotation mark.
      {"names read their escapes", R"({"a\u00e9": 1, "": 2, "q\"\\": 3})", "[a\xC3\xA9:1,:2,q\"\\:3]", -1},
      {"nothing after the value is read", "{} ]]]", "[]", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Read(c.text);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.consumed, c.consumed < 0 ? static_cast<int32_t>(c.text.size()) : c.consumed);
    // The streamed message is evaluated only when the check fails, so errors[0] is not touched
    // while the vector is empty.
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  }
}

// Rows for input that must report errors, listed in the order in which they are raised.
struct BadCase {
  const char* name;
  std::string text;
  const char* value;
  std::vector<std::string> errors;
  // The offset counts from 0, row and column from 1. In "[1\n 2]" the 2 is at offset 4, which is
  // row 2, column 2.
  int32_t offset, row, column;  // of the first error
};

// A bad element becomes null and its list reads on, but a missing comma, colon or field name makes
// the whole list null. Number errors point at the number's first character, so "[1e+]" gives
// offset 1. When the text ends early, each open level reports: "[{"a": [1, "x" yields four errors,
// for the string, the inner array, the object and the outer array.
TEST(JSONread, ErrorsAreReportedAndBecomeNull) {
  const std::string roe = "Ran off end of JSON file";
  const BadCase cases[] = {
      {"bad identifier", "nul", "null", {"Bad identifier in JSON"}, 0, 1, 1},
      {"element in error reads on", "[1, tru, 3]", "[1,null,3]", {"Bad identifier in JSON"}, 4, 1, 5},
      {"no digits", "[-, 2]", "[null,2]", {"JSON Number with no digits"}, 1, 1, 2},
      {"no exponent digits", "[1e+]", "[null]", {"JSON Number with no exponent digits"}, 1, 1, 2},
      {"bad character", "[1, @]", "[1,null]", {"Bad character in JSON file"}, 4, 1, 5},
      {"missing comma", "[1\n 2]", "null", {"Missing comma in JSON file"}, 4, 2, 2},
      {"missing field name", "{1: 2}", "null", {"Missing quoted field name in JSON file"}, 1, 1, 2},
      {"missing colon", "{\"a\" 1}", "null", {"Missing colon in JSON file"}, 5, 1, 6},
      {"error in an object member", "{\"a\": x, \"b\": 2}", "[a:null,b:2]", {"Bad identifier in JSON"}, 6, 1, 7},
      {"empty text", "", "null", {roe}, 0, 1, 1},
      {"end inside a string", "\"abc", "null", {roe}, 4, 1, 5},
      {"end after a backslash", "\"abc\\", "null", {roe}, 5, 1, 6},
      {"end inside \\u digits", "\"\\u00", "null", {roe}, 5, 1, 6},
      {"end inside a name", "{\"ab", "null", {"Unterminated field name in JSON file"}, 1, 1, 2},
      {"end after a colon", "{\"a\":", "null", {roe}, 5, 1, 6},
      {"end in an array", "[1,", "null", {roe}, 3, 1, 4},
      {"every enclosing list meets the end", "[{\"a\": [1, \"x", "null", {roe, roe, roe, roe}, 13, 1, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Read(c.text);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.where.offset, c.offset);
    EXPECT_EQ(r.where.row, c.row);
    EXPECT_EQ(r.where.column, c.column);
    // Position and reason stay those of the first error even when later ones follow.
    EXPECT_STREQ(r.where.reason.Text(), c.errors[0].c_str());
    // The stopping place after an error is not fixed, but the cursor must not pass the terminating
    // NUL.
    EXPECT_LE(r.consumed, static_cast<int32_t>(c.text.size()));
  }
}

// Quiet mode suppresses the boxes, yet both counters still advance, so a caller can detect failure
// without any dialog.
TEST(JSONread, AQuietInterpreterCountsErrorsWithoutBoxes) {
  ScriptedUi ui;
  KdvInterp interp;
  interp.SetQuiet(true);
  const char* text = "[1, tru, @]";
  JsonReadError err;
  KdvHold v = JSONread(&interp, &text, 1, &err);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(interp.ErrorCount(), 2);
  EXPECT_EQ(err.count, 2);
  ASSERT_TRUE(v);
  // The two bad elements keep their places as null, so the list still has three entries.
  EXPECT_EQ(v->Count(), 3);
}

// Checks the limit from both sides: kJsonMaxDepth nested lists read normally, and one more level
// is refused.
TEST(JSONread, NestingDepthIsLimited) {
  auto nest = [](int n, const char* inner) {
    return std::string(n, '[') + inner + std::string(n, ']');
  };
  ReadResult ok = Read(nest(kJsonMaxDepth, "1"));
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.value, nest(kJsonMaxDepth, "1"));

  // A deeper part becomes null with one error; reading goes on after it.
  std::string text = nest(kJsonMaxDepth - 1, "[[\"]\", {\"a\": [1]}]], 2");
  // After kJsonMaxDepth - 1 brackets, the next one reaches the limit and the one after it exceeds
  // it. The skipped part holds a bracket inside a string, which must not be taken for a closing
  // one, or the 2 that follows would be misread.
  ReadResult deep = Read(text);
  EXPECT_EQ(deep.errors, std::vector<std::string>{"JSON nested too deeply"});
  EXPECT_EQ(deep.value, nest(kJsonMaxDepth - 1, "[null],2"));
  EXPECT_EQ(deep.consumed, static_cast<int32_t>(text.size()));

  // Very deep text without an end: no stack exhaustion, every level reports.
  ReadResult open = Read(std::string(100000, '['));
  // One error comes from the part beyond the limit and one from each of the kJsonMaxDepth lists
  // left open. Stopping here on a mismatch also protects the indexing below.
  ASSERT_EQ(open.errors.size(), static_cast<size_t>(kJsonMaxDepth + 1));
  EXPECT_EQ(open.errors[0], "JSON nested too deeply");
  EXPECT_EQ(open.errors[1], "Ran off end of JSON file");
  EXPECT_EQ(open.value, "null");
  EXPECT_EQ(open.consumed, 100000);
}

// Writes a value at depth 0 and checks the result code.
std::string Write(const KdvHold& v, int expect = 1) {
  Str s;
  EXPECT_EQ(JSONwrite(v, s, 0, 3), expect);
  return s.Text();
}

// Fixes the exact text: two spaces per level, shortest number forms, and [] for any empty list.
TEST(JSONwrite, Layout) {
  KdvInterp in;
  EXPECT_EQ(Write(KdvHold()), "null");
  EXPECT_EQ(Write(NewDoubleThing(&in, 3, 1)), "3");
  EXPECT_EQ(Write(NewDoubleThing(&in, 0.1, 1)), "0.1");
  EXPECT_EQ(Write(NewDoubleThing(&in, -2.5e-7, 1)), "-2.5e-07");
  EXPECT_EQ(Write(NewDoubleThing(&in, 1e20, 1)), "100000000000000000000");
  EXPECT_EQ(Write(NewDoubleThing(&in, 1.0 / 3.0, 1)), "0.3333333333333333");
  EXPECT_EQ(Write(NewBooleanThing(&in, true, 1)), "true");
  EXPECT_EQ(Write(NewBooleanThing(&in, false, 1)), "false");
  EXPECT_EQ(Write(NewStringThing(&in, "q\"b\\n\nr\rt\t\x01\x1f\xC3\xA9/", 1)),
            "\"q\\\"b\\\\n\\nr\\rt\\t\\u0001\\u001F\xC3\xA9/\"");
  EXPECT_EQ(Write(NewListThing(&in, 1)), "[]");

  KdvHold arr = NewListThing(&in, 1);
  ListAppend(arr, nullptr, NewDoubleThing(&in, 1, 1));
  ListAppend(arr, nullptr, NewDoubleThing(&in, 2, 1));
  EXPECT_EQ(Write(arr), "[\n  1,\n  2\n]");

  // One named element is enough to make the list an object. Elements with no name or an empty one
  // are then named by their position counted from 1, so the second becomes element2 and the third
  // element3.
  KdvHold obj = NewListThing(&in, 1);
  ListAppend(obj, "a", NewDoubleThing(&in, 1, 1));
  ListAppend(obj, nullptr, NewStringThing(&in, "x", 1));
  ListAppend(obj, "", KdvHold());
  ListAppend(obj, "list", arr);
  ListAppend(obj, "empty", NewListThing(&in, 1));
  EXPECT_EQ(Write(obj),
            "{\n"
            "  \"a\": 1,\n"
            "  \"element2\": \"x\",\n"
            "  \"element3\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
  Str deeper;
  // At depth 2 the elements are indented by (2 + 1) * 2 = 6 spaces and the closing bracket by 4.
  // The opening bracket gets no indent, as it follows whatever the caller has already written.
  EXPECT_EQ(JSONwrite(arr, deeper, 2, 1), 1);
  EXPECT_STREQ(deeper.Text(), "[\n      1,\n      2\n    ]");
}


// Every number written reads back to the same double, sign of zero included.
TEST(JSONwrite, NumbersReadBackExactly) {
  ScriptedUi ui;
  KdvInterp in;
  const double values[] = {1.0 / 3.0, 1e-300, 123456.789012345, -0.0, 9007199254740993.0,
                           1152921504606846976.0, -18446744073709551616.0, 0.1 + 0.2,
                           3.141592653589793, 5e-324, 1.7976931348623157e308, -2.5e-7,
                           1234.5678901234567, 6.02214076e23};
  for (double d : values) {
    Str s;
    ASSERT_EQ(JSONwrite(KdvHold::Adopt(NewDoubleThing(&in, d, 1)), s, 0, 1), 1);
    // The cursor points into the text held by s, so s must stay alive until the read is done.
    const char* cur = s.Text();
    KdvHold back = JSONread(&in, &cur, 1);
    ASSERT_TRUE(back.Get()) << s.Text();
    const double r = back.Get()->ToDouble();
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&r, &d, sizeof d), 0) << s.Text() << " for " << d;
  }
  // The shortest form: no more digits than the value needs.
  Str tenth;
  JSONwrite(KdvHold::Adopt(NewDoubleThing(&in, 0.1 + 0.2, 1)), tenth, 0, 1);
  // This sum needs all 17 digits; with 16 it would read back as 0.3, a different double.
  EXPECT_STREQ(tenth.Text(), "0.30000000000000004");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(in.LiveValues(), 0);
}

// An unsupported element disappears together with its name and comma while its neighbours are
// still written, and the -1 from an inner list carries through to the outermost result.
TEST(JSONwrite, OtherTypesAreLeftOutAndReported) {
  ScriptedUi ui;
  KdvInterp in;
  {
    KdvHold vec = new VectorThing(&in, Vector(1, 2, 3), 1);  // a kind JSON cannot hold
    EXPECT_EQ(Write(vec, -1), "");

    KdvHold inner = NewListThing(&in, 1);
    ListAppend(inner, nullptr, vec);
    ListAppend(inner, nullptr, NewDoubleThing(&in, 5, 1));
    KdvHold outer = NewListThing(&in, 1);
    ListAppend(outer, "v", vec);
    ListAppend(outer, "in", inner);
    ListAppend(outer, "only", KdvHold());
    EXPECT_EQ(Write(outer, -1), "{\n  \"in\": [\n    5\n  ],\n  \"only\": null\n}");
  }
  // One box comes from writing the vector alone and two from the outer list, which meets it
  // directly and again inside "in".
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0].text,
            "Run-time error, line 3, Unknown object type in JSONwrite, must be List, String, Double, or null\n");
  EXPECT_EQ(in.ErrorCount(), 3);
  EXPECT_EQ(in.LiveValues(), 0);
}

// A list whose only element is itself.
class SelfList : public ListThing {
 public:
  using ListThing::ListThing;
  int32_t Count() override { return 1; }
  // The list is returned by the accessor without being stored as an element, so no reference cycle
  // keeps it alive and the live count can still reach zero.
  KdvRef* GetChild(int32_t) override { return this; }
};

TEST(JSONwrite, NestingDepthIsLimited) {
  ScriptedUi ui;
  KdvInterp in;
  {
    KdvHold top = NewListThing(&in, 1);
    KdvHold cur = top;
    // Every list holds its own level number, counted from 0, ahead of the next list, so the
    // numbers in the output show how deep writing went: 255 appears and 256 does not.
    for (int i = 0; i < kJsonMaxDepth + 10; ++i) {
      KdvHold next = NewListThing(&in, 1);
      ListAppend(cur, nullptr, NewDoubleThing(&in, i, 1));
      ListAppend(cur, nullptr, next);
      cur = next;
    }
    ListAppend(cur, nullptr, NewDoubleThing(&in, -1, 1));
    Str s;
    EXPECT_EQ(JSONwrite(top, s, 0, 1), -1);
    // Levels below the refused one are not visited, so ten surplus levels still give a single
    // error.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("JSON nested too deeply"), std::string::npos);
    EXPECT_NE(std::string(s.Text()).find("255"), std::string::npos);
    EXPECT_EQ(std::string(s.Text()).find("256"), std::string::npos);

    // A list that holds itself ends in the same error rather than recursing on.
    KdvHold loop = KdvHold::Adopt(new SelfList(&in, 1));
    Str t;
    EXPECT_EQ(JSONwrite(loop, t, 0, 1), -1);
    EXPECT_EQ(ui.boxes.size(), 2u);
  }
  EXPECT_EQ(in.LiveValues(), 0);
}

// The text is already in the writer's own layout and number style, such as 1e-05, so reading and
// writing it must reproduce it byte for byte.
TEST(JSON, RoundTrip) {
  ScriptedUi ui;
  KdvInterp in;
  const std::string text =
      "{\n"
      "  \"name\": \"Caf\xC3\xA9 \\\"quoted\\\" \\\\ \xE6\x97\xA5\xE6\x9C\xAC\\n\\u0007\",\n"
      "  \"numbers\": [\n"
      "    0,\n"
      "    -1.5,\n"
      "    1e-05,\n"
      "    123456789012\n"
      "  ],\n"
      "  \"flags\": {\n"
      "    \"a \\\"quoted\\\" \\\\ name\": 1,\n"
      "    \"on\": true,\n"
      "    \"off\": false,\n"
      "    \"none\": null\n"
      "  },\n"
      "  \"nested\": [\n"
      "    [],\n"
      "    [\n"
      "      \"x\"\n"
      "    ]\n"
      "  ]\n"
      "}";
  const char* cur = text.c_str();
  KdvHold v = JSONread(&in, &cur, 1);
  EXPECT_EQ(cur, text.c_str() + text.size());
  Str out;
  EXPECT_EQ(JSONwrite(v, out, 0, 1), 1);
  EXPECT_EQ(std::string(out.Text()), text);
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
