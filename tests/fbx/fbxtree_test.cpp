// The record tree's binary and ASCII forms, and the readers on hostile input:
// truncations, huge counts, deflate bombs, deep nesting and unknown codes all
// fail with a reason, in bounded memory, without reading past the input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fbx/fbxscene.h"
#include "fbx/fbxtree.h"

using namespace zv::fbx;

namespace {

// The binary and ASCII tests share this tree. Each reference is finished with before another
// record joins the same list, so growth of that list cannot leave one dangling: k is filled before
// Small is added, and a is last used before Beta.
FileTree SampleTree(uint32_t version) {
  FileTree t;
  t.version = version;
  FileRecord& a = t.top.emplace_back("Alpha");
  a.Add(FileValue::Int(-5)).Add(FileValue::Dbl(0.1)).Add(FileValue::Text("x\"y")).Add(FileValue::Bool(true));
  a.Add(FileValue::Int32(7));
  FileRecord& k = a.Kid("Kid");
  FileValue big;
  big.type = 'd';
  // Steps of 0.5 from -3.25 to 46.25 are exact in binary, so the values can be compared after
  // reading without a tolerance.
  for (int i = 0; i < 100; ++i) big.ad.push_back(i * 0.5 - 3.25);  // deflated
  k.Add(big);
  FileRecord& k2 = a.Kid("Small");
  FileValue small;
  small.type = 'i';
  small.ai = {1, -2, 3};
  k2.Add(small);
  a.Kid("Empty");
  // The explicit length is needed because the text holds a zero byte, where a plain literal would
  // end: 4 letters, 2 separator bytes and 5 letters make 11.
  t.top.emplace_back("Beta").Add(FileValue::Text(std::string("Name\0\1Model", 11)));
  return t;
}

// Record a is the one written, b the one read back. The list sizes are asserted before b is
// indexed. An ASSERT leaves only the current call, so sibling records are still compared after one
// of them fails.
void ExpectSame(const FileRecord& a, const FileRecord& b, bool ascii) {
  ASSERT_EQ(a.name, b.name);
  ASSERT_EQ(a.values.size(), b.values.size()) << a.name;
  for (size_t k = 0; k < a.values.size(); ++k) {
    const FileValue &x = a.values[k], &y = b.values[k];
    if (x.IsArray()) {
      ASSERT_EQ(x.Count(), y.Count());
      for (size_t j = 0; j < x.Count(); ++j) EXPECT_EQ(x.At(j), y.At(j));
    } else if (x.type == 'S') {
      // ASCII writes object names "Class::Name".
      const bool name = x.s.find(std::string("\0\1", 2)) != std::string::npos;
      // The expected text is fixed to the one object name in SampleTree, so another name there
      // needs a change here too.
      EXPECT_EQ(ascii && name ? "Model::Name" : x.s, y.s);
    } else if (x.type == 'C' && ascii) {
      EXPECT_EQ(x.i ? "T" : "F", y.s);
    } else {
      // Comparing as doubles lets integers of different width match, since the type codes
      // themselves are not compared. The value 0.1 must come back to the last bit, from text as
      // well.
      EXPECT_EQ(x.AsDouble(), y.AsDouble()) << a.name << " value " << k;
    }
  }
  ASSERT_EQ(a.kids.size(), b.kids.size()) << a.name;
  for (size_t k = 0; k < a.kids.size(); ++k) ExpectSame(a.kids[k], b.kids[k], ascii);
}

bool Read(const std::string& bytes, FileTree& t, std::string& err, uint64_t cap = 64u << 20) {
  ReadLimits lim;
  lim.maxBytes = cap;
  return ReadTree(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), t, err, lim);
}

// A binary file of one top-level record holding the given value bytes.
std::string OneValueFile(const std::string& value) {
  std::string b("Kaydara FBX Binary  \0\x1a\0", 23);
  const uint32_t version = 7400;
  // The numbers are copied in the machine's own byte order, which matches the file's order on a
  // little-endian machine.
  b.append(reinterpret_cast<const char*>(&version), 4);
  const uint32_t start = uint32_t(b.size());
  // End offsets count from the start of the file. The header takes 13 bytes (three 4-byte numbers
  // and the name length) and the name 1, so a 5-byte value starting at 27 ends at 46.
  const uint32_t end = start + 13 + 1 + uint32_t(value.size());
  const uint32_t one = 1, len = uint32_t(value.size());
  b.append(reinterpret_cast<const char*>(&end), 4);
  b.append(reinterpret_cast<const char*>(&one), 4);
  b.append(reinterpret_cast<const char*>(&len), 4);
  b.push_back(1);
  b.push_back('V');
  b += value;
  // A header of zeros is the null record that closes the top-level list. No footer follows it, so
  // a case must fail on its value to give the expected reason.
  b.append(13, '\0');
  return b;
}

// The count and encoding are written as given and may contradict the data, which is what the
// hostile cases rely on. The stored byte length always matches the data.
std::string ArrayValue(char type, uint32_t count, uint32_t enc, const std::string& data) {
  std::string v(1, type);
  const uint32_t len = uint32_t(data.size());
  v.append(reinterpret_cast<const char*>(&count), 4);
  v.append(reinterpret_cast<const char*>(&enc), 4);
  v.append(reinterpret_cast<const char*>(&len), 4);
  return v + data;
}

std::string Deflate(const std::string& raw) {
  // compressBound gives the worst-case size and compress2 then puts the real length in n. Without
  // the resize, spare zero bytes would follow the stream and be counted in the array's stored
  // length.
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  z.resize(n);
  return z;
}

}  // namespace

TEST(FbxTree, EveryFormReadsBackRecordByRecord) {
  // 7.1 to 7.4 with 32-bit offsets, 7.5 to 7.7 with 64-bit ones.
  for (uint32_t version : {7100u, 7300u, 7400u, 7500u, 7700u}) {
    for (bool ascii : {false, true}) {
      const FileTree t = SampleTree(version);
      std::string bytes, err;
      ASSERT_TRUE(ascii ? WriteAscii(t, bytes, err) : WriteBinary(t, bytes, err)) << err;
      FileTree back;
      ASSERT_TRUE(Read(bytes, back, err)) << err;
      EXPECT_EQ(back.ascii, ascii);
      if (!ascii) EXPECT_EQ(back.version, version);
      ASSERT_EQ(back.top.size(), t.top.size());
      for (size_t k = 0; k < t.top.size(); ++k) ExpectSame(t.top[k], back.top[k], ascii);
    }
  }
}

TEST(FbxTree, BinaryLayoutFollowsTheVersion) {
  // 7.4: 13-byte record headers with 32-bit offsets; 7.5: 25 bytes, 64-bit.
  for (uint32_t version : {7400u, 7500u}) {
    FileTree t;
    t.version = version;
    t.top.emplace_back("A").Add(FileValue::Int32(1));
    std::string b, err;
    ASSERT_TRUE(WriteBinary(t, b, err));
    const size_t hdr = version >= 7500 ? 25 : 13;
    // The zero start matters for 7.4, where only 4 of the 8 bytes are filled by the copy.
    uint64_t end = 0;
    std::memcpy(&end, b.data() + 27, version >= 7500 ? 8 : 4);
    // That is 46 for 7.4 and 58 for 7.5. The value's 5 bytes are its type code and a 4-byte
    // integer.
    EXPECT_EQ(end, 27 + hdr + 1 + 5);  // header, name "A", one 'I' value
    EXPECT_EQ(b[27 + hdr - 1], 1);     // name length
    EXPECT_EQ(b.size() % 16, 0u);      // footer ends 16-aligned
  }
  FileTree bad;
  bad.version = 6100;
  std::string b, err;
  EXPECT_FALSE(WriteBinary(bad, b, err));
}

TEST(FbxTree, LargeArraysAreDeflatedSmallOnesNot) {
  FileTree t = SampleTree(7400);
  std::string b, err;
  ASSERT_TRUE(WriteBinary(t, b, err));
  // The 100-double array is stored with encoding 1, the 3-int array with 0.
  const size_t d = b.find(std::string("d\x64\0\0\0", 5));
  ASSERT_NE(d, std::string::npos);
  uint32_t enc;
  // The encoding follows the type code and the 4-byte count, hence the 5. This array has 800 raw
  // bytes, the other one only 12.
  std::memcpy(&enc, b.data() + d + 5, 4);
  EXPECT_EQ(enc, 1u);
  const size_t i = b.find(std::string("i\x03\0\0\0", 5));
  ASSERT_NE(i, std::string::npos);
  std::memcpy(&enc, b.data() + i + 5, 4);
  EXPECT_EQ(enc, 0u);
}

TEST(FbxTree, TruncatedAtEveryByteFailsWithAReason) {
  FileTree t = SampleTree(7400);
  std::string b, err;
  ASSERT_TRUE(WriteBinary(t, b, err));
  // Everything up to the end-of-list record: every cut must fail.
  const size_t full = b.find("\xfa\xbc\xab\x09");  // the footer follows the end-of-list record
  ASSERT_NE(full, std::string::npos);
  for (size_t n = 0; n < full; ++n) {
    FileTree back;
    std::string e;
    EXPECT_FALSE(Read(b.substr(0, n), back, e)) << "cut at " << n;
    EXPECT_FALSE(e.empty());
  }
  std::string a;
  ASSERT_TRUE(WriteAscii(t, a, err));
  for (size_t n = 0; n < a.size(); ++n) {
    FileTree back;
    std::string e;
    // Unlike a binary cut, a cut in the text can fall where what remains is still a complete file,
    // so success is allowed here and only a failure has to give a reason.
    if (!Read(a.substr(0, n), back, e)) EXPECT_FALSE(e.empty()) << "cut at " << n;
  }
}

TEST(FbxTree, CutsAndDamageInsideTheFooterAreReportedAsDamaged) {
  for (uint32_t version : {7400u, 7500u}) {
    std::string b, err;
    ASSERT_TRUE(WriteBinary(SampleTree(version), b, err));
    // The footer: id, padding to 16 bytes, 4 zeros, the version, 120 zeros, the end mark.
    const size_t foot = b.find("\xfa\xbc\xab\x09");
    ASSERT_NE(foot, std::string::npos);
    ASSERT_EQ(b.size() % 16, 0u);
    // Counted back from the end, because the padding after the id changes with the length of the
    // records and the distance from foot is not fixed.
    const size_t tail = b.size() - 16 - 120 - 4;  // where the version stands
    uint32_t v = 0;
    std::memcpy(&v, b.data() + tail, 4);
    ASSERT_EQ(v, version);
    FileTree whole;
    ASSERT_TRUE(Read(b, whole, err)) << err;
    struct Case {
      std::string what;
      std::string bytes;
    };
    std::vector<Case> cases;
    // The lengths sit on and beside the borders of the footer's parts: no footer at all, the id's
    // 16 bytes, the zeros, the version, and the end mark's first and last bytes.
    for (size_t keep : {foot, foot + 1, foot + 15, foot + 16, foot + 17, tail - 4, tail, tail + 3, tail + 4,
                        tail + 64, b.size() - 17, b.size() - 16, b.size() - 15, b.size() - 1})
      cases.push_back({"cut to " + std::to_string(keep) + " of " + std::to_string(b.size()), b.substr(0, keep)});
    std::string mark = b;
    mark.back() ^= 1;
    cases.push_back({"end mark damaged", mark});
    std::string ver = b;
    // Flipping the lowest bit turns 7400 into 7401, so the footer no longer agrees with the
    // version at the head of the file.
    ver[tail] ^= 1;
    cases.push_back({"footer version damaged", ver});
    for (const Case& c : cases) {
      FileTree t;
      std::string e;
      EXPECT_FALSE(Read(c.bytes, t, e)) << version << " " << c.what;
      EXPECT_NE(e.find("footer"), std::string::npos) << version << " " << c.what << ": " << e;
      // The records before the footer were whole, yet a failed read must not hand them out.
      EXPECT_TRUE(t.top.empty());
    }
    // An import of a file cut in its footer fails with that message.
    const std::string cut = b.substr(0, b.size() - 16);
    FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
    FbxImporter* imp = FbxImporter::Create(FbxManager::Create(), "");
    EXPECT_FALSE(imp->ImportFromMemory(scene, reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
    EXPECT_EQ(std::string(imp->GetStatus().GetErrorString()),
              "the file's footer after byte " + std::to_string(foot) + " is cut short or damaged (truncated?)");
    imp->Destroy();
    scene->Destroy();
  }
}

TEST(FbxTree, HostileFilesFailInBoundedMemory) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  // Array counts of 2^31 raw and deflated: refused before allocating.
  cases.push_back({"count 2^31 raw", OneValueFile(ArrayValue('d', 0x80000000u, 0, std::string(64, '\0'))), "memory"});
  // 2^31 doubles would take 16 GiB, far over the 64 MiB cap that Read sets by default.
  cases.push_back({"count 2^31 deflated", OneValueFile(ArrayValue('d', 0x80000000u, 1, Deflate(std::string(64, '\0')))), "memory"});
  // A deflate bomb: 1000 declared doubles, 64 MiB of zeros inside.
  cases.push_back({"deflate bomb", OneValueFile(ArrayValue('d', 1000, 1, Deflate(std::string(64u << 20, '\0')))), "larger"});
  // Fewer bytes inflated than declared, and a damaged stream.
  cases.push_back({"short inflate", OneValueFile(ArrayValue('d', 1000, 1, Deflate(std::string(800, '\1')))), "damaged"});
  // The first two bytes are a valid zlib header, so the failure comes from the stream behind it.
  cases.push_back({"damaged stream", OneValueFile(ArrayValue('i', 10, 1, std::string("\x78\x9c\xff\xff\xff", 5))), "damaged"});
  cases.push_back({"unknown encoding", OneValueFile(ArrayValue('i', 1, 7, std::string(4, '\0'))), "encoding"});
  // Three 4-byte integers need 12 bytes and only 8 are stored.
  cases.push_back({"raw size differs", OneValueFile(ArrayValue('i', 3, 0, std::string(8, '\0'))), "differs"});
  cases.push_back({"unknown value code", OneValueFile(std::string("Z\1\2\3\4", 5)), "unknown value type"});
  // The text claims 65535 bytes and has 3.
  cases.push_back({"text past record", OneValueFile(std::string("S\xff\xff\0\0abc", 8)), "past"});
  {
    // Depth 100 000: nested records, each closed by its null record.
    const int depth = 100000;
    std::string b("Kaydara FBX Binary  \0\x1a\0", 23);
    const uint32_t version = 7400;
    b.append(reinterpret_cast<const char*>(&version), 4);
    // Each level adds 14 bytes on the way in (header and one-letter name) and 13 on the way out
    // (null record), 2,700,027 bytes with the 27 at the head.
    const uint32_t total = 27 + uint32_t(depth) * 14 + uint32_t(depth) * 13;
    for (int k = 0; k < depth; ++k) {
      // The outermost record ends at total and each deeper one 13 bytes earlier, before its
      // parent's null record. All offsets are therefore valid and depth is the only thing left to
      // refuse.
      const uint32_t end = total - 13u * uint32_t(k), zero = 0;
      b.append(reinterpret_cast<const char*>(&end), 4);
      b.append(reinterpret_cast<const char*>(&zero), 4);
      b.append(reinterpret_cast<const char*>(&zero), 4);
      b.push_back(1);
      b.push_back('a');
    }
    // The extra 13 zeros close the top-level list.
    b.append(size_t(depth) * 13 + 13, '\0');
    cases.push_back({"depth 100000 binary", b, "deeper"});
    std::string a;
    for (int k = 0; k < depth; ++k) a += "a: {\n";
    for (int k = 0; k < depth; ++k) a += "}\n";
    cases.push_back({"depth 100000 ascii", a, "deeper"});
  }
  {
    // End offset pointing past the file, and before its own start.
    std::string b = OneValueFile("I\1\0\0\0");
    std::string past = b;
    const uint32_t far = 1u << 30;
    std::memcpy(&past[27], &far, 4);
    cases.push_back({"end past file", past, "out of range"});
    std::string back = b;
    // Byte 10 lies inside the file's head, before the record's start at 27. A reader that followed
    // it would go backwards.
    const uint32_t near = 10;
    std::memcpy(&back[27], &near, 4);
    cases.push_back({"end before start", back, "out of range"});
  }
  // The bytes d4 17 are 0x17d4, which is 6100.
  cases.push_back({"version 6100", std::string("Kaydara FBX Binary  \0\x1a\0\xd4\x17\0\0", 27), "version"});
  cases.push_back({"ascii array count", "V: *5 {\n a: 1,2,3\n}\n", "count"});
  cases.push_back({"ascii open text", "V: \"abc", "quote"});
  cases.push_back({"ascii stray brace", "}", "without"});
  cases.push_back({"ascii ends in an array count", "V: *", "end of the file"});
  for (const Case& c : cases) {
    FileTree t;
    std::string err;
    EXPECT_FALSE(Read(c.bytes, t, err)) << c.what;
    // The reason is matched as a part of the message, so a case that fails for some other cause is
    // caught.
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    EXPECT_TRUE(t.top.empty()) << c.what;
  }
}
