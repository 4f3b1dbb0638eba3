/*
 * Checks the YAML writer and reader against fixed tables and then against PyYAML. Values come in
 * as JSON text and what the reader returns is written out as JSON, so results are compared as
 * text. A RecordingHost is installed before the interpreter, which lets a test count error boxes
 * as well as look at the value. The PyYAML test passes its trees through files in a temporary
 * directory: one script generates them, the C++ side converts in both directions, and a second
 * script compares.
 */
#include "kodrel/yaml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kodrel/json.h"
#include "kodrel/testkit.h"
#include "support/tempdir.h"

namespace {

// A value as compact JSON text (the landed writer), for comparisons.
std::string JsonOf(KdvRef* v) {
  Str t;
  JSONwrite(v, t, 0, 1);
  std::string s;
  bool inString = false;
  for (const char* p = t.Text(); *p; ++p) {
    // An escape is copied as a pair, so an escaped quote does not flip inString. In "a\" b" the
    // blank after \" still counts as inside the string and is kept, while blanks and line ends
    // between tokens are dropped.
    if (inString && *p == '\\' && p[1]) {
      s += *p++;
      s += *p;
      continue;
    }
    if (*p == '"') inString = !inString;
    if (inString || (*p != '\n' && *p != ' ')) s += *p;
  }
  return s;
}

KdvHold FromJson(KdvInterp& in, const std::string& text) {
  const char* c = text.c_str();
  return JSONread(&in, &c, 1);
}

std::string Write(KdvRef* v) {
  Str out;
  YamlFromValue(v, 1, out);
  return out.Text();
}

// The whole text has to be a number: an optional sign, a digit on at least one side of the point,
// and at least one digit after an e. Blanks at either end and the hex form are refused.
TEST(Yaml, NumberTexts) {
  for (const char* yes : {"5", "-0.5", ".5", "5.", "1e3", "+2E-7"}) EXPECT_EQ(IsNumberText(yes), 1) << yes;
  for (const char* no : {"", ".", "1e", "0x10", " 5", "5 ", "+", "1e+"}) EXPECT_EQ(IsNumberText(no), 0) << no;
}

// A top-level list is written as a series of documents, each closed by a --- line, so [[1,2],[3]]
// gives two. A keyed list or a scalar is one document without a final line end. Strings that a
// YAML reader could take for another type (12, yes, 0x10, a date) are quoted, and so is the key
// "1"; an empty inner list is written as [].
TEST(Yaml, WriterEdgeCases) {
  RecordingHost host;
  KdvInterp in;
  struct Case {
    const char* json;
    const char* yaml;
  } cases[] = {
      {"[[1,2],[3]]", "- 1\n- 2\n---\n- 3\n---\n"},
      {"{\"a\":1,\"b\":[\"x\",\"y\"]}", "a: 1\nb: \n  - x\n  - y"},
      {"\"12\"", "\"12\""},
      {"\"true\"", "\"true\""},  // would read back as a boolean
      {"\"a\\tb\"", "\"a\\tb\""},
      {"\"\\u001b\"", "\"\\x1B\""},
      {"\"plain text, ok_1.5-x\"", "plain text, ok_1.5-x"},
      {"\"yes\"", "\"yes\""},
      {"\"0x10\"", "\"0x10\""},
      {"\"2001-12-14\"", "\"2001-12-14\""},
      {"\"trail \"", "\"trail \""},
      {"{\"1\":\"v\",\"ok\":true}", "\"1\": v\nok: true"},
      {"[[[]],{\"k\":[]}]", "- []\n---\nk: []\n---\n"},
      {"2.5", "2.5"},
      {"1e20", "100000000000000000000"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    KdvHold v = FromJson(in, c.json);
    EXPECT_EQ(Write(v.Get()), c.yaml) << c.json;
  }
  EXPECT_TRUE(host.texts.empty());
}

// The reader returns a list of documents, so a lone true gives [true] and empty text gives [null].
// Inside brackets blanks around an item are trimmed and a last comma adds nothing, so [a, 5 ,]
// gives "a" and the number 5; in block form "5 " keeps its blank and stays a string. Duplicate
// keys are both kept, in order.
TEST(Yaml, ReaderEdgeCases) {
  RecordingHost host;
  KdvInterp in;
  struct Case {
    const char* yaml;
    const char* json;   // of the document list; "" for an error
    const char* error;  // the message after "at YAML line N: "
  } cases[] = {
      {"- 1\n- 2\n---\n- 3\n---\n", "[[1,2],[3]]", ""},
      {"a: 1\nb: \n  - x\n  - y", "", "Unexpected missing eol in YAML"},
      {"a: 1\nb: \n  - x\n  - y\n", "[{\"a\":1,\"b\":[\"x\",\"y\"]}]", ""},
      {"\"a\\tb\"\n", "[\"a\\tb\"]", ""},
      {"\"\\x1B\"\n", "[\"\\u001B\"]", ""},
      {"[a,,b]\n", "[[\"a\",\"\",\"b\"]]", ""},
      {"[a, 5 ,]\n", "[[\"a\",5]]", ""},
      {"k: 1\nk: 2\n", "[{\"k\":1,\"k\":2}]", ""},
      {"'it''s'\n", "[\"it's\"]", ""},
      {"", "[null]", ""},
      {"---\n- 1\n", "[null,[1]]", ""},
      {"a:\nb: 1\n", "[{\"a\":{\"b\":1}}]", ""},
      {"k: 5 \n", "[{\"k\":\"5 \"}]", ""},
      {"true\n", "[true]", ""},
      {"\"unclosed", "", "Ran off end of YAML file"},
      {"[1, 2", "", "Ran off end of YAML file"},
      {"[1 2]\n", "[[\"1 2\"]]", ""},
      {"[[1] 2]\n", "", "Missing comma in inline [] list in YAML file"},
      {"{a: [1] b}\n", "", "Missing comma in YAML file"},
      {"- a\nb: 1\n", "", "Unexpected array data in YAML"},
      {"\"a\":1\n", "", "Need space after colon in YAML"},
      {"- 1\n- - 2\n  - {a: [x, 'y'], \"b c\": 3}\n", "[[1,[2,{\"a\":[\"x\",\"y\"],\"b c\":3}]]]", ""},
      {"\"\\u00e9\\U0001F600\"\n", "[\"\xc3\xa9\xf0\x9f\x98\x80\"]", ""},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so the boxes counted below belong to this text alone.
    host.texts.clear();
    KdvHold v(YamlToValue(&in, c.yaml, 3));
    if (*c.error) {
      EXPECT_FALSE(v) << c.yaml;
      // This must stop the test on failure: Message(0) reads the box with at(), which throws if
      // none was recorded.
      ASSERT_EQ(host.texts.size(), 1u) << c.yaml;
      const std::string m = host.Message(0);
      // Message has already cut the run-time prefix, leaving "at YAML line N: " and the text. The
      // part after the first ": " is compared with the row, and rfind from position 0 tests that
      // the message starts with the YAML prefix.
      EXPECT_EQ(m.substr(m.find(": ") + 2), c.error) << c.yaml << " -> " << m;
      EXPECT_EQ(m.rfind("at YAML line ", 0), 0u) << m;
    } else {
      ASSERT_TRUE(v) << c.yaml << ": " << (host.texts.empty() ? "" : host.texts[0]);
      EXPECT_EQ(JsonOf(v.Get()), c.json) << c.yaml;
      // The streamed part is evaluated only on failure, when texts[0] is sure to exist.
      EXPECT_TRUE(host.texts.empty()) << c.yaml << ": " << host.texts[0];
    }
  }
  // Inline nesting is bounded.
  std::string deep(300, '[');
  deep += "\n";
  host.texts.clear();
  EXPECT_FALSE(YamlToValue(&in, deep.c_str(), 1));
  // One box for the whole text, not one for each open bracket.
  EXPECT_EQ(host.texts.size(), 1u);
}

// A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Seeded trees (nested lists, keyed lists, strings with control bytes, UTF-8
// and look-alikes of numbers and booleans, numbers, booleans): every document
// our writer makes loads in PyYAML's safe_load to the same structure, and
// PyYAML's block and flow dumps of the same trees read back here to the same
// values.
TEST(Yaml, AgreesWithPyYaml) {
  if (std::system("/usr/bin/python3 -c 'import yaml' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3-yaml";
  TempDir dir;
  const char gen[] = R"(
import json, random, re, sys, yaml
d = sys.argv[1]; rnd = random.Random(246)
words = ['true', 'False', 'null', 'yes', 'No', 'on', 'OFF', '~', '12', '-3.5', '0x10', '1e3', '.5', '2001-12-14',
         'plain', 'two words', 'a: b', '- x', "it's", 'caf\u00e9', '\u65e5\u672c', 'tab\there', 'esc\x1b', 'nl\nx', '']
def scalar():
    k = rnd.randrange(4)
    if k == 0: return rnd.choice(words)
    if k == 1: return rnd.randrange(-1000, 1000) / 8
    if k == 2: return rnd.choice([True, False])
    return ''.join(rnd.choice('abcXYZ019 .,_-') for _ in range(rnd.randrange(1, 8))).strip() or 'q'
def tree(depth):
    k = rnd.randrange(3) if depth < 4 else 0
    if k == 0: return scalar()
    if k == 1: return [tree(depth + 1) for _ in range(rnd.randrange(0, 4))]
    keys = rnd.sample(['a', 'b', 'key one', 'K_2', 'x.y'], rnd.randrange(1, 4))
    return {key: tree(depth + 1) for key in keys}
for i in range(200):
    t = {'root': tree(0), 'n': i}
    json.dump(t, open('%s/%d.json' % (d, i), 'w'), ensure_ascii=False)
    safe = json.loads(json.dumps(t))
    def clean(v):
        # The subset: no line breaks, tabs or control bytes, and no strings
        # that PyYAML leaves plain but this reader takes for numbers (1e3, 009).
        if isinstance(v, str):
            s = ''.join(c for c in v if ord(c) >= 32)
            return 's' + s if re.match(r'^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$', s) else s
        if isinstance(v, list): return [clean(x) for x in v]
        if isinstance(v, dict): return {k: clean(x) for k, x in v.items()}
        return v
    c = clean(safe)
    json.dump(c, open('%s/%d.clean.json' % (d, i), 'w'), ensure_ascii=False)
    open('%s/%d.block.yaml' % (d, i), 'w').write(yaml.safe_dump(c, default_flow_style=False, allow_unicode=True, width=10**9))
    open('%s/%d.flow.yaml' % (d, i), 'w').write(yaml.safe_dump(c, default_flow_style=True, allow_unicode=True, width=10**9))
)";
  // The unnamed stream is destroyed at the end of the statement, which flushes the file before
  // Python opens it.
  std::ofstream(dir.File("gen.py")) << gen;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.File("gen.py") + " " + dir.Path()).c_str()), 0);
  RecordingHost host;
  KdvInterp in;
  // The count must match range(200) in both scripts. Our writer gets the full tree; the reader
  // gets PyYAML's dumps of the cleaned one, where for example the string 1e3 has become s1e3.
  for (int i = 0; i < 200; ++i) {
    const std::string base = dir.Path() + "/" + std::to_string(i);
    KdvHold v = FromJson(in, Slurp(base + ".json"));
    ASSERT_TRUE(v) << i;
    std::ofstream(base + ".ours.yaml", std::ios::binary) << Write(v.Get());
    for (const char* kind : {"block", "flow"}) {
      const std::string text = Slurp(base + "." + kind + ".yaml");
      KdvHold docs(YamlToValue(&in, text.c_str(), 1));
      ASSERT_TRUE(docs) << base << "." << kind << ": " << (host.texts.empty() ? "" : host.texts.back()) << "\n" << text;
      // The generated root is a keyed list, hence exactly one document, and child 0 is the tree
      // itself.
      ASSERT_EQ(docs->Count(), 1);
      Str t;
      JSONwrite(docs->GetChild(0), t, 0, 1);
      std::ofstream(base + "." + kind + ".back.json", std::ios::binary) << t.Text();
    }
  }
  EXPECT_TRUE(host.texts.empty()) << host.texts[0];
  // Comparing with [want] also demands a single document. Python treats 5 and 5.0 as equal, so a
  // whole number may come back in either form.
  const char check[] = R"(
import json, sys, yaml
d = sys.argv[1]; bad = 0
for i in range(200):
    want = json.load(open('%s/%d.json' % (d, i)))
    docs = list(yaml.safe_load_all(open('%s/%d.ours.yaml' % (d, i), encoding='utf-8').read()))
    if docs != [want]: bad += 1; print('ours', i, docs, want)
    clean = json.load(open('%s/%d.clean.json' % (d, i)))
    for kind in ('block', 'flow'):
        back = json.load(open('%s/%d.%s.back.json' % (d, i, kind)))
        if back != clean: bad += 1; print(kind, i, back, clean)
sys.exit(1 if bad else 0)
)";
  std::ofstream(dir.File("check.py")) << check;
  // Both output streams go to a file, so that a failure can print the differing trees.
  const std::string cmd = "/usr/bin/python3 " + dir.File("check.py") + " " + dir.Path() + " > " + dir.File("check.out") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir.File("check.out"));
}

}  // namespace
