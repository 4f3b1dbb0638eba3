/*
 * Writes and reads Alembic archives held in an Ogawa container. On the write side, objects,
 * compounds and properties form a tree under OArchive: each sample goes to the writer as soon as
 * it is set, and the tree keeps only the words that refer to it. Finish then walks the tree from
 * the leaves up, writes the headers and closes the file, so samples must be set before it runs. On
 * the read side, Parse checks the six root entries, and objects and compounds are decoded from
 * their groups on demand. IObject and ICompound point back to their IArchive, which must stay open
 * while they are used.
 */
#include "alembic/abcarchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::abc {

const char* const kXformSchema = "AbcGeom_Xform_v3";
const char* const kCameraSchema = "AbcGeom_Camera_v1";
const char* const kPolyMeshSchema = "AbcGeom_PolyMesh_v1";

// Zero means the type has no fixed size, as with Pod::String. OProperty::Set throws on it and
// ICompound::Sample fails on it, which also keeps Sample from dividing by zero.
size_t PodBytes(Pod pod) {
  switch (pod) {
    case Pod::Bool: case Pod::U8: case Pod::I8: return 1;
    case Pod::U16: case Pod::I16: case Pod::F16: return 2;
    case Pod::U32: case Pod::I32: case Pod::F32: return 4;
    case Pod::U64: case Pod::I64: case Pod::F64: return 8;
    default: return 0;
  }
}

// ---------------------------------------------------------------- metadata

void MetaData::Set(const std::string& key, const std::string& value) {
  // A known key is overwritten in place, so pairs stay in order of first insertion. Order matters
  // because MetaIndex compares serialized texts: the same pairs in another order would count as
  // different metadata.
  for (auto& kv : items)
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  items.emplace_back(key, value);
}

// Returns the first match. A missing key and a key stored with an empty value both give an empty
// string.
std::string MetaData::Get(const std::string& key) const {
  for (const auto& kv : items)
    if (kv.first == key) return kv.second;
  return std::string();
}

std::string MetaData::Serialize() const {
  std::string s;
  for (const auto& kv : items) {
    if (!s.empty()) s += ';';
    s += kv.first + '=' + kv.second;
  }
  return s;
}

MetaData MetaData::Parse(const char* text, size_t size) {
  MetaData m;
  size_t i = 0;
  while (i < size) {
    size_t j = i;
    while (j < size && text[j] != ';') ++j;
    const std::string pair(text + i, j - i);
    const size_t eq = pair.find('=');
    // Only the first '=' splits a pair, so a value may hold more of them; pairs without '=' or
    // with an empty key are dropped. "a=1;;=x;b=c=d" gives a with "1" and b with "c=d". Repeated
    // keys are all kept, and Get sees the first.
    if (eq != std::string::npos && eq > 0) m.items.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    i = j + 1;
  }
  return m;
}

namespace {

// The 16-byte key stored before every sample's bytes: two 64-bit FNV-1a hashes.
void SampleKey(const uint8_t* p, size_t n, uint8_t key[16]) {
  // The second hash mixes the length into its seed and adds a constant at each step, so the two
  // halves of the key differ for the same bytes.
  uint64_t a = 1469598103934665603ull, b = 0x9e3779b97f4a7c15ull ^ n;
  for (size_t i = 0; i < n; ++i) {
    a = (a ^ p[i]) * 1099511628211ull;
    b = (b ^ p[i]) * 0x100000001b3ull + 0x51ull;
  }
  std::memcpy(key, &a, 8);
  std::memcpy(key + 8, &b, 8);
}

// Low byte first on any host: 0x01020304 is stored as 04 03 02 01. Cursor::U32 puts the bytes back
// together in the same order.
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& v, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}
// Hints 0, 1 and 2 give 1, 2 and 4 bytes. Higher bytes are dropped silently, so the hint must suit
// the largest value written with it, as PropertyInfo ensures.
void PutHinted(std::vector<uint8_t>& v, uint32_t x, int hint) {
  const int n = hint == 0 ? 1 : hint == 1 ? 2 : 4;
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::string DateText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- writer

void OProperty::Store(const uint8_t* bytes, size_t size, size_t count) {
  // Writes one sample at once and keeps its word. A scalar adds one child per sample, an array
  // two: the data, then the count. SetFromPrevious and ICompound::Sample rely on this stride;
  // array sample 3 sits at children 6 and 7.
  uint8_t key[16];
  SampleKey(bytes, size, key);
  OgawaWriter& w = archive_->writer_;
  // An empty sample gets the shared empty word with no key in front, so the reader must test for
  // zero bytes before it skips a key.
  children_.push_back(size ? w.Data2(key, 16, bytes, size) : kOgawaEmptyData);
  if (kind_ == kArray) {
    // The count is in whole values, not in components: four points of three floats store 4.
    // ICompound::Sample compares it with the count it derives from the byte size.
    const uint64_t dims = count;
    children_.push_back(w.Data(&dims, 8));
  }
  // These flags end up as header bits in PropertyInfo. Counts of 1, 1, 4 clear both; counts of 4,
  // 4 clear only scalarLike_.
  if (samples_ == 0) firstCount_ = count;
  if (count != 1) scalarLike_ = false;
  if (count != firstCount_) homogeneous_ = false;
  ++samples_;
}

void OProperty::Set(const void* values, size_t count) {
  // One value is extent_ components, so a matrix is a single scalar value of 16 doubles: count 1,
  // 128 bytes. The caller's buffer must hold count times extent_ components.
  if (kind_ == kScalar && count != 1) throw std::runtime_error("a scalar sample holds one value: " + name_);
  const size_t each = PodBytes(pod_) * extent_;
  if (each == 0) throw std::runtime_error("no byte size for property " + name_);
  Store(static_cast<const uint8_t*>(values), each * count, count);
}

void OProperty::SetTexts(const std::vector<std::string>& texts) {
  // Each text is closed by a zero byte, and the reader finds the number of texts by counting
  // zeros, so a text must not hold one itself. "a" and "bc" become 5 bytes with a count of 2.
  if (pod_ != Pod::String) throw std::runtime_error("not a text property: " + name_);
  std::vector<uint8_t> bytes;
  for (const auto& t : texts) {
    PutBytes(bytes, t.data(), t.size());
    bytes.push_back(0);
  }
  Store(bytes.data(), bytes.size(), texts.size());
}

void OProperty::SetFromPrevious() {
  // Repeats the last sample's words without writing data again. The vector grows with each push,
  // so the same offset from the end moves along: from [data, count] the first pass copies data and
  // the second copies count. The count flags need no update, since the repeated count has already
  // been seen.
  if (samples_ == 0) throw std::runtime_error("no earlier sample of " + name_);
  const size_t step = kind_ == kArray ? 2 : 1;
  for (size_t k = 0; k < step; ++k) children_.push_back(children_[children_.size() - step]);
  ++samples_;
}

// The name must not be taken by a property or a compound already in this compound, since the
// reader's Find stops at the first match.
OProperty& OCompound::Add(const std::string& name, PropKind kind, Pod pod, uint8_t extent, uint32_t ts,
                          const MetaData& meta) {
  for (const auto& e : entries_)
    if ((e.property && e.property->name_ == name) || (e.compound && e.compound->name_ == name))
      throw std::runtime_error("property " + name + " already exists");
  auto p = std::make_unique<OProperty>();
  p->archive_ = archive_;
  p->name_ = name;
  p->meta_ = meta;
  p->kind_ = kind;
  p->pod_ = pod;
  p->extent_ = extent;
  p->timeSampling_ = ts;
  // Entries own their nodes through unique_ptr, so this reference stays valid while entries_
  // grows. The schema classes depend on that, as they keep pointers to their properties.
  OProperty& r = *p;
  entries_.push_back({nullptr, std::move(p)});
  return r;
}

OProperty& OCompound::Scalar(const std::string& name, Pod pod, uint8_t extent, uint32_t ts, const MetaData& meta) {
  return Add(name, kScalar, pod, extent, ts, meta);
}

OProperty& OCompound::Array(const std::string& name, Pod pod, uint8_t extent, uint32_t ts, const MetaData& meta) {
  return Add(name, kArray, pod, extent, ts, meta);
}

OCompound& OCompound::Compound(const std::string& name, const MetaData& meta) {
  auto c = std::make_unique<OCompound>();
  c->archive_ = archive_;
  c->name_ = name;
  c->meta_ = meta;
  OCompound& r = *c;
  // Exactly one of an entry's two pointers is set; WriteCompound branches on which.
  entries_.push_back({std::move(c), nullptr});
  return r;
}

OObject& OObject::Child(const std::string& name, const MetaData& meta) {
  if (name.empty() || name.find('/') != std::string::npos)
    throw std::runtime_error("object name \"" + name + "\" is empty or holds \"/\"");
  for (const auto& c : children_)
    if (c->name_ == name) throw std::runtime_error("object " + name + " already exists");
  auto o = std::make_unique<OObject>();
  o->archive_ = archive_;
  o->name_ = name;
  o->meta_ = meta;
  // The object's property compound needs its own archive pointer, because the properties made in
  // it inherit that pointer and write their samples through it.
  o->props_.archive_ = archive_;
  OObject& r = *o;
  children_.push_back(std::move(o));
  return r;
}

OArchive::OArchive(const std::string& path, const std::string& application, const std::string& description)
    : writer_(path) {
  info_.Set("_ai_Application", application);
  info_.Set("_ai_DateWritten", DateText());
  info_.Set("_ai_Description", description);
  top_.archive_ = this;
  top_.name_ = "ABC";
  top_.props_.archive_ = this;
  // Takes index 0 for the default sampling. PropertyInfo leaves index 0 out of a header, so this
  // entry has to come first.
  samplings_.emplace_back();
}

// Destruction does not run Finish. The caller must call it, or the object tree and the root
// entries are not written.
OArchive::~OArchive() = default;

uint32_t OArchive::AddTimeSampling(double timePerSample, double start) {
  if (!(std::isfinite(timePerSample) && timePerSample > 0 && std::isfinite(start)))
    throw std::runtime_error("time sampling needs a positive finite step and a finite start");
  // An equal sampling is reused, so properties with the same step and start share one index. The
  // comparison is exact, and it includes the default entry at index 0.
  for (size_t i = 0; i < samplings_.size(); ++i)
    if (samplings_[i].timePerCycle == timePerSample && samplings_[i].times.size() == 1 &&
        samplings_[i].times[0] == start)
      return uint32_t(i);
  TimeSampling t;
  t.timePerCycle = timePerSample;
  t.times = {start};
  samplings_.push_back(t);
  return uint32_t(samplings_.size() - 1);
}

uint32_t OArchive::AddAcyclicTimeSampling(const std::vector<double>& times) {
  if (times.empty()) throw std::runtime_error("an acyclic time sampling needs at least one time");
  // Equal neighbours are refused as well as falling ones: 0, 0.5, 0.5 throws.
  for (size_t i = 0; i < times.size(); ++i)
    if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1])))
      throw std::runtime_error("acyclic sample times must be finite and increasing");
  for (size_t i = 0; i < samplings_.size(); ++i)
    if (samplings_[i].timePerCycle == kAcyclicTimePerCycle && samplings_[i].times == times) return uint32_t(i);
  TimeSampling t;
  t.timePerCycle = kAcyclicTimePerCycle;
  t.times = times;
  samplings_.push_back(t);
  return uint32_t(samplings_.size() - 1);
}

// Gives a one-byte reference to a metadata text: 0 for the empty text, 1 to 254 for a table entry,
// and 0xff when the caller must write the text inline.
uint8_t OArchive::MetaIndex(const std::string& text) {
  if (text.empty()) return 0;
  for (size_t i = 1; i < indexedMeta_.size(); ++i)
    if (indexedMeta_[i] == text) return uint8_t(i);
  // Finish stores each length in one byte, hence fewer than 256 characters. Stopping at 255
  // entries makes 254 the highest index, so 0xff keeps its inline meaning. New texts are added
  // here while headers are built, so the table can be written only after the last header.
  if (text.size() < 256 && indexedMeta_.size() < 255) {
    indexedMeta_.push_back(text);
    return uint8_t(indexedMeta_.size() - 1);
  }
  return 0xff;
}

// Appends one header for either a compound or a property; exactly one of c and p is set. The info
// word holds the kind in bits 0-1, the width hint in 2-3, the pod in 4-7, flags from bit 8, the
// extent in 12-19 and the metadata index in 20-27. LoadCompound decodes the same layout, so the
// two must change together.
void OArchive::PropertyInfo(std::vector<uint8_t>& out, const OCompound* c, const OProperty* p) {
  const std::string meta = c ? c->meta_.Serialize() : p->meta_.Serialize();
  const std::string& name = c ? c->name_ : p->name_;
  const uint8_t mi = MetaIndex(meta);
  uint32_t info = 0;
  std::vector<uint32_t> fields;
  if (p) {
    info |= uint32_t(p->kind_);
    // The low bit marks an array whose samples each hold one value; the reader takes kind 3 as an
    // array with scalarLike set.
    if (p->kind_ == kArray && p->scalarLike_ && p->samples_ > 0) info |= 1;
    info |= (uint32_t(p->pod_) << 4) & 0xf0;
    if (p->timeSampling_ != 0) info |= 0x100;
    if (p->samples_ <= 1) info |= 0x800;  // constant: changes nowhere
    if (p->homogeneous_) info |= 0x400;
    info |= (uint32_t(p->extent_) << 12) & 0xff000;
    fields.push_back(p->samples_);
    if (p->timeSampling_ != 0) fields.push_back(p->timeSampling_);
    // Samples 1 .. n-1 all stored: the first and last changed indexes are implied.
  }
  fields.push_back(uint32_t(name.size()));
  if (mi == 0xff) fields.push_back(uint32_t(meta.size()));
  // One width serves all the variable fields of a header, so the largest decides. With 300 samples
  // and a 5-letter name the hint is 1, and the name length takes two bytes too.
  const uint32_t biggest = *std::max_element(fields.begin(), fields.end());
  const int hint = biggest < 256 ? 0 : biggest < 65536 ? 1 : 2;
  info |= uint32_t(hint) << 2;
  info |= uint32_t(mi) << 20;
  PutU32(out, info);
  size_t k = 0;
  if (p) {
    PutHinted(out, fields[k++], hint);
    if (p->timeSampling_ != 0) PutHinted(out, fields[k++], hint);
  }
  PutHinted(out, fields[k++], hint);
  PutBytes(out, name.data(), name.size());
  if (mi == 0xff) {
    PutHinted(out, fields[k++], hint);
    PutBytes(out, meta.data(), meta.size());
  }
}

// Works depth first, because a group can be written only once the words of its children are known.
// Entry i becomes child i and the headers come last, which is where LoadCompound looks for them.
uint64_t OArchive::WriteCompound(OCompound& c) {
  std::vector<uint64_t> children;
  std::vector<uint8_t> headers;
  for (auto& e : c.entries_) {
    if (e.compound) {
      children.push_back(WriteCompound(*e.compound));
      PropertyInfo(headers, e.compound.get(), nullptr);
    } else {
      OProperty& p = *e.property;
      // Sampling indexes are not checked when a property is added, so a bad one throws here,
      // during Finish.
      if (p.timeSampling_ >= samplings_.size()) throw std::runtime_error("unknown time sampling for " + p.name_);
      TimeSampling& t = samplings_[p.timeSampling_];
      // Each sampling records the sample count of the longest property that uses it. This is
      // complete only after the whole tree is written.
      t.maxSamples = std::max(t.maxSamples, p.samples_);
      children.push_back(writer_.Group(p.children_));
      PropertyInfo(headers, nullptr, &p);
    }
  }
  children.push_back(writer_.Data(headers.data(), headers.size()));
  return writer_.Group(children);
}

uint64_t OArchive::WriteObject(OObject& o) {
  // Group layout: the property compound at child 0, child object i at i + 1, the headers last.
  std::vector<uint64_t> children{WriteCompound(o.props_)};
  std::vector<uint8_t> headers;
  for (auto& c : o.children_) {
    children.push_back(WriteObject(*c));
    PutU32(headers, uint32_t(c->name_.size()));
    PutBytes(headers, c->name_.data(), c->name_.size());
    const std::string meta = c->meta_.Serialize();
    const uint8_t mi = MetaIndex(meta);
    headers.push_back(mi);
    if (mi == 0xff) {
      PutU32(headers, uint32_t(meta.size()));
      PutBytes(headers, meta.data(), meta.size());
    }
  }
  // Two 16-byte hashes close the header block, one over the headers and one over the child words
  // gathered so far. LoadObject cuts these 32 bytes off before it decodes the names.
  uint8_t hashes[32];
  SampleKey(headers.data(), headers.size(), hashes);
  SampleKey(reinterpret_cast<const uint8_t*>(children.data()), children.size() * 8, hashes + 16);
  PutBytes(headers, hashes, 32);
  children.push_back(writer_.Data(headers.data(), headers.size()));
  return writer_.Group(children);
}

void OArchive::Finish() {
  // A second call does nothing. Parse reads the root's children by position, so they must keep
  // this order: version, library version, top object, information, samplings, indexed metadata.
  if (finished_) return;
  const int32_t version = kFileVersion, library = kLibraryVersion;
  std::vector<uint64_t> root;
  root.push_back(writer_.Data(&version, 4));
  root.push_back(writer_.Data(&library, 4));
  // The tree has to come before the samplings and the metadata table, as writing it updates
  // maxSamples and fills indexedMeta_.
  const uint64_t top = WriteObject(top_);
  root.push_back(top);
  const std::string info = info_.Serialize();
  root.push_back(writer_.Data(info.data(), info.size()));
  std::vector<uint8_t> ts;
  // A record is 16 bytes plus 8 for each time, so a uniform sampling with one start time takes 24.
  for (const auto& t : samplings_) {
    PutU32(ts, t.maxSamples);
    PutBytes(ts, &t.timePerCycle, 8);
    PutU32(ts, uint32_t(t.times.size()));
    PutBytes(ts, t.times.data(), 8 * t.times.size());
  }
  root.push_back(writer_.Data(ts.data(), ts.size()));
  std::vector<uint8_t> im;
  // Entry 0, the empty text, is implied: Parse puts it back itself. MetaIndex has bounded the
  // lengths so that they fit in one byte.
  for (size_t i = 1; i < indexedMeta_.size(); ++i) {
    im.push_back(uint8_t(indexedMeta_[i].size()));
    PutBytes(im, indexedMeta_[i].data(), indexedMeta_[i].size());
  }
  root.push_back(writer_.Data(im.data(), im.size()));
  writer_.Finish(root);
  finished_ = true;
}

// ---------------------------------------------------------------- schemas

namespace {

MetaData ObjectMeta(const char* schema, const char* prop, bool geomBase) {
  MetaData m;
  m.Set("schema", schema);
  if (geomBase) m.Set("schemaBaseType", "AbcGeom_GeomBase_v1");
  m.Set("schemaObjTitle", std::string(schema) + ":" + prop);
  return m;
}

MetaData SchemaMeta(const char* schema, bool geomBase) {
  MetaData m;
  m.Set("schema", schema);
  if (geomBase) m.Set("schemaBaseType", "AbcGeom_GeomBase_v1");
  return m;
}

MetaData Interp(const char* interpretation) {
  MetaData m;
  m.Set("interpretation", interpretation);
  return m;
}

// Describes a per-point float array; extent is the number of components, 2 for "uv" and 3 for "N".
// The "vtx" scope goes with OPolyMesh::Set, which writes one value per point.
MetaData GeomParam(const char* interpretation, int extent) {
  MetaData m;
  m.Set("arrayExtent", "1");
  m.Set("geoScope", "vtx");
  m.Set("interpretation", interpretation);
  m.Set("isGeomParam", "true");
  m.Set("podExtent", std::to_string(extent));
  m.Set("podName", "float32_t");
  return m;
}

}  // namespace

// Each transform carries a single operation fixed at construction, which also fixes the size of
// ".vals": 16 doubles for a matrix, 3 for a translation or scale.
OXform::OXform(OObject& parent, const std::string& name, uint32_t ts, XformOp op) : ts_(ts), op_(op) {
  object_ = &parent.Child(name, ObjectMeta(kXformSchema, ".xform", false));
  schema_ = &object_->Properties().Compound(".xform", SchemaMeta(kXformSchema, false));
  inherits_ = &schema_->Scalar(".inherits", Pod::Bool, 1, ts);
  ops_ = &schema_->Scalar(".ops", Pod::U8, 1, ts);
  vals_ = &schema_->Scalar(".vals", Pod::F64, op == XformOp::Matrix ? 16 : 3, ts);
}

void OXform::Store(const double* v, bool identity) {
  // Operation type in the high nibble, its hint in the low one.
  const uint8_t inherits = 1;
  const uint8_t code = op_ == XformOp::Matrix ? 0x30 : op_ == XformOp::Translate ? 0x10 : 0x00;
  inherits_->Set(&inherits, 1);
  ops_->Set(&code, 1);
  vals_->Set(v, 1);
  // The marker is added once, at the first sample that is not the identity, and holds a single
  // true value. With two identity samples and then a moved one it appears at the third; a
  // transform that never leaves the identity has none.
  if (!identity && !notIdentity_) {
    notIdentity_ = &schema_->Scalar(".isNotConstantIdentity", Pod::Bool, 1, ts_);
    notIdentity_->Set(&inherits, 1);
  }
}

void OXform::Set(const double m[16]) {
  if (op_ != XformOp::Matrix) throw std::runtime_error("a matrix sample on a translation or scale transform");
  bool identity = true;
  // In a 4 x 4 matrix the indexes divisible by 5 (0, 5, 10, 15) are the diagonal. The test is
  // exact, so a rounding error counts as a change.
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5) == 0 ? 1.0 : 0.0)) identity = false;
  Store(m, identity);
}

void OXform::Set3(const double v[3]) {
  if (op_ == XformOp::Matrix) throw std::runtime_error("a three-value sample on a matrix transform");
  // The neutral value is 1 for a scale and 0 for a translation.
  const double one = op_ == XformOp::Scale ? 1.0 : 0.0;
  Store(v, v[0] == one && v[1] == one && v[2] == one);
}

OCamera::OCamera(OObject& parent, const std::string& name, uint32_t ts) {
  OObject& o = parent.Child(name, ObjectMeta(kCameraSchema, ".geom", false));
  OCompound& schema = o.Properties().Compound(".geom", SchemaMeta(kCameraSchema, false));
  core_ = &schema.Scalar(".core", Pod::F64, 16, ts);
}

// The struct is stored as raw bytes, so CameraSample must stay 16 contiguous doubles (128 bytes)
// in the order ".core" expects.
void OCamera::Set(const CameraSample& s) { core_->Set(&s, 1); }

OPolyMesh::OPolyMesh(OObject& parent, const std::string& name, uint32_t ts) : ts_(ts) {
  object_ = &parent.Child(name, ObjectMeta(kPolyMeshSchema, ".geom", true));
  schema_ = &object_->Properties().Compound(".geom", SchemaMeta(kPolyMeshSchema, true));
  bounds_ = &schema_->Scalar(".selfBnds", Pod::F64, 6, ts, Interp("box"));
  points_ = &schema_->Array("P", Pod::F32, 3, ts, Interp("point"));
  indices_ = &schema_->Array(".faceIndices", Pod::I32, 1, ts);
  counts_ = &schema_->Array(".faceCounts", Pod::I32, 1, ts);
}

void OPolyMesh::Set(const PolyMeshSample& s) {
  // The box starts inside out, minimum at the largest double and maximum at the lowest, so the
  // first point replaces all six values. A sample with no points stores it unchanged.
  double box[6] = {1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308,
                   -1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308};
  for (size_t i = 0; i < s.pointCount; ++i)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], double(s.points[3 * i + k]));
      box[3 + k] = std::max(box[3 + k], double(s.points[3 * i + k]));
    }
  bounds_->Set(box, 1);
  points_->Set(s.points, s.pointCount);
  // A sample without topology keeps the previous one (stored once).
  if (s.faceIndices || indices_->Samples() == 0) {
    // A first sample without topology stores two empty arrays, so that later samples have
    // something to repeat. Indices and counts always advance together and keep equal sample
    // numbers.
    indices_->Set(s.faceIndices, s.faceIndices ? s.indexCount : 0);
    counts_->Set(s.faceCounts, s.faceCounts ? s.faceCount : 0);
  } else {
    indices_->SetFromPrevious();
    counts_->SetFromPrevious();
  }
  if (s.uvs) {
    // Made at the first sample that has uvs. Its samples are numbered from there, so they line up
    // with those of the points only if uvs are given from the first sample on; the same holds for
    // normals.
    if (!uv_) uv_ = &schema_->Array("uv", Pod::F32, 2, ts_, GeomParam("vector", 2));
    uv_->Set(s.uvs, s.pointCount);
  }
  if (s.normals) {
    if (!normals_) normals_ = &schema_->Array("N", Pod::F32, 3, ts_, GeomParam("normal", 3));
    normals_->Set(s.normals, s.pointCount);
  }
}

// ---------------------------------------------------------------- reader

namespace {

// A bounds-checked reader whose failure sticks: after one short read, further reads return 0 or an
// empty text and pos stays put. Callers can therefore make several reads and test ok once.
struct Cursor {
  const uint8_t* p;
  uint64_t n, pos = 0;
  bool ok = true;
  uint32_t U32(int bytes) {
    // Comparing with the bytes left, rather than adding to pos, cannot overflow. It relies on pos
    // never exceeding n.
    if (!ok || n - pos < uint64_t(bytes)) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[pos + uint64_t(i)];
    pos += uint64_t(bytes);
    return v;
  }
  uint32_t Hinted(int hint) { return U32(hint == 0 ? 1 : hint == 1 ? 2 : 4); }
  std::string Text(uint64_t size) {
    if (!ok || n - pos < size) {
      ok = false;
      return std::string();
    }
    std::string s(reinterpret_cast<const char*>(p + pos), size_t(size));
    pos += size;
    return s;
  }
};

}  // namespace

IArchive::~IArchive() { Close(); }

void IArchive::Close() {
  // Only OpenFile sets map_, so bytes passed to OpenBytes are left to their owner. The reader is
  // reset as well, because it refers to the memory just unmapped.
  if (map_) munmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  valid_ = false;
  reader_ = OgawaReader();
}

bool IArchive::OpenFile(const std::string& path) {
  Close();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "cannot open " + path;
    return false;
  }
  struct stat st {};
  // Size zero is refused here because mmap fails on an empty length.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    error_ = path + " is empty or no file";
    return false;
  }
  void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // A mapping outlives its descriptor, so it can be closed at once, whether or not mmap succeeded.
  close(fd);
  if (m == MAP_FAILED) {
    error_ = "cannot map " + path;
    return false;
  }
  map_ = m;
  mapSize_ = size_t(st.st_size);
  reader_ = OgawaReader(static_cast<const uint8_t*>(m), mapSize_);
  // If Parse fails, the mapping stays until the next Close, but valid_ is false and Top returns an
  // empty object.
  valid_ = Parse();
  return valid_;
}

bool IArchive::OpenBytes(const uint8_t* bytes, size_t size) {
  Close();
  reader_ = OgawaReader(bytes, size);
  valid_ = Parse();
  return valid_;
}

bool IArchive::Parse() {
  error_.clear();
  samplings_.clear();
  // Entry 0 is the empty metadata, so texts from the file start at index 1, matching MetaIndex.
  indexedMeta_.assign(1, MetaData());
  info_ = MetaData();
  uint64_t root = 0, count = 0;
  if (!reader_.Root(root, error_)) return false;
  reader_.ChildCount(root, count);
  uint64_t w[6];
  if (count < 6) {
    error_ = "the archive's root group is incomplete";
    return false;
  }
  for (uint64_t i = 0; i < 6; ++i) reader_.Child(root, i, w[i]);
  const uint8_t* b;
  uint64_t n;
  int32_t version = -1;
  if (!reader_.DataBytes(w[0], b, n) || n < 4) {
    error_ = "the archive has no file version";
    return false;
  }
  std::memcpy(&version, b, 4);
  if (version != kFileVersion) {
    error_ = "unknown archive file version " + std::to_string(version);
    return false;
  }
  // Unlike the file version, a missing library version does not fail the open.
  if (reader_.DataBytes(w[1], b, n) && n >= 4) std::memcpy(&libraryVersion_, b, 4);
  if (OgawaReader::IsData(w[2])) {
    error_ = "the archive has no top object";
    return false;
  }
  top_ = w[2];
  if (!reader_.DataBytes(w[3], b, n)) {
    error_ = "the archive information lies outside the file";
    return false;
  }
  info_ = MetaData::Parse(reinterpret_cast<const char*>(b), size_t(n));
  if (!reader_.DataBytes(w[4], b, n)) {
    error_ = "the time samplings lie outside the file";
    return false;
  }
  Cursor c{b, n};
  while (c.ok && c.pos < n) {
    TimeSampling t;
    t.maxSamples = c.U32(4);
    uint64_t tpc = uint64_t(c.U32(4)) | (uint64_t(c.U32(4)) << 32);
    std::memcpy(&t.timePerCycle, &tpc, 8);
    const uint32_t k = c.U32(4);
    // Dividing the bytes left avoids overflow and bounds the resize below by the file's own size:
    // with 40 bytes left, at most 5 times are accepted. A count of zero is refused, so each
    // sampling read here has at least one time.
    if (!c.ok || uint64_t(k) > (n - c.pos) / 8 || k == 0) {
      c.ok = false;
      break;
    }
    t.times.resize(k);
    std::memcpy(t.times.data(), b + c.pos, 8 * size_t(k));
    c.pos += 8 * uint64_t(k);
    samplings_.push_back(std::move(t));
  }
  if (!c.ok) {
    error_ = "damaged time samplings";
    return false;
  }
  // Keeps index 0 present, since a header without a sampling index means that one.
  if (samplings_.empty()) samplings_.emplace_back();
  if (!reader_.DataBytes(w[5], b, n)) {
    error_ = "the indexed metadata lies outside the file";
    return false;
  }
  Cursor m{b, n};
  while (m.ok && m.pos < n && indexedMeta_.size() < 256) {
    const uint32_t size = m.U32(1);
    const std::string text = m.Text(size);
    if (m.ok) indexedMeta_.push_back(MetaData::Parse(text.data(), text.size()));
  }
  if (!m.ok) {
    error_ = "damaged indexed metadata";
    return false;
  }
  return true;
}

IObject IArchive::Top() const {
  if (!valid_) return IObject();
  // The top object has no header of its own, so it gets a fixed name and the archive information
  // as its metadata.
  return LoadObject(top_, "ABC", info_);
}

// An unreadable group gives an empty object. If the headers are damaged, the object is still
// returned with the children decoded before the damage.
IObject IArchive::LoadObject(uint64_t group, const std::string& name, const MetaData& meta) const {
  IObject o;
  uint64_t count = 0;
  if (!valid_ || !reader_.ChildCount(group, count)) return o;
  o.archive_ = this;
  o.group_ = group;
  o.name_ = name;
  o.meta_ = meta;
  uint64_t last = 0;
  if (count < 2 || !reader_.Child(group, count - 1, last) || !OgawaReader::IsData(last)) return o;
  const uint8_t* b;
  uint64_t n;
  if (!reader_.DataBytes(last, b, n) || n < 32) return o;
  Cursor c{b, n - 32};
  while (c.ok && c.pos < c.n) {
    const uint32_t size = c.U32(4);
    std::string childName = c.Text(size);
    const uint32_t mi = c.U32(1);
    int32_t ref = 0;
    MetaData md;
    if (mi == 0xff) {
      const uint32_t ms = c.U32(4);
      const std::string text = c.Text(ms);
      md = MetaData::Parse(text.data(), text.size());
      // A reference of 0 or more is an index into the archive's table; a negative one means inline
      // text, -1 for the first, -2 for the second. IObject::Child reverses this with -1 - ref.
      ref = -1 - int32_t(o.inlineMeta_.size());
    } else if (mi < indexedMeta_.size()) {
      ref = int32_t(mi);
    } else {
      c.ok = false;
    }
    const uint64_t slot = o.childNames_.size() + 1;
    uint64_t word = 0;
    // Slot 0 holds the properties and the last slot the headers, so a group of 4 has child objects
    // at slots 1 and 2 only. The lists grow only after this test, which keeps their indexes in
    // step.
    if (!c.ok || slot + 1 >= count || !reader_.Child(group, slot, word) || OgawaReader::IsData(word)) break;
    o.childNames_.push_back(std::move(childName));
    if (ref < 0) o.inlineMeta_.push_back(std::move(md));
    o.childMeta_.push_back(ref);
    o.childGroups_.push_back(word);
  }
  return o;
}

IObject IObject::Child(size_t i) const {
  // Each call decodes the child's group afresh and nothing is cached, so keep the result when
  // walking a large tree.
  if (!archive_ || i >= childGroups_.size()) return IObject();
  const int32_t ref = childMeta_[i];
  const MetaData& meta = ref >= 0 ? archive_->IndexedMeta(size_t(ref)) : inlineMeta_[size_t(-1 - ref)];
  return archive_->LoadObject(childGroups_[i], childNames_[i], meta);
}

ICompound IObject::Properties() const {
  uint64_t word = 0;
  if (!archive_ || !archive_->Reader().Child(group_, 0, word) || OgawaReader::IsData(word)) return ICompound();
  return archive_->LoadCompound(word);
}

ICompound IArchive::LoadCompound(uint64_t group) const {
  ICompound cp;
  uint64_t count = 0;
  if (!valid_ || !reader_.ChildCount(group, count)) return cp;
  cp.archive_ = this;
  uint64_t last = 0;
  if (count < 1 || !reader_.Child(group, count - 1, last) || !OgawaReader::IsData(last)) return cp;
  const uint8_t* b;
  uint64_t n;
  if (!reader_.DataBytes(last, b, n)) return cp;
  Cursor c{b, n};
  // Each header may name a long indexed metadata text: a bound on the copies.
  constexpr size_t kMaxProperties = 65536;
  while (c.ok && c.pos < n && cp.headers_.size() < kMaxProperties) {
    PropHeader h;
    const uint32_t info = c.U32(4);
    const int hint = int((info >> 2) & 3);
    const uint32_t ptype = info & 3;
    // Hint 3 has no width, so the sizes that follow could not be read; the headers decoded so far
    // are kept.
    if (hint == 3) break;
    if (ptype == 0) {
      h.kind = kCompound;
    } else {
      h.kind = ptype == 1 ? kScalar : kArray;
      h.scalarLike = (ptype & 1) != 0;
      h.pod = Pod((info >> 4) & 0xf);
      h.homogeneous = (info & 0x400) != 0;
      h.extent = (info >> 12) & 0xff;
      h.samples = c.Hinted(hint);
      // Settles which samples are stored: an explicit range when bit 0x200 is set, sample 0 alone
      // for a constant, otherwise every sample. The fields must be read in file order: sample
      // count, range, sampling index, name length.
      if (info & 0x200) {
        h.firstChanged = c.Hinted(hint);
        h.lastChanged = c.Hinted(hint);
      } else if (info & 0x800) {
        h.firstChanged = h.lastChanged = 0;
      } else {
        h.firstChanged = 1;
        h.lastChanged = h.samples ? h.samples - 1 : 0;
      }
      if (info & 0x100) h.timeSampling = c.Hinted(hint);
    }
    const uint32_t nameSize = c.Hinted(hint);
    h.name = c.Text(nameSize);
    const uint32_t mi = (info >> 20) & 0xff;
    if (mi == 0xff) {
      const uint32_t ms = c.Hinted(hint);
      const std::string text = c.Text(ms);
      h.meta = MetaData::Parse(text.data(), text.size());
    } else if (mi < indexedMeta_.size()) {
      h.meta = indexedMeta_[mi];
    } else {
      c.ok = false;
    }
    const uint64_t slot = cp.headers_.size();
    // Property i is child i, with no offset as there is for objects, and the last child is the
    // header block itself.
    if (!c.ok || slot + 1 >= count || !reader_.Child(group, slot, h.group) || OgawaReader::IsData(h.group)) break;
    cp.headers_.push_back(std::move(h));
  }
  return cp;
}

const PropHeader* ICompound::Find(const std::string& name) const {
  // The pointer refers into headers_, so it is good only while this ICompound lives.
  for (const auto& h : headers_)
    if (h.name == name) return &h;
  return nullptr;
}

ICompound ICompound::Compound(const std::string& name) const {
  const PropHeader* h = Find(name);
  if (!archive_ || !h || h->kind != kCompound) return ICompound();
  return archive_->LoadCompound(h->group);
}

bool ICompound::Sample(const PropHeader& h, uint32_t index, const uint8_t*& bytes, uint64_t& count) const {
  bytes = nullptr;
  count = 0;
  if (!archive_ || h.kind == kCompound || h.samples == 0) return false;
  // An index past the end gives the last sample, so a caller may ask beyond the stored range.
  if (index >= h.samples) index = h.samples - 1;
  uint64_t stored;
  // Unchanged samples at either end are not stored twice. With a changed range of 3 to 5, indexes
  // 0 to 2 use stored sample 0, 3 uses 1, 4 uses 2, and 5 and later use 3.
  if (index < h.firstChanged || (h.firstChanged == 0 && h.lastChanged == 0))
    stored = 0;
  else if (index >= h.lastChanged)
    stored = uint64_t(h.lastChanged) - h.firstChanged + 1;
  else
    stored = uint64_t(index) - h.firstChanged + 1;
  const OgawaReader& r = archive_->Reader();
  const uint64_t slot = h.kind == kArray ? 2 * stored : stored;
  uint64_t word = 0;
  if (!r.Child(h.group, slot, word) || !OgawaReader::IsData(word)) return false;
  const uint8_t* b;
  uint64_t n;
  if (!r.DataBytes(word, b, n)) return false;
  if (n == 0) return true;  // an empty sample
  if (n < 16) return false;
  // Steps over the 16-byte key that OProperty::Store puts before the data.
  b += 16, n -= 16;
  if (h.pod == Pod::String) {
    bytes = b;
    // Every text ends in a zero byte, so the zeros give the number of texts. A block that does not
    // end in one is cut short and is refused.
    count = uint64_t(std::count(b, b + n, uint8_t(0)));
    return n > 0 && b[n - 1] == 0;
  }
  const uint64_t each = uint64_t(PodBytes(h.pod)) * h.extent;
  if (each == 0 || n % each != 0) return false;
  // The count comes from the byte size; the stored dimensions below only confirm it, and an array
  // without them is accepted.
  count = n / each;
  if (h.kind == kScalar && count != 1) return false;
  if (h.kind == kArray) {
    uint64_t dw = 0;
    const uint8_t* d;
    uint64_t dn;
    if (r.Child(h.group, slot + 1, dw) && r.DataBytes(dw, d, dn) && dn > 0) {
      if (dn % 8 != 0) return false;
      uint64_t product = 1;
      for (uint64_t k = 0; k < dn / 8; ++k) {
        uint64_t v;
        std::memcpy(&v, d + 8 * k, 8);
        // Refuses the product before it can overflow. For a count of 12, dimensions 3 and 4 pass
        // (3 is not above 12 / 4 + 1) and give 12, while 3 and a huge value fail since 3 is above
        // 0 + 1. A zero dimension skips the division.
        if (v != 0 && product > count / v + 1) return false;
        product *= v;
      }
      if (product != count) return false;
    }
  }
  // Set only after all checks, so bytes is still null when a numeric sample is refused.
  bytes = b;
  return true;
}

}  // namespace zv::abc
