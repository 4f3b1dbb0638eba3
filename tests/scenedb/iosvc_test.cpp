/*
 * Checks how scene trees are written to gzip files and read back, along with the helpers for
 * upgrading, swapping and dumping their payloads. The central device is a pair of builders: one
 * makes a tree in memory, the other writes the same tree as raw bytes field by field, so the
 * reader and the writer are each compared with a stream neither of them produced. Both draw their
 * values from one sample function, and trees are compared through a canonical text that keeps
 * types, lengths, counts and payload bytes. The remaining tests hand the reader old record sizes,
 * cut or damaged files and oversized counts, and expect a reason in the error text and an empty
 * root. A few tests change process-wide state (memory limit, file-size limit, signal handler) and
 * put it back before they end.
 */
#include "scenedb/iosvc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scenedb/scene.h"
#include "support/expect_assert.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// ---- helpers -------------------------------------------------------------------

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Truncation matters because the cut-file tests write shorter and longer contents to the same
  // path in turn. The stream's destructor closes the file, so the bytes can be read as soon as
  // this returns.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The raw stream inside a gzip file.
std::string Gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  // ASSERT_ macros return without a value, so a helper that returns a string has to make do with
  // EXPECT_.
  EXPECT_NE(gz, nullptr);
  std::string out;
  char buf[65536];
  // gzread gives 0 at the end and -1 on an error, and both end the loop. A damaged file therefore
  // yields a shorter string, which the caller's comparison catches.
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(gz);
  return out;
}

// A raw stream wrapped in a gzip file of stored blocks.
void WriteGz(const std::string& path, const std::string& raw, const char* mode = "wb0") {
  // Level 0 in the default mode keeps the raw bytes uncompressed inside the container, which lets
  // the damage cases below aim at known offsets.
  gzFile gz = gzopen(path.c_str(), mode);
  ASSERT_NE(gz, nullptr);
  // An empty stream still becomes a complete gzip file, because gzclose writes the header and
  // trailer even when nothing was written.
  if (!raw.empty()) {
    ASSERT_EQ(gzwrite(gz, raw.data(), static_cast<unsigned>(raw.size())), static_cast<int>(raw.size()));
  }
  // Buffered data goes out here, so a write error may show up only in this result.
  ASSERT_EQ(gzclose(gz), Z_OK);
}

// Canonical form of a tree, exact to the byte.
void Canon(const NodeHdr* n, std::string& out) {
  // Two digits per byte, high half first. The length is 64 bits wide because the list case passes
  // count times element length.
  auto hex = [&](const void* p, int64_t len) {
    static const char* k = "0123456789abcdef";
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (int64_t i = 0; i < len; ++i) {
      out += k[b[i] >> 4];
      out += k[b[i] & 15];
    }
  };
  if (!n) {
    out += '_';
    return;
  }
  if (n->Type() == DT_NOD) {
    auto* t = static_cast<const NodeTab*>(n);
    // A table holding an empty slot and the int -7 becomes "T2[_,D3/4:f9ffffff]": count, then
    // type/length and the payload bytes as they lie in memory.
    out += "T" + std::to_string(t->Count()) + "[";
    for (int32_t i = 0; i < t->Count(); ++i) {
      if (i) out += ',';
      Canon(t->Get(i), out);
    }
    out += ']';
  } else if (n->Type() == DT_LIS) {
    auto* l = static_cast<const ListHdr*>(n);
    out += "L" + std::to_string(l->Elem_Type()) + "/" + std::to_string(l->Elem_Len()) + "/" +
           std::to_string(l->Count()) + "<";
    // The default element is part of the text, so two lists with equal elements but different
    // defaults compare as different.
    hex(l->Default(), l->Elem_Len());
    out += ">";
    hex(l->Data(), static_cast<int64_t>(l->Count()) * l->Elem_Len());
  } else {
    auto* d = static_cast<const Datum*>(n);
    out += "D" + std::to_string(d->Type()) + "/" + std::to_string(d->Elem_Len()) + ":";
    hex(d->Bytes(), d->Elem_Len());
  }
}

std::string Canon(const NodeTab& t) {
  std::string s;
  Canon(&t, s);
  return s;
}

// Field-by-field writer of payloads and streams in either byte order.
class Out {
 public:
  explicit Out(bool be) : be_(be) {}
  template <class T>
  Out& Num(T v) {
    // The value's bytes are taken in host order and reversed for big-endian, so this counts on a
    // little-endian host: I32(1) gives 01 00 00 00, or 00 00 00 01 when be_ is set.
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (be_) std::reverse(b, b + sizeof(T));
    s.append(b, sizeof(T));
    return *this;
  }
  Out& I16(int16_t v) { return Num(v); }
  Out& I32(int32_t v) { return Num(v); }
  Out& I64(int64_t v) { return Num(v); }
  Out& F32(float v) { return Num(v); }
  Out& F64(double v) { return Num(v); }
  // Bytes are appended as they are in both orders. Text and payloads that were already built in
  // the right order go through here; a number added this way would not be swapped.
  Out& Raw(const std::string& r) {
    s += r;
    return *this;
  }
  Out& Zeros(int n) { return Raw(std::string(static_cast<size_t>(n), '\0')); }
  bool be() const { return be_; }
  std::string s;

 private:
  bool be_;
};

// Every datum type with a sample payload, built field by field in the given order.
const std::vector<int32_t> kAllTypes = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                        20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 99};

// The salt shifts a field in most types, so that list elements differ from each other and from the
// default element; a few types ignore it. The same type, salt and order give the same bytes each
// time, which is what lets BuildTree and BuildStream agree without sharing data.
std::string Sample(int32_t type, bool be, int salt = 0) {
  Out o(be);
  const double s = salt;
  switch (type) {
    case DT_INT: o.I32(-7 - salt); break;
    case DT_DBL: o.F64(2.5 + s); break;
    case DT_STR: o.Raw(std::string("hello") + char('0' + salt) + std::string(1, '\0')); break;
    case DT_VEC: o.F64(1 + s).F64(2).F64(3); break;
    case DT_XFORM:
      for (int i = 0; i < 12; ++i) o.F64(0.5 * i + s);
      break;
    case DT_TRKKEY: o.I32(12 + salt).F32(1.5f).F32(-2.25f); break;
    case DT_TRKHIST: o.I32(3 + salt).F32(0.5f).F32(1.5f).F32(0.25f); break;
    case DT_OLDXFKEY:
      for (int i = 0; i < 12; ++i) o.F64(i + s);
      o.I32(1).I32(7);
      break;
    case DT_FOVKEY: o.F64(45.5 + s).I32(1).I32(2); break;
    case DT_FACE: o.I32(9 + salt).I32(1).I32(2).I32(3); break;
    case DT_POINT: o.F64(0.5 + s).F64(-1.5); break;
    case 14: o.Raw("\x01\x02\x03"); break;
    case DT_BLIP: o.F64(3.5 + s).I32(1).I32(2).F32(0.5f).F32(0.75f).I16(1).I16(-2).I16(3).I16(4); break;
    case DT_COARSE:
      // Four bytes of padding bring the doubles to offset 8, for 4 + 4 + 20 * 8 = 168 bytes. The
      // old 164-byte form tested further down lacks them.
      o.I32(5 + salt).Zeros(4);
      for (int i = 0; i < 20; ++i) o.F64(i * 0.25);
      break;
    case DT_ROTOKEY: o.I32(1).F32(0.5f + salt).F32(0.75f); break;
    // One 32-bit word carries two fields: the top bit is the enable flag and the rest the frame.
    // 0x8000002a lists as frame 42, enable 1. It is written as one number so that a big-endian
    // file swaps the whole word.
    case DT_ENAKEY: o.Num<uint32_t>(0x80000000u | static_cast<uint32_t>(42 + salt)); break;
    case DT_INDIVKEY: o.I32(3 + salt).F32(1.f).F32(2.f).F32(3.f); break;
    case DT_PRELEVKEY: o.I32(10 + salt).Zeros(4).F64(0.25).F64(0.5).F64(0.75); break;
    case DT_PREROIKEY: o.I32(11 + salt).Zeros(4).F64(1).F64(2).F64(3).F64(4); break;
    case DT_CHAR: o.Raw(std::string(1, static_cast<char>(-3 - salt))); break;
    case DT_AREALMAP:
      // 109 ints followed by 1136 single bytes, 436 + 1136 = 1572 in all. Only the ints follow the
      // byte order, so a reader that swapped the whole record would fail the big-endian test.
      for (int i = 0; i < 109; ++i) o.I32(i * 1000 + salt);
      for (int i = 0; i < 1136; ++i) o.Raw(std::string(1, static_cast<char>(i * 7)));
      break;
    case DT_GENKEY: o.F64(1.5 + s).F64(2.5).F64(3.5).I32(24).I32(2); break;
    case DT_KEYSEL: o.I32(1 + salt).I32(-2).I32(3); break;
    case DT_INTARR: o.I32(4 + salt).I32(5).I32(6).I32(7); break;
    case DT_TEXTURE: o.Raw("abcdefghij"); break;
    case DT_TEXALPHA: o.I32(0x01020304 + salt).I32(-1); break;
    case DT_VTXTRKLINK: o.I32(1 + salt).I32(2).I32(3); break;
    case DT_STROKEHDR:
      o.F32(0.5f + salt).F32(2.f).F32(0.25f).I32(4).I32(5).I32(1);
      for (int i = 0; i < 10; ++i) o.I32(i);
      break;
    case DT_TRIPLELINK: o.I32(1 + salt).I32(2).I32(3).I32(4).I32(5).F32(0.5f).F32(0.25f).F32(0.125f); break;
    case DT_LONGID: o.I64(1234567890123LL + salt); break;
    case DT_FVEC: o.F32(1.5f + salt).F32(2.5f).F32(3.5f); break;
    case DT_FLOAT: o.F32(0.125f + salt); break;
    case DT_HEXKEY:
      for (int i = 0; i < 6; ++i) o.F64(i + 0.5 + s);
      o.I32(1).I32(3);
      break;
    default: o.Raw("opaque-" + std::to_string(salt)); break;
  }
  return o.s;
}

int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }

// In-memory tree: slot 0 every datum type (one empty slot among them), slot 1
// empty, slot 2 a list of every type (default element and `elems` elements),
// slot 3 a DT_NUL placeholder, slot 4 a nested table with an empty list.
std::unique_ptr<NodeTab> BuildTree(int elems = 3) {
  auto root = std::make_unique<NodeTab>();
  // Reserve raises the count and not just the capacity: the new slots exist, empty, and are filled
  // by index afterwards. The same holds for the lists below, whose elements are written through
  // Elem without any append.
  root->Reserve(5);
  auto* values = new NodeTab;
  values->Reserve(static_cast<int32_t>(kAllTypes.size()) + 1);
  int32_t slot = 0;
  for (int32_t t : kAllTypes) {
    // Skipping slot 2 shifts the later types by one: the first two types sit at slots 0 and 1, and
    // the type at index i >= 2 sits at slot i + 1.
    if (slot == 2) ++slot;  // an empty slot among the values
    std::string p = Sample(t, false);
    values->Exchange(slot++, new Datum(t, p.data(), Len(p)));
  }
  // Exchange hands back the node that was in the slot, and the caller owns it. Deleting the result
  // frees a replaced node and does nothing for a slot that was empty.
  delete root->Exchange(0, values);
  auto* lists = new NodeTab;
  lists->Reserve(static_cast<int32_t>(kAllTypes.size()));
  for (size_t i = 0; i < kAllTypes.size(); ++i) {
    int32_t t = kAllTypes[i];
    // Salt 9 for the default keeps it apart from the elements, whose salts start at 0. BuildStream
    // has to use the same salt.
    std::string d = Sample(t, false, 9);
    if (t == 99) d.resize(4);  // elements of one length
    auto* l = new ListHdr(t, d.data(), Len(d));
    l->Reserve(elems);
    for (int k = 0; k < elems; ++k) {
      std::string e = Sample(t, false, k);
      // A list has one element length, but a sample can grow with its salt: "opaque-10" is longer
      // than "opaque-9". Cutting to the default's length keeps the copy below inside the element.
      e.resize(d.size());
      std::memcpy(l->Elem(k), e.data(), e.size());
    }
    delete lists->Exchange(static_cast<int32_t>(i), l);
  }
  delete root->Exchange(2, lists);
  delete root->Exchange(3, new Datum(DT_NUL, nullptr, 0));
  auto* nested = new NodeTab;
  nested->Reserve(1);
  auto* inner = new NodeTab;
  inner->Reserve(1);
  // No default bytes are given for this 32-byte element; the matching stream in BuildStream has 32
  // zero bytes in that place.
  delete inner->Exchange(0, new ListHdr(DT_GENKEY, nullptr, 32));
  delete nested->Exchange(0, inner);
  delete root->Exchange(4, nested);
  return root;
}

// The same tree as a raw stream, written field by field in either order. The
// DT_NUL placeholder is written as an empty slot.
std::string BuildStream(bool be, int elems = 3) {
  Out o(be);
  // The root has no type tag, just its count. In the big-endian stream the 5 reads little-endian
  // as 0x05000000 = 83886080, far above 65535, and that is how the reader can tell the order.
  o.I32(5);
  // A nested table is its tag, its count and then its slots.
  o.I32(DT_NOD).I32(static_cast<int32_t>(kAllTypes.size()) + 1);
  int32_t slot = 0;
  for (int32_t t : kAllTypes) {
    if (slot == 2) {
      // An empty slot is a single zero tag, with no size or payload after it.
      o.I32(0);
      ++slot;
    }
    std::string p = Sample(t, be);
    // A value is tag, size and payload.
    o.I32(t).I32(Len(p)).Raw(p);
    ++slot;
  }
  o.I32(0);  // slot 1 empty
  o.I32(DT_NOD).I32(static_cast<int32_t>(kAllTypes.size()));
  for (int32_t t : kAllTypes) {
    std::string d = Sample(t, be, 9);
    if (t == 99) d.resize(4);
    // A list record is tag, element type, element length, count, one default element and then the
    // elements. The default is there even when the count is 0, as in the last record of this
    // stream.
    o.I32(DT_LIS).I32(t).I32(Len(d)).I32(elems).Raw(d);
    for (int k = 0; k < elems; ++k) {
      std::string e = Sample(t, be, k);
      e.resize(d.size());
      o.Raw(e);
    }
  }
  o.I32(0);  // the placeholder
  o.I32(DT_NOD).I32(1).I32(DT_NOD).I32(1).I32(DT_LIS).I32(DT_GENKEY).I32(32).I32(0).Zeros(32);
  return o.s;
}

std::string CanonOfFile(const std::string& path, int* ok) {
  NodeTab t;
  *ok = ReadScene(t, path.c_str());
  // The tree is rendered whether or not the read worked, so callers check ok before they compare
  // the text.
  return Canon(t);
}

// ---- round trips ---------------------------------------------------------------------

TEST(SceneIo, EveryTypeRoundTripsByteForByte) {
  TempDir dir;
  auto tree = BuildTree();
  std::string expected = BuildStream(false);
  // The first pass empties slot 3 of the tree. The second still expects the same stream, because a
  // DT_NUL placeholder and an empty slot are both written as a zero tag.
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    std::string f = dir.File(compress ? "c.zvj" : "s.zvj");
    ASSERT_EQ(WriteScene(*tree, f.c_str(), compress), 1) << SceneIoErrorText();
    EXPECT_STREQ(SceneIoErrorText(), "");
    // The count is of raw stream bytes, so it is the same for the stored and the compressed file.
    EXPECT_EQ(SceneIoBytesWritten(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(Gunzip(f), expected);

    NodeTab back;
    ASSERT_EQ(ReadScene(back, f.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_STREQ(SceneIoReadErrorText(), "");
    // The placeholder comes back as an empty slot; everything else as it was.
    delete tree->Exchange(3, nullptr);
    EXPECT_EQ(Canon(back), Canon(*tree));
    std::string again = dir.File("again.zvj");
    ASSERT_EQ(WriteScene(back, again.c_str()), 1);
    EXPECT_EQ(Gunzip(again), expected);
  }
}

// True when every table and list under t holds exactly its slots or elements.
bool NoSpareCapacity(const NodeTab& t) {
  // Slots and elements are checked at each level, since one nested table with spare room is enough
  // to fail the whole tree.
  if (t.Capacity() != t.Count()) return false;
  for (int32_t i = 0; i < t.Count(); ++i) {
    const NodeHdr* c = t.Get(i);
    if (!c) continue;
    if (c->Type() == DT_NOD && !NoSpareCapacity(*static_cast<const NodeTab*>(c))) return false;
    if (c->Type() == DT_LIS) {
      const auto* l = static_cast<const ListHdr*>(c);
      if (l->Capacity() != l->Count()) return false;
    }
  }
  return true;
}

TEST(SceneIo, ReadNodesHoldNoSpareCapacity) {
  TempDir dir;
  auto tree = BuildTree(5000);  // lists long enough to grow in several pieces
  std::string f = dir.File("big.zvj");
  ASSERT_EQ(WriteScene(*tree, f.c_str()), 1) << SceneIoErrorText();
  NodeTab back;
  ASSERT_EQ(ReadScene(back, f.c_str()), 1) << SceneIoReadErrorText();
  EXPECT_TRUE(NoSpareCapacity(back));
  // Read lists still grow.
  ASSERT_TRUE(back.Get(2) && back.Get(2)->Type() == DT_NOD);
  auto* lists = static_cast<NodeTab*>(back.Get(2));
  // Counts the lists that were checked, so the test cannot pass by finding none.
  int grown = 0;
  for (int32_t i = 0; i < lists->Count(); ++i)
    if (lists->Get(i) && lists->Get(i)->Type() == DT_LIS) {
      auto* l = static_cast<ListHdr*>(lists->Get(i));
      const int32_t n = l->Count();
      // The arguments are how many, then where: three items at index n, the end, so 5000 elements
      // become 5003. The first new one must equal the default element.
      l->InsertItems(3, n);
      EXPECT_EQ(l->Count(), n + 3);
      EXPECT_EQ(std::memcmp(l->Elem(n), l->Default(), static_cast<size_t>(l->Elem_Len())), 0);
      ++grown;
    }
  EXPECT_GT(grown, 0);
}

TEST(SceneIo, EmptyDatabaseAndSceneDbForms) {
  TempDir dir;
  std::string f = dir.File("empty.zvj");
  SceneDb db;
  ASSERT_EQ(WriteScene(db, f.c_str()), 1);
  // A root count of 0 and nothing more.
  EXPECT_EQ(Gunzip(f), std::string(4, '\0'));
  EXPECT_EQ(SceneIoBytesWritten(), 4);

  SceneDb back;
  ASSERT_EQ(ReadScene(back, f.c_str()), 1);
  EXPECT_EQ(back.Root()->Count(), 0);

  // A database with values reads into a SceneDb root.
  auto tree = BuildTree();
  ASSERT_EQ(WriteScene(*tree, f.c_str()), 1);
  SceneDb full;
  ASSERT_EQ(ReadScene(full, f.c_str()), 1);
  EXPECT_EQ(full.GetType(0, 0), DT_INT);
  EXPECT_EQ(full.GetType(1), DT_NUL);
  // The arguments are a path of slots: list 5 in the table at slot 2, with the three elements
  // BuildTree gives by default.
  EXPECT_EQ(full.GetCount(2, 5), 3);

  // Reading into a database that holds something is an internal error.
  EXPECT_ZV_ASSERT(ReadScene(full, f.c_str()), "root->Count() == 0");
}

// Block type of the first deflate block of a gzip file written by zlib.
int FirstBlockType(const std::string& file) {
  // With no optional fields a gzip header is 10 bytes, so byte 10 starts the deflate data. Its bit
  // 0 marks the last block and bits 1 and 2 give the type: 0x01 is a stored last block (0), 0x05 a
  // dynamic Huffman one (2).
  std::string b = ReadBytes(file);
  EXPECT_GE(b.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 0x8b);
  EXPECT_EQ(b[3], 0);  // no optional header fields
  return (static_cast<unsigned char>(b[10]) >> 1) & 3;
}

TEST(SceneIo, StoredAndCompressedContainers) {
  TempDir dir;
  // A list of repetitive values compresses well.
  NodeTab root;
  root.Reserve(1);
  auto* l = new ListHdr(DT_INT, nullptr, 4);
  l->Reserve(50000);
  for (int i = 0; i < 50000; ++i) *static_cast<int32_t*>(l->Elem(i)) = i % 10;
  delete root.Exchange(0, l);
  std::string s = dir.File("s.zvj"), c = dir.File("c.zvj");
  ASSERT_EQ(WriteScene(root, s.c_str(), false), 1);
  ASSERT_EQ(WriteScene(root, c.c_str(), true), 1);
  EXPECT_EQ(FirstBlockType(s), 0);  // stored
  EXPECT_NE(FirstBlockType(c), 0);  // fixed or dynamic Huffman
  std::string raw = Gunzip(s);
  EXPECT_EQ(raw, Gunzip(c));
  // Root count 4, list tag 4, type, length and count 12, default element 4, then 50000 ints of 4
  // bytes: 200024 in all.
  EXPECT_EQ(raw.size(), 4u + 4 + 12 + 4 + 200000);
  EXPECT_GT(ReadBytes(s).size(), raw.size());
  // The compressed file has to be at most 10001 bytes, a twentieth of the raw stream. The stored
  // one must be larger than the raw stream because of its block headers and trailer.
  EXPECT_LT(ReadBytes(c).size() * 20, raw.size());

  // A raw stream outside any gzip container reads the same.
  std::string plain = dir.File("plain.zvj");
  WriteFileBytes(plain, raw);
  NodeTab back;
  ASSERT_EQ(ReadScene(back, plain.c_str()), 1);
  EXPECT_EQ(Canon(back), Canon(root));
}

// ---- byte orders ---------------------------------------------------------------------

TEST(SceneIo, BigEndianFileReadsAsTheSameTree) {
  TempDir dir;
  std::string le = dir.File("le.zvj"), be = dir.File("be.zvj");
  WriteGz(le, BuildStream(false));
  WriteGz(be, BuildStream(true));
  int okLe = 0, okBe = 0;
  // Both files go through the reader and are compared as trees, which shows that each field of
  // each sample was swapped at its own width.
  std::string a = CanonOfFile(le, &okLe), b = CanonOfFile(be, &okBe);
  ASSERT_EQ(okLe, 1) << SceneIoReadErrorText();
  ASSERT_EQ(okBe, 1) << SceneIoReadErrorText();
  EXPECT_EQ(a, b);
  // Writing it again gives the little-endian stream.
  NodeTab t;
  ASSERT_EQ(ReadScene(t, be.c_str()), 1);
  std::string out = dir.File("out.zvj");
  ASSERT_EQ(WriteScene(t, out.c_str()), 1);
  EXPECT_EQ(Gunzip(out), BuildStream(false));
}

TEST(SceneIo, ByteOrderBoundaryOfTheRootCount) {
  TempDir dir;
  std::string f = dir.File("f.zvj");
  // 65535 empty slots: little-endian.
  Out le(false);
  // 65535 is the largest root count taken as little-endian; its bytes are ff ff 00 00.
  le.I32(65535);
  for (int i = 0; i < 65535; ++i) le.I32(0);
  WriteGz(f, le.s);
  NodeTab a;
  ASSERT_EQ(ReadScene(a, f.c_str()), 1);
  EXPECT_EQ(a.Count(), 65535);
  // The bytes of 65536 are the big-endian count 256.
  Out be(true);
  // 256 in big-endian is 00 00 01 00, which reads little-endian as 65536, one past the limit. The
  // value in slot 7 shows that the contents are swapped as well as the count.
  be.I32(256);
  for (int i = 0; i < 256; ++i) {
    if (i == 7)
      be.I32(DT_INT).I32(4).I32(77);
    else
      be.I32(0);
  }
  ASSERT_EQ(be.s.substr(0, 4), std::string("\0\0\x01\0", 4));
  WriteGz(f, be.s);
  NodeTab b;
  ASSERT_EQ(ReadScene(b, f.c_str()), 1);
  ASSERT_EQ(b.Count(), 256);
  ASSERT_NE(b.Get(7), nullptr);
  EXPECT_EQ(*static_cast<const int32_t*>(static_cast<Datum*>(b.Get(7))->Bytes()), 77);
}

// ---- widening and size rules -----------------------------------------------------

struct WidenCase {
  const char* name;
  int32_t type;     // stored type
  // Builds the payload as an old file holds it, in the file's byte order.
  std::string (*stored)(bool be);
  int32_t newType;  // type after reading
  // Takes no byte order because a read payload is in little-endian form whichever file it came
  // from.
  std::string (*widened)();  // expected little-endian payload after reading
};

// Twelve doubles and one int, 100 bytes. The widened form has a second int, which must read as
// zero.
std::string OldXf100(bool be) {
  Out o(be);
  for (int i = 0; i < 12; ++i) o.F64(i + 0.5);
  o.I32(1);
  return o.s;
}
std::string OldXf104() { return OldXf100(false) + std::string(4, '\0'); }
// A double and one int; widening adds a zero int at the end, from 12 to 16 bytes.
std::string Fov12(bool be) { return Out(be).F64(30.5).I32(1).s; }
std::string Fov16() { return Fov12(false) + std::string(4, '\0'); }
// The int is followed directly by the doubles, 4 + 160 bytes. Widening is not a plain append here:
// the doubles move from offset 4 to offset 8 and the gap is zeroed.
std::string Coarse164(bool be) {
  Out o(be);
  o.I32(6);
  for (int i = 0; i < 20; ++i) o.F64(i + 0.125);
  return o.s;
}
std::string Coarse168() {
  Out o(false);
  o.I32(6).Zeros(4);
  for (int i = 0; i < 20; ++i) o.F64(i + 0.125);
  return o.s;
}
// The 'x' filler must not survive: a coarse record of this size comes back as 168 zero bytes, with
// its int dropped too.
std::string Coarse100(bool be) { return Out(be).I32(1).Raw(std::string(96, 'x')).s; }
std::string Zeros168() { return std::string(168, '\0'); }
std::string Vec16(bool be) { return Out(be).F64(1.5).F64(-2.5).s; }
std::string Point16() { return Vec16(false); }

const WidenCase kWiden[] = {
    {"oldxfkey 100", DT_OLDXFKEY, OldXf100, DT_OLDXFKEY, OldXf104},
    {"fovkey 12", DT_FOVKEY, Fov12, DT_FOVKEY, Fov16},
    {"coarse 164", DT_COARSE, Coarse164, DT_COARSE, Coarse168},
    {"coarse 100", DT_COARSE, Coarse100, DT_COARSE, Zeros168},
};

TEST(SceneIo, OldRecordSizesAreWidenedInBothByteOrders) {
  TempDir dir;
  std::string f = dir.File("w.zvj");
  for (bool be : {false, true}) {
    for (const WidenCase& c : kWiden) {
      SCOPED_TRACE(std::string(c.name) + (be ? " big-endian" : " little-endian"));
      std::string p = c.stored(be), want = c.widened();
      // Root with 16 slots (so that the big-endian file is recognised): a
      // datum in slot 0, a list of two such elements in slot 1.
      Out o(be);
      o.I32(16).I32(c.type).I32(Len(p)).Raw(p);
      // The payload appears three times: once as the default element and twice as elements, since
      // widening has to treat both alike.
      o.I32(DT_LIS).I32(c.type).I32(Len(p)).I32(2).Raw(p).Raw(p).Raw(p);
      for (int i = 2; i < 16; ++i) o.I32(0);
      WriteGz(f, o.s);
      NodeTab t;
      ASSERT_EQ(ReadScene(t, f.c_str()), 1) << SceneIoReadErrorText();
      auto* d = static_cast<Datum*>(t.Get(0));
      // The length is asserted before the bytes are read, because the next line copies want.size()
      // bytes out of the node.
      ASSERT_EQ(d->Elem_Len(), Len(want));
      EXPECT_EQ(std::string(static_cast<const char*>(d->Bytes()), want.size()), want);
      auto* l = static_cast<ListHdr*>(t.Get(1));
      ASSERT_EQ(l->Elem_Len(), Len(want));
      ASSERT_EQ(l->Count(), 2);
      EXPECT_EQ(std::string(static_cast<const char*>(l->Default()), want.size()), want);
      EXPECT_EQ(std::string(static_cast<const char*>(l->Data()), 2 * want.size()), want + want);
    }
    // A list of 16-byte vectors is a point list.
    SCOPED_TRACE(be ? "vec list big-endian" : "vec list little-endian");
    // Two doubles under the vector type, which normally holds three. The reader changes the
    // element type to DT_POINT and leaves the bytes as they are.
    std::string v = Vec16(be);
    Out o(be);
    o.I32(16).I32(DT_LIS).I32(DT_VEC).I32(16).I32(1).Raw(v).Raw(v);
    for (int i = 1; i < 16; ++i) o.I32(0);
    WriteGz(f, o.s);
    NodeTab t;
    ASSERT_EQ(ReadScene(t, f.c_str()), 1) << SceneIoReadErrorText();
    auto* l = static_cast<ListHdr*>(t.Get(0));
    EXPECT_EQ(l->Elem_Type(), DT_POINT);
    EXPECT_EQ(l->Elem_Len(), 16);
    EXPECT_EQ(std::string(static_cast<const char*>(l->Data()), 16), Point16());
  }
}

TEST(SceneIo, SizeRulesAreEnforcedInBothByteOrders) {
  struct Bad {
    int32_t type, size;
  };
  // Many of these miss an accepted size by a little: 101 against 100 and 104, 13 against 12 and
  // 16, 1571 against 1572, 33 against 32. A rule that checked just a minimum or a maximum would
  // let some through.
  const Bad kBad[] = {{DT_INT, 2},       {DT_INT, 8},      {DT_DBL, 4},       {DT_LONGID, 4},  {DT_FLOAT, 8},
                      {DT_HEXKEY, 48},   {DT_VEC, 20},     {DT_XFORM, 95},    {DT_OLDXFKEY, 101},
                      {DT_FOVKEY, 13},   {DT_BLIP, 31},    {DT_AREALMAP, 1571}, {DT_GENKEY, 33}, {DT_ENAKEY, 0}};
  TempDir dir;
  std::string f = dir.File("bad.zvj");
  for (bool be : {false, true}) {
    for (const Bad& b : kBad) {
      for (bool asList : {false, true}) {
        SCOPED_TRACE("type " + std::to_string(b.type) + " size " + std::to_string(b.size) + (be ? " BE" : " LE") +
                     (asList ? " list" : " datum"));
        Out o(be);
        o.I32(16);
        // A list needs room for its default and its one element, hence twice the size. The record
        // is complete, so the refusal can come from the size rule and not from a short stream.
        if (asList)
          o.I32(DT_LIS).I32(b.type).I32(b.size).I32(1).Zeros(2 * b.size);
        else
          o.I32(b.type).I32(b.size).Zeros(b.size);
        for (int i = 1; i < 16; ++i) o.I32(0);
        WriteGz(f, o.s);
        NodeTab t;
        EXPECT_EQ(ReadScene(t, f.c_str()), 0);
        EXPECT_EQ(t.Count(), 0);
        EXPECT_NE(std::string(SceneIoReadErrorText()).find("does not suit type"), std::string::npos)
            << SceneIoReadErrorText();
      }
    }
  }
  // Payload functions on their own.
  char* p = static_cast<char*>(std::malloc(12));
  // The non-zero fill shows that the four bytes at offset 12 are really cleared by the upgrade.
  // The buffer comes from malloc and is released with free; the upgrade grows it from 12 to 16
  // bytes, and p is used afterwards as the grown block.
  std::memset(p, 0x11, 12);
  int32_t size = 12;
  EXPECT_EQ(UpgradePayload(DT_FOVKEY, p, size), 1);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(std::string(p + 12, 4), std::string(4, '\0'));
  // Only the size passed in changes here; the buffer already has 16 bytes. 15 is neither the old
  // size nor the new one and is refused.
  size = 15;
  EXPECT_EQ(UpgradePayload(DT_FOVKEY, p, size), 0);
  // Strings have no size rule, so 5 is accepted and left alone.
  size = 5;
  EXPECT_EQ(UpgradePayload(DT_STR, p, size), 1);
  EXPECT_EQ(size, 5);
  std::free(p);

  // Swapping touches only whole values inside the size.
  unsigned char blip[34];
  // Each byte holds its own index, so the result shows where it came from. The layout is one
  // 8-byte value, four of 4 bytes and four of 2 bytes; bytes 32 and 33 lie past the size given and
  // must stay.
  for (int i = 0; i < 34; ++i) blip[i] = static_cast<unsigned char>(i);
  SwapPayload(DT_BLIP, blip, 32);
  const unsigned char want[] = {7,  6,  5,  4,  3,  2,  1,  0,  11, 10, 9,  8,  15, 14, 13, 12, 19,
                                18, 17, 16, 23, 22, 21, 20, 25, 24, 27, 26, 29, 28, 31, 30, 32, 33};
  EXPECT_EQ(std::memcmp(blip, want, sizeof want), 0);
  unsigned char words[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes hold one whole int and half of another. The first is reversed and the last two bytes
  // stay as they were.
  SwapPayload(DT_INTARR, words, 6);
  const unsigned char wantWords[] = {4, 3, 2, 1, 5, 6};
  EXPECT_EQ(std::memcmp(words, wantWords, 6), 0);
}

// ---- damaged and hostile files ----------------------------------------------------------

TEST(SceneIo, TruncatedStreamFailsAtEveryOffset) {
  TempDir dir;
  std::string f = dir.File("t.zvj");
  for (bool be : {false, true}) {
    // One element per list keeps the stream short, as the whole prefix is written and read again
    // for each byte of it.
    std::string full = BuildStream(be, 1);
    for (size_t n = 0; n < full.size(); ++n) {
      // Plain streams (read as they stand): the gzip layer is cut below.
      WriteFileBytes(f, full.substr(0, n));
      // A fresh tree for each cut, because ReadScene demands an empty root.
      NodeTab t;
      ASSERT_EQ(ReadScene(t, f.c_str()), 0) << "cut at " << n;
      ASSERT_EQ(t.Count(), 0);
      ASSERT_NE(SceneIoReadErrorText()[0], 0);
    }
    WriteFileBytes(f, full);
    NodeTab t;
    EXPECT_EQ(ReadScene(t, f.c_str()), 1);
  }
}

TEST(SceneIo, TruncatedGzipFileFailsAtEveryCut) {
  TempDir dir;
  std::string whole = dir.File("whole.zvj"), f = dir.File("t.zvj");
  auto tree = BuildTree(1);
  // With the placeholder gone, the tree can be compared directly with what is read back at the end
  // of the pass.
  delete tree->Exchange(3, nullptr);
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    ASSERT_EQ(WriteScene(*tree, whole.c_str(), compress), 1);
    std::string bytes = ReadBytes(whole);
    // Every cut fails, down to the last byte of the trailer.
    for (size_t n = 0; n < bytes.size(); ++n) {
      WriteFileBytes(f, bytes.substr(0, n));
      NodeTab t;
      ASSERT_EQ(ReadScene(t, f.c_str()), 0) << "cut at " << n;
      ASSERT_EQ(t.Count(), 0) << "cut at " << n;
      ASSERT_NE(SceneIoReadErrorText()[0], 0) << "cut at " << n;
    }
    NodeTab t;
    ASSERT_EQ(ReadScene(t, whole.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_EQ(Canon(t), Canon(*tree));
  }
}

// One gzip member holding raw, compressed at the given level.
std::string GzipMember(const std::string& raw, int level = 9) {
  z_stream z{};
  // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer in place of its
  // own.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is large enough for a single deflate call to finish, which the Z_STREAM_END check
  // relies on. The string is cut to the real length afterwards.
  std::string out(deflateBound(&z, raw.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A decompression bomb: the head, then MiB of zeros, as a file of gzip
// members (which a gzip reader takes as one stream).
std::string Bomb(const std::string& head, int mib) {
  // One MiB of zeros is compressed once and its member repeated, so a stream of a GiB is made
  // without ever holding it in memory.
  const std::string zeros = GzipMember(std::string(1 << 20, '\0'));
  std::string file = GzipMember(head);
  file.reserve(file.size() + zeros.size() * static_cast<size_t>(mib));
  for (int i = 0; i < mib; ++i) file += zeros;
  return file;
}

TEST(SceneIo, HostileFilesFailCleanly) {
  struct Case {
    const char* name;
    std::string raw;
    const char* reason;
    // The file's bytes from the gzip file of raw (null: that file as it is).
    std::function<std::string(std::string)> file = nullptr;
    std::vector<const char*> also = {};  // further parts the reason must hold
  };
  // A gzip file ends with the CRC-32 and the length of its stream, 4 bytes each.
  auto cut = [](size_t n) { return [n](std::string f) { return f.substr(0, f.size() - n); }; };
  auto flip = [](long at, char bits = 0x10) {
    // A negative offset counts from the end: the unsigned sum wraps round to size - 6 for -6. With
    // the 8-byte trailer, -6 falls in the checksum and -2 in the length. Offsets 2 and 3 are the
    // method and flags of the header, and 11 is the first byte of a stored block's length.
    return [at, bits](std::string f) {
      f[at < 0 ? f.size() + static_cast<size_t>(at) : static_cast<size_t>(at)] ^= bits;
      return f;
    };
  };
  // Two slots, the int 7 and an empty one: 20 bytes that read without error when left undamaged.
  const std::string small = Out(false).I32(2).I32(DT_INT).I32(4).I32(7).I32(0).s;
  auto deep = [](int depth) {
    // Each round adds a table with one slot that holds the next table, and the last count is 0. A
    // depth of 2 gives 1, DT_NOD, 1, DT_NOD, 0, which is three tables with the root.
    Out o(false);
    for (int i = 0; i < depth; ++i) o.I32(1).I32(DT_NOD);
    o.I32(0);
    return o.s;
  };
  const int32_t kMax = 0x7fffffff;
  // The "huge" cases and the "backed by the stream" cases stand on either side of the early count
  // check. 65535 root slots are refused at once, while 4000 pass it and fail later, when the slots
  // run out. The product 0x40000000 * 0x40000000 is 2^60, so the check must not be done in 32
  // bits.
  const Case kCases[] = {
      {"huge root count", Out(false).I32(0xffff).I32(0).s, "more than the rest of the file can hold"},
      {"huge big-endian root count", Out(true).I32(0x7fffff10).I32(0).I32(0).s, "more than the rest of the file"},
      {"root count backed by the stream", Out(false).I32(4000).I32(0).s, "ends inside a slot tag"},
      {"negative root count", Out(false).I32(-1).s, "negative table count"},
      {"negative nested count", Out(false).I32(1).I32(DT_NOD).I32(-5).s, "negative table count"},
      {"huge list count", Out(false).I32(1).I32(DT_LIS).I32(DT_INT).I32(4).I32(kMax).I32(0).I32(1).s,
       "more than the rest of the file can hold"},
      {"list count backed by the stream", Out(false).I32(1).I32(DT_LIS).I32(DT_INT).I32(4).I32(3000).I32(0).I32(1).s,
       "ends inside list elements"},
      {"negative list count", Out(false).I32(1).I32(DT_LIS).I32(DT_INT).I32(4).I32(-1).s, "negative list count"},
      {"negative element length", Out(false).I32(1).I32(DT_LIS).I32(27).I32(-4).I32(1).s, "negative list element"},
      {"huge element length", Out(false).I32(1).I32(DT_LIS).I32(27).I32(kMax).I32(kMax).Zeros(16).s,
       "more than the rest of the file can hold"},
      {"count times length of 2^60", Out(false).I32(1).I32(DT_LIS).I32(27).I32(0x40000000).I32(0x40000000).s,
       "more than the rest of the file can hold"},
      {"many elements of no length", Out(false).I32(1).I32(DT_LIS).I32(27).I32(0).I32(kMax).s, "no length"},
      {"huge value size", Out(false).I32(1).I32(DT_TEXTURE).I32(kMax).Raw("abc").s, "more than the rest of the file"},
      {"value size backed by the stream", Out(false).I32(1).I32(DT_TEXTURE).I32(60000).Raw("abc").s,
       "ends inside a value"},
      {"negative value size", Out(false).I32(1).I32(DT_STR).I32(-1).s, "value size -1"},
      {"huge coarse list widened", Out(false).I32(1).I32(DT_LIS).I32(DT_COARSE).I32(1).I32(kMax).Zeros(40).s,
       "more than the rest of the file can hold"},
      {"deep nesting", deep(100000), "nested deeper than 64"},
      {"tag with no record", Out(false).I32(1).I32(12345).s, "ends inside a value size"},
      {"empty stream", "", "too short"},
      {"short stream", "\x01\x00", "too short"},
      {"trailer cut off", small, "ends before the end of its compressed stream", cut(8)},
      {"trailer cut short", small, "ends before the end of its compressed stream", cut(3)},
      {"wrong checksum", small, "the file is damaged: incorrect data check", flip(-6)},
      {"wrong length", small, "the file is damaged: incorrect length check", flip(-2)},
      {"unknown compression method", small, "the file is damaged: unknown compression method", flip(2)},
      {"reserved header flags", small, "the file is damaged: unknown header flags set", flip(3, '\x80')},
      {"damaged block length", small, "the file is damaged: invalid stored block lengths", flip(11)},
      {"data after the scene", small + "more", "holds more data after the scene"},
      // Refused from their headers, before anything is allocated or inflated.
      {"table bomb: 2^27 slots from half a megabyte", "", "a table of 134217728 slots needs",
       [](std::string) { return Bomb(Out(false).I32(1).I32(DT_NOD).I32(1 << 27).s, 512); },
       {"more than a scene file of", "(limit 268435456 bytes) at byte 12"}},
      {"list bomb: a GiB list from a megabyte", "", "a list of 1073741824 elements, 1 bytes each needs",
       [](std::string) {
         // The stream really does hold what its header claims: 2^30 elements of one byte are the
         // 1024 MiB of zeros, just as 2^27 empty slots of 4 bytes are the 512 MiB of the table
         // case. A check against the stream's length alone would accept both. Byte 20 is the
         // position just after the five header ints.
         return Bomb(Out(false).I32(1).I32(DT_LIS).I32(DT_TEXTURE).I32(1).I32(1 << 30).Zeros(1).s, 1024);
       },
       {"more than a scene file of", "bytes) at byte 20"}},
  };
  TempDir dir;
  std::string f = dir.File("h.zvj");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteGz(f, c.raw);
    // Applied to the finished gzip file, so a case can damage the container as well as the stream.
    // The bomb cases ignore their input and return a whole new file.
    if (c.file) WriteFileBytes(f, c.file(ReadBytes(f)));
    NodeTab t;
    EXPECT_EQ(ReadScene(t, f.c_str()), 0);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_NE(std::string(SceneIoReadErrorText()).find(c.reason), std::string::npos) << SceneIoReadErrorText();
    for (const char* part : c.also)
      EXPECT_NE(std::string(SceneIoReadErrorText()).find(part), std::string::npos) << SceneIoReadErrorText();
  }
  // The same small scene whole reads.
  WriteGz(f, small);
  {
    NodeTab t;
    EXPECT_EQ(ReadScene(t, f.c_str()), 1) << SceneIoReadErrorText();
  }
  // Nesting up to the bound is fine.
  WriteGz(f, deep(kSceneMaxDepth - 1));
  // One less than the bound, because the root is itself a level.
  NodeTab t;
  EXPECT_EQ(ReadScene(t, f.c_str()), 1) << SceneIoReadErrorText();
}

TEST(SceneIo, HighlyCompressedScenesWithinTheLimitsRead) {
  // 32 MiB of zeros in a list and a table of a million empty slots: far more
  // than 256 times their compressed size, but within the least every file may use.
  TempDir dir;
  std::string f = dir.File("z.zvj");
  NodeTab tree;
  tree.Reserve(2);
  auto* l = new ListHdr(DT_TEXTURE, "", 1);
  l->Reserve(32 << 20);
  delete tree.Exchange(0, l);
  auto* wide = new NodeTab;
  wide->Reserve(1 << 20);
  delete tree.Exchange(1, wide);
  ASSERT_EQ(WriteScene(tree, f.c_str(), true), 1);
  // 64 MiB / 256 is 262144 bytes. A larger file would earn its memory through its own size, and
  // the test would no longer show the minimum allowance at work.
  ASSERT_LT(fs::file_size(f), (64u << 20) / 256);
  NodeTab t;
  ASSERT_EQ(ReadScene(t, f.c_str()), 1) << SceneIoReadErrorText();
  ASSERT_EQ(t.Count(), 2);
  auto* back = static_cast<const ListHdr*>(t.Get(0));
  ASSERT_EQ(back->Count(), 32 << 20);
  EXPECT_EQ(std::memcmp(back->Data(), l->Data(), 32u << 20), 0);
  EXPECT_EQ(static_cast<const NodeTab*>(t.Get(1))->Count(), 1 << 20);
}

TEST(SceneIo, ScenesNeedingMoreMemoryThanAvailableAreRefused) {
  TempDir dir;
  std::string f = dir.File("m.zvj");
  NodeTab tree;
  tree.Reserve(40);
  // Each list fits the lower limit on its own, and the sum of 4000000 bytes does not. The refusal
  // therefore depends on a running total over the scene.
  for (int32_t i = 0; i < 40; ++i) {
    auto* l = new ListHdr(DT_TEXTURE, "", 1);
    l->Reserve(100000);
    delete tree.Exchange(i, l);
  }
  ASSERT_EQ(WriteScene(tree, f.c_str()), 1);
  // 40 lists of 100000 bytes: 3 MB cannot hold them all, 5 MB can.
  const int64_t old = SetSceneReadAvailableMemory(3000000);
  NodeTab t;
  // From here to the restoring call these are EXPECT_ checks, so a failure does not leave the
  // lowered limit in place for later tests.
  EXPECT_EQ(ReadScene(t, f.c_str()), 0);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_NE(std::string(SceneIoReadErrorText()).find("a list of 100000 elements, 1 bytes each would take the scene "
                                                     "past the 3000000 bytes of memory available"),
            std::string::npos)
      << SceneIoReadErrorText();
  SetSceneReadAvailableMemory(5000000);
  NodeTab enough;
  EXPECT_EQ(ReadScene(enough, f.c_str()), 1) << SceneIoReadErrorText();
  SetSceneReadAvailableMemory(old);
}

TEST(SceneIo, UnopenableFileIsRetriedOnce) {
  TempDir dir;
  std::string f = dir.File("late.zvj");
  NodeTab t;
  EXPECT_EQ(ReadScene(t, f.c_str()), 0);
  EXPECT_NE(std::string(SceneIoReadErrorText()).find("couldn't open input file"), std::string::npos);

  // The file appears between the first attempt and the retry 750 ms later.
  std::string staged = dir.File("staged");
  // The file is prepared under another name and then renamed, so it appears complete in one step
  // and the reader cannot meet a half-written one.
  WriteGz(staged, BuildStream(false));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    fs::rename(staged, f);
  });
  // The tree from the failed read is used again, which works because a failed read leaves the root
  // empty.
  int ok = ReadScene(t, f.c_str());
  // Joined before the check, as the thread holds references to the local paths.
  later.join();
  EXPECT_EQ(ok, 1) << SceneIoReadErrorText();
}

// ---- saving ----------------------------------------------------------------------------------

TEST(SceneIo, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  std::string f = dir.File("scene.zvj");
  auto tree = BuildTree();
  ASSERT_EQ(WriteScene(*tree, f.c_str()), 1);
  const std::string before = ReadBytes(f);
  // The mode is set by hand so that the later check can tell kept permissions from those of a
  // newly created file.
  chmod(f.c_str(), 0640);

  // A big scene that cannot be written whole: the file-size limit stops it.
  NodeTab big;
  big.Reserve(1);
  auto* l = new ListHdr(DT_TEXTURE, "x", 1);
  l->Reserve(4 << 20);
  delete big.Exchange(0, l);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  // Just the soft limit is lowered, to 1 MiB against a list of 4 MiB, so it can be raised again
  // without privileges.
  lim.rlim_cur = 1 << 20;
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which is the
  // 27 in the expected message.
  auto oldSig = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  int ok = WriteScene(big, f.c_str());
  // The limit and the handler go back before any check runs, so neither an early return nor the
  // test's own output is affected by them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSig);
  EXPECT_EQ(ok, 0);
  std::string why = SceneIoErrorText();
  EXPECT_EQ(why.rfind("write failed 27, writing ", 0), 0u) << why;
  EXPECT_EQ(ReadBytes(f), before);
  // The directory listing shows that the failed save left no temporary file behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"scene.zvj"});

  // A successful save replaces the file and keeps its permissions.
  ASSERT_EQ(WriteScene(big, f.c_str(), true), 1) << SceneIoErrorText();
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"scene.zvj"});

  // Saving through a link replaces the file it points at and keeps the link.
  std::string link = dir.File("link.zvj");
  fs::create_symlink(f, link);
  ASSERT_EQ(WriteScene(*tree, link.c_str()), 1);
  // Renaming onto the link's own path would have replaced the link with a plain file.
  EXPECT_TRUE(fs::is_symlink(link));
  // Comparing with the first save works because the same tree and mode give the same bytes each
  // time.
  EXPECT_EQ(ReadBytes(f), before);

  // No folder: nothing to open.
  std::string nowhere = dir.File("missing/scene.zvj");
  EXPECT_EQ(WriteScene(*tree, nowhere.c_str()), 0);
  EXPECT_STREQ(SceneIoErrorText(), "couldn't open output file");

  // A folder in the way of the target: the rename fails and the temporary goes.
  std::string folder = dir.File("folder.zvj");
  fs::create_directory(folder);
  EXPECT_EQ(WriteScene(*tree, folder.c_str()), 0);
  EXPECT_EQ(std::string(SceneIoErrorText()).rfind("couldn't replace the output file", 0), 0u) << SceneIoErrorText();
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.zvj", "link.zvj", "scene.zvj"}));
}

TEST(SceneIo, GzPiecesStopAtTheFirstShortPiece) {
  TempDir dir;
  std::string f = dir.File("p.gz");
  // The file holds 5 bytes past a full piece and the read asks for 10. The second piece comes up
  // short, and the result counts just the full one: kGzPiece, not kGzPiece + 5.
  const int64_t n = kGzPiece + 10;
  std::string raw(static_cast<size_t>(kGzPiece + 5), 'q');
  gzFile gz = gzopen(f.c_str(), "wb0");
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(GzWriteAll(gz, raw.data(), static_cast<int64_t>(raw.size())), static_cast<int64_t>(raw.size()));
  gzclose(gz);
  std::vector<char> buf(static_cast<size_t>(n));
  gz = gzopen(f.c_str(), "rb");
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(GzReadAll(gz, buf.data(), n), kGzPiece);
  gzclose(gz);
}

TEST(SceneIo, NodeRecordsOnTheirOwn) {
  TempDir dir;
  std::string f = dir.File("n.gz");
  auto tree = BuildTree(2);
  const NodeHdr* list = static_cast<NodeTab*>(tree->Get(2))->Get(21);  // the key list
  // Slot 5 holds the fifth type of kAllTypes, not the sixth, because slot 2 was left empty.
  const NodeHdr* value = static_cast<NodeTab*>(tree->Get(0))->Get(5);
  gzFile gz = gzopen(f.c_str(), "wb0");
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(WriteNode(*list, gz), 1);
  EXPECT_EQ(WriteNode(*value, gz), 1);
  gzclose(gz);

  gz = gzopen(f.c_str(), "rb");
  // The type is passed in because WriteNode leaves the tag out of the record. The reads must
  // follow the order of the writes, and each returned node belongs to the caller.
  std::unique_ptr<NodeHdr> l(ReadNode(DT_LIS, gz));
  std::unique_ptr<NodeHdr> v(ReadNode(value->Type(), gz));
  std::unique_ptr<NodeHdr> none(ReadNode(DT_INT, gz));  // nothing left
  gzclose(gz);
  ASSERT_TRUE(l && v);
  EXPECT_EQ(none, nullptr);
  std::string a, b;
  Canon(l.get(), a);
  Canon(list, b);
  EXPECT_EQ(a, b);
  // Canon appends to its string, so both are emptied before the second comparison.
  a.clear(), b.clear();
  Canon(v.get(), a);
  Canon(value, b);
  EXPECT_EQ(a, b);

  // A big-endian table record.
  WriteGz(f, Out(true).I32(2).I32(DT_DBL).I32(8).F64(0.75).I32(0).s);
  gz = gzopen(f.c_str(), "rb");
  NodeTab t;
  // The record starts at the table's count, without a tag. The caller states the byte order by
  // choosing this function; nothing is detected from the count.
  EXPECT_EQ(ReadNodeTabSwapped(t, gz), 1);
  gzclose(gz);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(*static_cast<const double*>(static_cast<Datum*>(t.Get(0))->Bytes()), 0.75);
  EXPECT_EQ(t.Get(1), nullptr);
}

// ---- listing ---------------------------------------------------------------------------------

TEST(SceneIo, DumpListsEveryType) {
  NodeTab root;
  // Two slots beyond the 34 types: number 34 stays empty and number 35 takes the nested table,
  // which gives the last lines of the listing.
  root.Reserve(static_cast<int32_t>(kAllTypes.size()) + 2);
  int32_t slot = 0;
  for (int32_t t : kAllTypes) {
    std::string p = Sample(t, false);
    delete root.Exchange(slot++, new Datum(t, p.data(), Len(p)));
  }
  ++slot;  // an empty slot
  auto* sub = new NodeTab;
  sub->Reserve(2);
  auto* l = new ListHdr(DT_POINT, nullptr, 16);
  l->Reserve(2);
  std::string pt = Sample(DT_POINT, false, 1);
  // Element 0 is left at the default, so it lists as "point 0,0" next to 1.5,-1.5 for this one.
  std::memcpy(l->Elem(1), pt.data(), 16);
  delete sub->Exchange(0, l);
  delete sub->Exchange(1, new Datum(DT_NUL, nullptr, 0));
  delete root.Exchange(slot, sub);

  // Each level adds its slot number and a tab to the prefix: "35\t0\t1\t" is root slot 35, list
  // slot 0, element 1. Types without a line of their own fall back to type and length.
  const char* kWant =
      "NODE TABLE:\n"
      "0\tint -7\n"
      "1\tdouble 2.5\n"
      "2\tstring hello0\n"
      "3\tvector 1,2,3\n"
      "4\txform\n"
      "  0.000000 0.500000 1.000000\n"
      "  1.500000 2.000000 2.500000\n"
      "  3.000000 3.500000 4.000000\n"
      "  4.500000 5.000000 5.500000\n"
      "5\tsns key 1.5,-2.25 @ F12\n"
      "6\tsns hist 3 0.5,1.5 fom 0.25\n"
      "7\txform 1 keytypes 7\n"
      "  0.000000 1.000000 2.000000\n"
      "  3.000000 4.000000 5.000000\n"
      "  6.000000 7.000000 8.000000\n"
      "  9.000000 10.000000 11.000000\n"
      "8\tfov key 45.5 valid 1 keyt 2\n"
      "9\tFace v 1 2 3 flg 9\n"
      "10\tpoint 0.5,-1.5\n"
      "11\tdatum type 14 len 3\n"
      "12\tdatum type 15 len 32\n"
      "13\tdatum type 16 len 168\n"
      "14\tRotokey 0.500000,0.750000 is_key 1\n"
      "15\tEnable key frm 42, enable 1\n"
      "16\tflg 3 vec 1.000000,2.000000,3.000000\n"
      "17\tfrm 10 lo 0.25 mid 0.5 hi 0.75\n"
      "18\tfrm 11 mn 1,2 mx 3,4\n"
      "19\tchar -3\n"
      "20\tdatum type 23 len 1572\n"
      "21\tgen key 1.5,2.5,3.5 @ F24 (ty 2)\n"
      "22\tkeyselect data: 1 -2 3\n"
      "23\tint-array data: 4 5 6 7\n"
      "24\tTexture array len 10\n"
      "25\tTexture alpha array len 8\n"
      "26\tVertexTrackerLink sh=1 v=2 tk=3\n"
      "27\tStrokeHeader dens=0.5 sz=2 sharp=0.25 start=4 cnt=5 keyt=1\n"
      "28\tTripleLink sh=2 tk=1 v=3/4/5 abc 0.500000/0.250000/0.125000\n"
      "29\tlong ID 1234567890123\n"
      "30\tvector 1.5,2.5,3.5\n"
      "31\tfloat 0.125\n"
      "32\txyz 0.500000 1.500000 2.500000 ptr 4.500000 3.500000 5.500000 val 1 keytypes 3\n"
      "33\tdatum type 99 len 8\n"
      "34\t null node ptr\n"
      "35\tNODE TABLE:\n"
      "35\t0\tLIST(ty=13, len=16, cnt=2),\n"
      "35\t0\t0\tpoint 0,0\n"
      "35\t0\t1\tpoint 1.5,-1.5\n"
      "35\t1\tnull (ERROR)\n";
  std::string text;
  EXPECT_EQ(Dump(root, text), 1);
  EXPECT_EQ(text, kWant);

  // The same listing through a file, and from a database.
  TempDir dir;
  std::string path = dir.File("dump.txt");
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Dump(root, out), 1);
  // Closed before the comparison so that buffered text has reached the file.
  std::fclose(out);
  EXPECT_EQ(ReadBytes(path), kWant);
  SceneDb db;
  std::string empty;
  EXPECT_EQ(Dump(db, empty), 1);
  EXPECT_EQ(empty, "NODE TABLE:\n");

  // Values too short for their line, and strings without their zero, list safely.
  Datum shortLink(DT_VTXTRKLINK, "abcd", 4);
  // A vertex link line needs three ints, so the 4-byte value above falls back to the plain datum
  // line. This string has no zero in its 3 bytes and must be printed by its length.
  Datum noZero(DT_STR, "abc", 3);
  std::string s;
  Dump(shortLink, s, "p ");
  Dump(noZero, s, "q ");
  EXPECT_EQ(s, "p datum type 29 len 4\nq string abc\n");

  // Deep prefixes are cut to 1023 characters.
  std::string longPrefix(1030, 'x');
  // The table's own line keeps the prefix of 1030 characters. For its slot the prefix would grow
  // by "0\t" and is cut to 1023, so the slot number no longer shows.
  NodeTab one;
  one.Reserve(1);
  std::string t2;
  Dump(one, t2, longPrefix.c_str());
  EXPECT_EQ(t2, longPrefix + "NODE TABLE:\n" + std::string(1023, 'x') + " null node ptr\n");
}

}  // namespace
