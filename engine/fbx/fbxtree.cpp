/*
 * Converts FBX documents between byte buffers and a tree of named records, each holding typed
 * values and child records, in both the binary and the ASCII form. The writers walk the tree
 * recursively and append to one output string; the readers move a cursor through the input and
 * build the same tree by recursion. ReadTree looks at the leading signature to choose a reader.
 * Failures come back as false plus an error text, and the readers keep the first message recorded,
 * so a deep fault is not overwritten on the way out. Each reader also adds up the memory it is
 * about to use against a limit from the caller, and drops the partial record list when it fails.
 */
#include "fbx/fbxtree.h"

#include <zlib.h>

#include <charconv>
#include <cstring>
#include <new>

namespace zv::fbx {

namespace {

constexpr char kMagic[] = "Kaydara FBX Binary  ";  // 20 bytes, then 0, 0x1A, 0
// 20 bytes of signature, 3 marker bytes and the 4-byte version, so the version starts at byte 23
// and the first record at byte 27.
constexpr size_t kHeaderSize = 27;
constexpr uint8_t kFootId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                 0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
constexpr uint8_t kFootEnd[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                  0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

// Answers 0 for codes that are not arrays. Writer and reader both derive an array's byte length
// from this, for example 3 elements of 'd' make 24 bytes.
size_t ElemSize(char t) {
  switch (t) {
    case 'b': return 1;
    case 'i': case 'f': return 4;
    case 'l': case 'd': return 8;
    default: return 0;
  }
}

}  // namespace

// Text "T" or "Y" counts as 1 because the ASCII form stores flags as bare letters, which Atom
// reads back as text. Other text gives 0, even if it spells a number, and so do raw bytes and
// arrays.
int64_t FileValue::AsInt() const {
  switch (type) {
    case 'F': case 'D': return SafeInt(d);
    case 'S': return (s == "T" || s == "Y") ? 1 : 0;
    case 'R': return 0;
    default: return IsArray() ? 0 : i;
  }
}

double FileValue::AsDouble() const {
  switch (type) {
    case 'F': case 'D': return d;
    // Going through AsInt keeps the flag rule the same in both conversions, so text "T" gives 1.0.
    case 'S': case 'R': return AsInt();
    default: return IsArray() ? 0.0 : double(i);
  }
}

size_t FileValue::Count() const {
  switch (type) {
    case 'b': return ab.size();
    case 'i': return ai.size();
    case 'l': return al.size();
    case 'f': return af.size();
    case 'd': return ad.size();
    default: return 0;
  }
}

// k must be below Count(); there is no bounds check for the array types. Elements of 'l' beyond
// 2^53 in magnitude may round here, so use AtInt where exact integers matter.
double FileValue::At(size_t k) const {
  switch (type) {
    case 'b': return ab[k];
    case 'i': return ai[k];
    case 'l': return double(al[k]);
    case 'f': return af[k];
    case 'd': return ad[k];
    default: return 0.0;
  }
}

int64_t FileValue::AtInt(size_t k) const {
  switch (type) {
    case 'b': return ab[k];
    case 'i': return ai[k];
    case 'l': return al[k];
    case 'f': return SafeInt(af[k]);
    case 'd': return SafeInt(ad[k]);
    default: return 0;
  }
}

// Gives the first child of that name when there are duplicates, or null when there is none. The
// pointer aims into the kids vector, so adding children may invalidate it.
const FileRecord* FileRecord::Find(const char* n) const {
  for (const FileRecord& r : kids)
    if (r.name == n) return &r;
  return nullptr;
}

const FileRecord* FileTree::Find(const char* n) const {
  for (const FileRecord& r : top)
    if (r.name == n) return &r;
  return nullptr;
}

// ---------------------------------------------------------------- binary out

namespace {

// Appends to the caller's string. Numbers are copied in host byte order, which matches the format
// on a little-endian machine. The wide flag picks 64-bit or 32-bit offset fields and must stay the
// same for the whole file.
struct BinOut {
  std::string& b;
  bool wide;
  void U8(uint8_t v) { b.push_back(char(v)); }
  void U32(uint32_t v) { char t[4]; std::memcpy(t, &v, 4); b.append(t, 4); }
  void U64(uint64_t v) { char t[8]; std::memcpy(t, &v, 8); b.append(t, 8); }
  // In the narrow form the upper half is dropped here; PutRecord finds that case afterwards by
  // testing the output size.
  void Off(uint64_t v) { wide ? U64(v) : U32(uint32_t(v)); }
  void Raw(const void* p, size_t n) { b.append(static_cast<const char*>(p), n); }
  // Overwrites a field reserved earlier. It takes an index rather than a pointer because the
  // string may have moved its buffer while growing.
  void PatchOff(size_t at, uint64_t v) {
    if (wide) std::memcpy(&b[at], &v, 8);
    else { uint32_t w = uint32_t(v); std::memcpy(&b[at], &w, 4); }
  }
  // An end-of-list record is a header of zeros with no name: three offset fields plus the name
  // length byte, so 3*8+1 or 3*4+1.
  size_t NullSize() const { return wide ? 25 : 13; }
};

const void* ArrayData(const FileValue& v) {
  switch (v.type) {
    case 'b': return v.ab.data();
    case 'i': return v.ai.data();
    case 'l': return v.al.data();
    case 'f': return v.af.data();
    case 'd': return v.ad.data();
    default: return nullptr;
  }
}

// Writes the type code, then the payload. Scalars have a fixed size, text and raw bytes carry a
// 32-bit length, and arrays carry count, encoding and stored length ahead of their data.
bool PutValue(BinOut& o, const FileValue& v, std::string& error) {
  o.U8(uint8_t(v.type));
  switch (v.type) {
    case 'C': o.U8(v.i ? 1 : 0); return true;
    case 'Y': { int16_t x = int16_t(v.i); o.Raw(&x, 2); return true; }
    case 'I': { int32_t x = int32_t(v.i); o.Raw(&x, 4); return true; }
    case 'L': { int64_t x = v.i; o.Raw(&x, 8); return true; }
    case 'F': { float x = SafeFloat(v.d); o.Raw(&x, 4); return true; }
    case 'D': { double x = v.d; o.Raw(&x, 8); return true; }
    case 'S': case 'R':
      if (v.s.size() > 0xffffffffu) { error = "text too long"; return false; }
      o.U32(uint32_t(v.s.size()));
      o.Raw(v.s.data(), v.s.size());
      return true;
    default: break;
  }
  if (!v.IsArray()) { error = std::string("unknown value type ") + v.type; return false; }
  const size_t n = v.Count(), bytes = n * ElemSize(v.type);
  // Both numbers go into 32-bit fields, so larger arrays are refused rather than written with a
  // cut count.
  if (n > 0xffffffffu || bytes > 0xffffffffu) { error = "array too long"; return false; }
  o.U32(uint32_t(n));
  // Small arrays are stored plain as encoding 0, where the stored length must equal count times
  // element size; BinIn::Value checks exactly that.
  if (bytes < kDeflateMinBytes) {
    o.U32(0);
    o.U32(uint32_t(bytes));
    o.Raw(ArrayData(v), bytes);
    return true;
  }
  // compressBound gives the worst-case size for the buffer. compress2 then lowers len to the real
  // size, so z stays longer than its content and len, not z.size(), is what gets written.
  uLongf len = compressBound(uLong(bytes));
  std::string z(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&z[0]), &len, static_cast<const Bytef*>(ArrayData(v)), uLong(bytes),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    error = "deflate failed";
    return false;
  }
  o.U32(1);
  o.U32(uint32_t(len));
  o.Raw(z.data(), len);
  return true;
}

// Writes header, name, values and children in that order. The end offset and the value byte length
// are unknown at the start, so they go out as zeros and are patched. Example in the narrow form: a
// record "A" at byte 27 with one 'I' value has its values at 27+13+1 = 41, a value length of 5 and
// an end offset of 46.
bool PutRecord(BinOut& o, const FileRecord& r, std::string& error) {
  // The name length has a single byte in the header.
  if (r.name.size() > 255) { error = "record name too long"; return false; }
  const size_t at = o.b.size();
  o.Off(0);
  o.Off(r.values.size());
  o.Off(0);
  o.U8(uint8_t(r.name.size()));
  o.Raw(r.name.data(), r.name.size());
  const size_t p0 = o.b.size();
  for (const FileValue& v : r.values)
    if (!PutValue(o, v, error)) return false;
  // The value length is the third offset field, 16 bytes into a wide header and 8 into a narrow
  // one.
  o.PatchOff(at + (o.wide ? 16 : 8), o.b.size() - p0);
  for (const FileRecord& k : r.kids)
    if (!PutRecord(o, k, error)) return false;
  // A child list is closed by an end-of-list record. A record with neither values nor children
  // gets one too, while a record with values alone ends right after them.
  if (!r.kids.empty() || r.values.empty()) o.b.append(o.NullSize(), '\0');
  // End offsets count from the start of the file, which holds because WriteBinary clears the
  // string before the first byte.
  o.PatchOff(at, o.b.size());
  if (!o.wide && o.b.size() > 0xffffffffu) { error = "file too large for 32-bit offsets (write 7.5)"; return false; }
  return true;
}

}  // namespace

// An unsupported version leaves out untouched. A later failure leaves a partial file in out, so
// use its content only when the result is true.
bool WriteBinary(const FileTree& tree, std::string& out, std::string& error) {
  if (tree.version < 7100 || tree.version > 7700) { error = "unsupported FBX version " + std::to_string(tree.version); return false; }
  out.clear();
  out.append(kMagic, 20);
  out.push_back('\0');
  out.push_back('\x1a');
  out.push_back('\0');
  // From version 7500 the offset fields are 64 bits wide; BinIn applies the same threshold when
  // reading.
  BinOut o{out, tree.version >= 7500};
  o.U32(tree.version);
  for (const FileRecord& r : tree.top)
    if (!PutRecord(o, r, error)) return false;
  out.append(o.NullSize(), '\0');
  o.Raw(kFootId, 16);
  // Pads to the next multiple of 16, and by a full 16 bytes when already aligned: size 1000 gets 8
  // bytes, size 1008 gets 16.
  size_t pad = ((out.size() + 15) & ~size_t(15)) - out.size();
  if (pad == 0) pad = 16;
  out.append(pad, '\0');
  o.U32(0);
  // ReadBinary finds this copy of the version by counting back from the end of the file, so the
  // 120 zeros and the 16-byte end mark after it must keep their lengths.
  o.U32(tree.version);
  out.append(120, '\0');
  o.Raw(kFootEnd, 16);
  return true;
}

// ---------------------------------------------------------------- ASCII out

namespace {

// to_chars without a precision writes the shortest text that reads back to the same value,
// independent of locale, and 32 characters are enough for it.
void PutNumber(std::string& b, double v) {
  char t[32];
  auto r = std::to_chars(t, t + sizeof t, v);
  b.append(t, r.ptr);
}
// A separate float overload keeps the text short: 0.1f prints as 0.1, where widening to double
// first would print 0.10000000149011612.
void PutNumber(std::string& b, float v) {
  char t[32];
  auto r = std::to_chars(t, t + sizeof t, v);
  b.append(t, r.ptr);
}
void PutInt(std::string& b, int64_t v) {
  char t[24];
  auto r = std::to_chars(t, t + sizeof t, v);
  b.append(t, r.ptr);
}

void PutText(std::string& b, const std::string& s) {
  // Object names "Name\0\1Class" read "Class::Name" in this form.
  std::string t = s;
  // The length 2 is given explicitly because the separator begins with a zero byte, which would
  // otherwise end the literal at once.
  const size_t sep = s.find(std::string("\0\1", 2));
  // "Cube\0\1Model" becomes "Model::Cube". AsciiIn::Text does not turn it back, so a tree read
  // from ASCII holds the second spelling.
  if (sep != std::string::npos) t = s.substr(sep + 2) + "::" + s.substr(0, sep);
  b.push_back('"');
  // A bare quote would end the text early, so it is written as an entity, as are line breaks;
  // AsciiIn::Text reverses these three.
  for (char c : t) {
    if (c == '"') b += "&quot;";
    else if (c == '\n') b += "&lf;";
    else if (c == '\r') b += "&cr;";
    else b.push_back(c);
  }
  b.push_back('"');
}

// Writes one scalar. The type code itself is not stored, so types may change on a round trip: 'I'
// reads back as 'L', and 'C' as text "T" or "F".
void PutAsciiValue(std::string& b, const FileValue& v) {
  switch (v.type) {
    case 'C': b.push_back(v.i ? 'T' : 'F'); return;
    case 'Y': case 'I': case 'L': PutInt(b, v.i); return;
    case 'F': PutNumber(b, SafeFloat(v.d)); return;
    case 'D': PutNumber(b, v.d); return;
    case 'S': PutText(b, v.s); return;
    case 'R': {  // raw bytes as hex text
      static const char* hex = "0123456789abcdef";
      std::string h;
      // Two digits per byte, high half first: byte 0x1f becomes "1f". The ASCII reader returns
      // this as ordinary text.
      for (unsigned char c : v.s) { h.push_back(hex[c >> 4]); h.push_back(hex[c & 15]); }
      PutText(b, h);
      return;
    }
    default: break;
  }
}

void PutAsciiRecord(std::string& b, const FileRecord& r, int depth) {
  b.append(size_t(depth), '\t');
  b += r.name;
  b += ": ";
  // A lone array takes its own form, with the count after '*' and the elements in an "a:" list
  // inside braces. The reader compares that count with the elements it finds.
  if (r.values.size() == 1 && r.values[0].IsArray()) {
    const FileValue& v = r.values[0];
    const size_t n = v.Count();
    b.push_back('*');
    PutInt(b, int64_t(n));
    b += " {\n";
    b.append(size_t(depth) + 1, '\t');
    b += "a: ";
    for (size_t k = 0; k < n; ++k) {
      if (k) b.push_back(',');
      switch (v.type) {
        case 'b': PutInt(b, v.ab[k]); break;
        case 'i': PutInt(b, v.ai[k]); break;
        case 'l': PutInt(b, v.al[k]); break;
        case 'f': PutNumber(b, v.af[k]); break;
        default: PutNumber(b, v.ad[k]); break;
      }
      // Breaks the line after every 16th element except the last. The comma then opens the next
      // line, which ArrayList accepts because it skips white space before looking for one.
      if (k % 16 == 15 && k + 1 < n) { b.push_back('\n'); b.append(size_t(depth) + 1, '\t'); }
    }
    b.push_back('\n');
    b.append(size_t(depth), '\t');
    b += "}\n";
    return;
  }
  for (size_t k = 0; k < r.values.size(); ++k) {
    if (k) b.push_back(',');
    PutAsciiValue(b, r.values[k]);
  }
  // Values without children end the line. A record with neither gets empty braces, the counterpart
  // of the lone end-of-list record in the binary form.
  if (r.kids.empty() && !r.values.empty()) { b.push_back('\n'); return; }
  b += " {\n";
  for (const FileRecord& k : r.kids) PutAsciiRecord(b, k, depth + 1);
  b.append(size_t(depth), '\t');
  b += "}\n";
}

}  // namespace

bool WriteAscii(const FileTree& tree, std::string& out, std::string& error) {
  if (tree.version < 7100 || tree.version > 7700) { error = "unsupported FBX version " + std::to_string(tree.version); return false; }
  // 7400 prints as "7.4.0": 7400/1000 = 7, 7400/100%10 = 4 and 7400%100 = 0. ReadAscii reverses
  // this with a*1000 + b*100 + c.
  out = "; FBX " + std::to_string(tree.version / 1000) + "." + std::to_string(tree.version / 100 % 10) + "." +
        std::to_string(tree.version % 100) + " project file\n";
  out += "; ----------------------------------------------------\n\n";
  for (const FileRecord& r : tree.top) {
    PutAsciiRecord(out, r, 0);
    out.push_back('\n');
  }
  return true;
}

// ---------------------------------------------------------------- binary in

namespace {

struct BinIn {
  const uint8_t* data;
  size_t size;
  bool wide;
  const ReadLimits& lim;
  uint64_t used = 0;
  std::string& error;

  // Returns false in every case so callers can return it directly. Keeping the first message means
  // error must be empty before parsing starts.
  bool Fail(const std::string& why, size_t at) {
    if (error.empty()) error = why + " at byte " + std::to_string(at);
    return false;
  }
  // Call this before allocating, so that a short file claiming a huge count is refused before the
  // memory is taken. Testing bytes alone first keeps a huge request from wrapping the sum and
  // slipping through.
  bool Charge(uint64_t bytes, size_t at) {
    if (bytes > lim.maxBytes || used + bytes > lim.maxBytes) return Fail("file needs more memory than allowed", at);
    used += bytes;
    return true;
  }
  // Does no bounds check; the caller must know the field is present. memcpy is used because fields
  // may lie at unaligned addresses.
  uint64_t Off(size_t at) const {
    if (wide) { uint64_t v; std::memcpy(&v, data + at, 8); return v; }
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  }
  uint32_t U32(size_t at) const { uint32_t v; std::memcpy(&v, data + at, 4); return v; }

  // Reads one value at p and moves p past it, with end as the bound. Integer types fill both i and
  // d; 'F' and 'D' fill d and leave i at 0, which is why AsInt converts from d for those two.
  bool Value(size_t& p, size_t end, FileValue& v) {
    if (p >= end) return Fail("value list runs past its record", p);
    v.type = char(data[p++]);
    // Compares against the remaining length instead of adding to p, so a large n cannot wrap the
    // test.
    auto need = [&](size_t n) { return end - p >= n ? true : Fail("value runs past its record", p); };
    switch (v.type) {
      case 'C': if (!need(1)) return false; v.i = data[p] != 0; v.d = double(v.i); p += 1; return true;
      case 'Y': { if (!need(2)) return false; int16_t x; std::memcpy(&x, data + p, 2); v.i = x; v.d = x; p += 2; return true; }
      case 'I': { if (!need(4)) return false; int32_t x; std::memcpy(&x, data + p, 4); v.i = x; v.d = x; p += 4; return true; }
      case 'L': { if (!need(8)) return false; int64_t x; std::memcpy(&x, data + p, 8); v.i = x; v.d = double(x); p += 8; return true; }
      case 'F': { if (!need(4)) return false; float x; std::memcpy(&x, data + p, 4); v.d = x; v.i = 0; p += 4; return true; }
      case 'D': { if (!need(8)) return false; double x; std::memcpy(&x, data + p, 8); v.d = x; v.i = 0; p += 8; return true; }
      case 'S': case 'R': {
        if (!need(4)) return false;
        const uint32_t n = U32(p);
        p += 4;
        if (!need(n) || !Charge(n, p)) return false;
        v.s.assign(reinterpret_cast<const char*>(data + p), n);
        p += n;
        return true;
      }
      case 'b': case 'i': case 'l': case 'f': case 'd': break;
      default: return Fail(std::string("unknown value type code ") + std::to_string(int(uint8_t(v.type))), p - 1);
    }
    if (!need(12)) return false;
    const uint32_t count = U32(p), enc = U32(p + 4), len = U32(p + 8);
    p += 12;
    // Widened to 64 bits before multiplying, since a 32-bit count times 8 can exceed 32 bits.
    const uint64_t bytes = uint64_t(count) * ElemSize(v.type);
    if (!need(len)) return false;
    // The expanded size is charged, not the stored one, because a small deflated block can unpack
    // to a far larger array.
    if (!Charge(bytes, p)) return false;
    void* dst = nullptr;
    // Caught here so that the message can name the byte position; the handler in ReadBinary has
    // only a general text.
    try {
      switch (v.type) {
        case 'b': v.ab.resize(count); dst = v.ab.data(); break;
        case 'i': v.ai.resize(count); dst = v.ai.data(); break;
        case 'l': v.al.resize(count); dst = v.al.data(); break;
        case 'f': v.af.resize(count); dst = v.af.data(); break;
        default: v.ad.resize(count); dst = v.ad.data(); break;
      }
    } catch (const std::bad_alloc&) {
      return Fail("out of memory for an array", p);
    }
    if (enc == 0) {
      if (len != bytes) return Fail("array size differs from its count", p);
      if (bytes) std::memcpy(dst, data + p, bytes);
    } else if (enc == 1) {
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return Fail("inflate could not start", p);
      z.next_in = const_cast<Bytef*>(data + p);
      z.avail_in = len;
      z.next_out = static_cast<Bytef*>(dst);
      // The output room is the size implied by the count, so inflate stops there even if the
      // stream holds more.
      z.avail_out = uInt(bytes);
      // Z_FINISH fits because all input and the whole output buffer are supplied in one call.
      const int rc = inflate(&z, Z_FINISH);
      const uLong got = z.total_out;
      // Runs before the result is judged, so the inflate state is released on failure too; rc and
      // the output total were saved first.
      inflateEnd(&z);
      // The stream must both end and yield the exact size. An 'i' array with count 100 has to
      // produce 400 bytes, neither more nor fewer.
      if (rc != Z_STREAM_END || got != bytes)
        return Fail(rc == Z_BUF_ERROR || (rc == Z_OK && got == bytes) ? "deflated array is larger than its count"
                                                                      : "deflated array is damaged or short",
                    p);
    } else {
      return Fail("unknown array encoding " + std::to_string(enc), p);
    }
    p += len;
    return true;
  }

  bool IsNull(size_t p) const {
    const size_t n = wide ? 25 : 13;
    for (size_t k = 0; k < n; ++k)
      if (data[p + k]) return false;
    return true;
  }

  // One record starting at p, lying within [p, limit). Answers false on a fault;
  // sets null when p holds the end-of-list record.
  bool Record(size_t& p, size_t limit, int depth, FileRecord& r, bool& null) {
    null = false;
    const size_t hdr = wide ? 25 : 13;
    if (limit - p < hdr) return Fail("record header runs past its parent", p);
    // The fields are end offset, value count and value byte length, in the order PutRecord writes
    // them, with the name length in the header's last byte.
    const uint64_t end = Off(p), nvals = Off(p + (wide ? 8 : 4)), plen = Off(p + (wide ? 16 : 8));
    const uint8_t nlen = data[p + hdr - 1];
    if (end == 0 && nvals == 0 && plen == 0 && nlen == 0) { null = true; p += hdr; return true; }
    // Checked before any recursion so that nesting in the input cannot use up the stack beyond
    // maxDepth. An end-of-list record has already returned by now and does not count as a level.
    if (depth > lim.maxDepth) return Fail("records nested deeper than " + std::to_string(lim.maxDepth), p);
    if (end <= p || end > limit) return Fail("record end offset out of range", p);
    size_t q = p + hdr;
    if (end - q < nlen) return Fail("record name runs past its record", q);
    r.name.assign(reinterpret_cast<const char*>(data + q), nlen);
    q += nlen;
    if (plen > end - q) return Fail("value list runs past its record", q);
    const size_t vend = q + size_t(plen);
    // A value takes at least its type byte, so 5 values cannot fit in 4 bytes.
    if (nvals > plen) return Fail("more values than value bytes", q);
    if (!Charge(nvals * sizeof(FileValue), q)) return false;
    r.values.resize(size_t(nvals));
    for (FileValue& v : r.values)
      if (!Value(q, vend, v)) return false;
    // The values have to use up the declared length exactly; otherwise the children would be read
    // from the wrong place.
    if (q != vend) return Fail("value list length differs from its values", q);
    while (q < end) {
      if (!Charge(sizeof(FileRecord), q)) return false;
      // The child is built in place. The reference passed down stays valid because the recursive
      // call appends to the child's own kids, not to this vector.
      r.kids.emplace_back();
      bool kidNull = false;
      if (!Record(q, size_t(end), depth + 1, r.kids.back(), kidNull)) return false;
      // The end-of-list record is not data, so its slot is removed again. The check after the loop
      // then insists that it was the last thing inside the parent.
      if (kidNull) { r.kids.pop_back(); break; }
    }
    if (q != end) return Fail("child records do not fill their parent", q);
    p = size_t(end);
    return true;
  }
};

}  // namespace

// On failure tree.top is left empty and error is set, though tree.version may already hold the
// file's version.
bool ReadBinary(const uint8_t* data, size_t size, FileTree& tree, std::string& error, const ReadLimits& limits) {
  error.clear();
  tree = FileTree();
  if (size < kHeaderSize || std::memcmp(data, kMagic, 20) != 0 || data[21] != 0x1a) {
    error = "not a binary FBX file";
    return false;
  }
  uint32_t version;
  std::memcpy(&version, data + 23, 4);
  if (version < 7100 || version > 7700) {
    error = "unsupported FBX version " + std::to_string(version) + " (7100 to 7700 are read)";
    return false;
  }
  tree.version = version;
  tree.ascii = false;
  BinIn in{data, size, version >= 7500, limits, 0, error};
  size_t p = kHeaderSize;
  try {
    while (true) {
      // Tested ahead of Record so that a file cut between top-level records is reported as
      // truncated rather than as a bad record header.
      if (size - p < (in.wide ? 25u : 13u)) {
        error = "the file ends before its end-of-list record (truncated?) at byte " + std::to_string(p);
        tree.top.clear();
        return false;
      }
      FileRecord r;
      bool null = false;
      if (!in.Record(p, size, 0, r, null)) { tree.top.clear(); return false; }
      if (null) break;
      // Charged after the read, once the record is known not to be the end-of-list marker.
      if (!in.Charge(sizeof(FileRecord), p)) { tree.top.clear(); return false; }
      tree.top.push_back(std::move(r));
    }
  } catch (const std::exception&) {
    tree.top.clear();
    if (error.empty()) error = "out of memory reading the file";
    return false;
  }
  if (tree.top.empty() && error.empty()) { error = "the file holds no records"; return false; }
  // The footer after the end-of-list record: an id, padding, the version, 120
  // zeros and the end mark, which closes the file. A file cut or damaged there
  // is damaged, however whole its records are.
  constexpr size_t kFootTail = 4 + 120 + 16;
  uint32_t footVersion = 0;
  // The version copy sits 4 + 120 + 16 = 140 bytes before the end of the file. It is fetched only
  // when there is also room for the 16-byte id; the id's own bytes are not compared.
  if (size - p >= 16 + kFootTail) std::memcpy(&footVersion, data + size - kFootTail, 4);
  if (size - p < 16 + kFootTail || std::memcmp(data + size - 16, kFootEnd, 16) != 0 || footVersion != version) {
    error = "the file's footer after byte " + std::to_string(p) + " is cut short or damaged (truncated?)";
    tree.top.clear();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- ASCII in

namespace {

// Parses by moving the cursor p through the text. The line number serves the error messages, so
// any code that steps over a newline has to count it.
struct AsciiIn {
  const char* s;
  size_t n;
  size_t p = 0;
  const ReadLimits& lim;
  uint64_t used = 0;
  std::string& error;
  int line = 1;

  bool Fail(const std::string& why) {
    if (error.empty()) error = why + " on line " + std::to_string(line);
    return false;
  }
  bool Charge(uint64_t b) {
    if (used + b > lim.maxBytes) return Fail("file needs more memory than allowed");
    used += b;
    return true;
  }
  void Skip() {
    while (p < n) {
      const char c = s[p];
      if (c == '\n') { ++line; ++p; }
      else if (c == ' ' || c == '\t' || c == '\r') ++p;
      else if (c == ';') { while (p < n && s[p] != '\n') ++p; }
      else break;
    }
  }
  // Wide enough to take a whole number such as -1.5e+3 as one word, as well as record names.
  static bool WordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
           c == '-' || c == '+' || c == '.';
  }
  // A word at p followed by ':' is a record name.
  bool AtKey() const {
    size_t q = p;
    while (q < n && WordChar(s[q])) ++q;
    // Looks ahead without moving p. This is how Values tells a bare word such as T from the name
    // of the next record.
    if (q == p || q >= n || s[q] != ':') return false;
    const char c = s[p];
    // Names may not start like a number, so "12:" is not taken as a record.
    return !(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.';
  }

  bool Text(FileValue& v) {
    ++p;  // opening quote
    std::string t;
    while (true) {
      if (p >= n) return Fail("text without its closing quote");
      const char c = s[p++];
      if (c == '"') break;
      if (c == '\n') ++line;
      if (c == '&') {
        // Steps over the entity only if it matches in full. An '&' that starts none of the three
        // is kept as an ordinary character.
        auto at = [&](const char* e) {
          const size_t l = std::strlen(e);
          if (n - p >= l && std::memcmp(s + p, e, l) == 0) { p += l; return true; }
          return false;
        };
        if (at("quot;")) { t.push_back('"'); continue; }
        if (at("lf;")) { t.push_back('\n'); continue; }
        if (at("cr;")) { t.push_back('\r'); continue; }
      }
      t.push_back(c);
    }
    if (!Charge(t.size())) return false;
    v = FileValue::Text(std::move(t));
    return true;
  }

  // A number or bare word; integers read as 'L', others as 'D', words as 'S'.
  bool Atom(FileValue& v) {
    const size_t q = p;
    while (p < n && WordChar(s[p])) ++p;
    if (p == q) return Fail(p < n ? std::string("unexpected character '") + s[p] + "'" : std::string("value expected before the end of the file"));
    const char* a = s + q;
    const char* b = s + p;
    int64_t iv;
    // Tries integer, then double, then text, and each number must use the whole word: "12" is an
    // integer, "1.5" a double, "12abc" text. An integer too large for 64 bits falls through to
    // double.
    auto ri = std::from_chars(a, b, iv);
    if (ri.ec == std::errc() && ri.ptr == b) { v = FileValue::Int(iv); return true; }
    double dv;
    auto rd = std::from_chars(a, b, dv);
    if (rd.ec == std::errc() && rd.ptr == b) { v = FileValue::Dbl(dv); return true; }
    v = FileValue::Text(std::string(a, b));
    return true;
  }

  // Values after "name:", up to a '{', the next record or a '}'.
  bool Values(FileRecord& r, bool& block) {
    block = false;
    while (true) {
      Skip();
      if (p >= n || s[p] == '}') return true;
      if (s[p] == '{') { ++p; block = true; return true; }
      if (AtKey()) return true;
      // From the second value on a comma is required; anything else ends the list and is left for
      // Body to judge.
      if (!r.values.empty()) {
        if (s[p] != ',') return true;
        ++p;
        Skip();
        if (p >= n) return Fail("value expected");
      }
      if (!Charge(sizeof(FileValue))) return false;
      r.values.emplace_back();
      FileValue& v = r.values.back();
      if (s[p] == '"') {
        if (!Text(v)) return false;
      } else if (s[p] == '*') {
        ++p;
        if (!Atom(v)) return false;
        // Atom has put the count in v.i, and changing the type leaves it there: "*3" becomes text
        // "*" with i = 3, which Body picks up.
        v.type = 'S';
        v.s = "*";  // array marker; the count is checked against the 'a' list
      } else if (!Atom(v)) {
        return false;
      }
    }
  }

  // An array's "a: v,v,..." list, straight into one value.
  bool ArrayList(FileValue& out) {
    std::vector<double> d;
    std::vector<int64_t> l;
    bool ints = true;
    while (true) {
      Skip();
      if (p >= n) return Fail("array without its end");
      if (s[p] == '}') break;
      if (!d.empty() || !l.empty()) {
        if (s[p] != ',') return Fail("',' expected in an array");
        ++p;
        Skip();
      }
      FileValue v;
      if (!Atom(v)) return false;
      if (v.type == 'S') return Fail("number expected in an array");
      if (!Charge(8)) return false;
      if (ints && v.type == 'L') l.push_back(v.i);
      else {
        if (ints) { d.assign(l.begin(), l.end()); l.clear(); l.shrink_to_fit(); ints = false; }
        d.push_back(v.type == 'L' ? double(v.i) : v.d);
      }
    }
    if (ints) { out.type = 'l'; out.al = std::move(l); }
    else { out.type = 'd'; out.ad = std::move(d); }
    return true;
  }

  // Reads records until the block closes. With top set, the end of the input is the proper finish
  // and a '}' is an error; inside a block it is the other way round.
  bool Body(std::vector<FileRecord>& out, int depth, bool top) {
    while (true) {
      Skip();
      if (p >= n) return top ? true : Fail("'}' expected before the end of the file");
      if (s[p] == '}') {
        if (top) return Fail("'}' without its '{'");
        ++p;
        return true;
      }
      if (!AtKey()) return Fail("record name expected");
      if (depth > lim.maxDepth) return Fail("records nested deeper than " + std::to_string(lim.maxDepth));
      if (!Charge(sizeof(FileRecord))) return false;
      out.emplace_back();
      // Stays valid during the nested call, which appends to r.kids and not to out.
      FileRecord& r = out.back();
      // AtKey has confirmed a ':' after the name, so the scan that follows stops there.
      const size_t q = p;
      while (s[p] != ':') ++p;
      r.name.assign(s + q, p - q);
      ++p;
      bool block = false;
      if (!Values(r, block)) return false;
      const bool array = r.values.size() == 1 && r.values[0].type == 'S' && r.values[0].s == "*";
      if (array) {
        if (!block) return Fail("array without its list");
        // Copied out now because values[0], which holds the count, is replaced by the array itself
        // further down.
        const int64_t count = r.values[0].i;
        Skip();
        FileValue v;
        // If there is no "a:" list the value remains an empty 'l' array, which agrees with a count
        // of 0.
        v.type = 'l';
        if (n - p >= 2 && s[p] == 'a' && s[p + 1] == ':') {
          p += 2;
          if (!ArrayList(v)) return false;
        }
        Skip();
        if (p >= n || s[p] != '}') return Fail("'}' expected after an array");
        ++p;
        if (count >= 0 && size_t(count) != v.Count()) return Fail("array count differs from its values");
        r.values[0] = std::move(v);
        continue;
      }
      // A record without a brace has no children, so the next name belongs to this same level.
      if (block && !Body(r.kids, depth + 1, false)) return false;
    }
  }
};

}  // namespace

bool ReadAscii(const uint8_t* data, size_t size, FileTree& tree, std::string& error, const ReadLimits& limits) {
  error.clear();
  tree = FileTree();
  tree.ascii = true;
  AsciiIn in{reinterpret_cast<const char*>(data), size, 0, limits, 0, error};
  // "; FBX 7.4.0 project file" gives the version.
  const char* key = "; FBX ";
  if (size > 8 && std::memcmp(data, key, 6) == 0) {
    int a = 0, b = 0, c = 0;
    size_t q = 6;
    // Stops taking digits once v reaches 100000, so each part has at most six digits and the
    // version sum below fits an int.
    auto num = [&](int& v) {
      while (q < size && data[q] >= '0' && data[q] <= '9' && v < 100000) v = v * 10 + (data[q++] - '0');
    };
    num(a);
    if (q < size && data[q] == '.') { ++q; num(b); }
    if (q < size && data[q] == '.') { ++q; num(c); }
    tree.version = uint32_t(a * 1000 + b * 100 + c);
  }
  bool ok = false;
  try {
    ok = in.Body(tree.top, 0, true);
  } catch (const std::exception&) {
    if (error.empty()) error = "out of memory reading the file";
    ok = false;
  }
  if (ok && tree.top.empty()) { error = "the file holds no records"; ok = false; }
  // Records read before a fault are dropped, so a failed call does not leave a partial tree.
  if (!ok) tree.top.clear();
  if (ok) {
    // A version stored in the document takes precedence over the one in the opening comment line,
    // which may be absent.
    if (const FileRecord* h = tree.Find("FBXHeaderExtension"))
      if (const FileRecord* v = h->Find("FBXVersion"))
        if (!v->values.empty()) tree.version = uint32_t(v->values[0].AsInt());
  }
  return ok;
}

bool ReadTree(const uint8_t* data, size_t size, FileTree& tree, std::string& error, const ReadLimits& limits) {
  // Compares 18 bytes, the signature without its two trailing spaces. A file with a slightly
  // damaged header still goes to ReadBinary and gets its message instead of a confusing ASCII
  // syntax error.
  if (size >= 20 && std::memcmp(data, kMagic, 18) == 0) return ReadBinary(data, size, tree, error, limits);
  return ReadAscii(data, size, tree, error, limits);
}

}  // namespace zv::fbx
