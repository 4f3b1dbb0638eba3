/*
 * Turns phase rows into an XML tree and back, and carries that text over a replaceable clipboard.
 * Writing gives the chosen rows consecutive file numbers, stores positions relative to their
 * common centre, and names connections by file number. Reading appends a row per known phase,
 * remembers its new RUID under the file number, and resolves the connections through that table,
 * so Phase elements have to come before the Connections element. Parameters pass through a phase
 * object built on the row, which knows the kind's parameter count. Copy and paste both go through
 * the clipboard file, so a paste takes the same path as loading a file.
 */
#include "phases/phasexml.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "phases/phasenode.h"
#include "foundation/errlog.h"
#include "foundation/folders.h"
#include "foundation/xml.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The stored type is tested before the read, so a row that holds something else at this attribute
// gives the caller's default.
Point PointAt(const SceneDb& db, int32_t row, int32_t attr, Point dflt) {
  if (db.GetSafeType(A_PHASE, row, attr) != DT_POINT) return dflt;
  Point p;
  db.GetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr);
  return p;
}

std::string StrAt(const SceneDb& db, int32_t row, int32_t attr) {
  if (db.GetSafeType(A_PHASE, row, attr) != DT_STR) return {};
  Str s;
  db.GetString(s, A_PHASE, row, attr);
  return s.Text();
}

// Nearest multiple of 0.05: 1.23 / 0.05 is 24.6, rounds to 25 and gives 1.25.
double Snap05(double v) { return std::rint(v / 0.05) * 0.05; }

void Log(const std::string& line) { LogTimestamped(("Phase file: " + line).c_str()); }

// Adds a child and drops the extra reference the tree keeps.
XmlNode* Child(XmlNode& parent, const char* tag) {
  XmlNode* c = parent.AddChild(tag, "");
  c->Release();
  return c;
}

// Ids are 64-bit and go out as decimal text, the form ReadId takes back.
void AddLong(XmlNode& n, const char* name, int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  n.AddAttr(name, buf);
}

// Null means the attribute is absent. ReadInt, ReadDouble and ReadId accept that null and give 0;
// callers that must tell absent from 0 test the pointer first.
const char* Attr(const XmlNode& n, const char* name) {
  const int32_t i = n.FindAttr(name);
  return i < 0 ? nullptr : n.AttrValue(i);
}

// The leading decimal number of the text; 0 when it does not start with one.
bool StartsNumber(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '+' || *s == '-') ++s;
  if (*s == '.') ++s;
  return std::isdigit(static_cast<unsigned char>(*s)) != 0;
}

// Trailing text is ignored and values beyond 32 bits are clamped: "12abc" gives 12, "99999999999"
// gives INT32_MAX. On overflow strtoll returns its own limit, which the clamps bring into range as
// well.
int32_t ReadInt(const char* s) {
  if (!s || !StartsNumber(s)) return 0;
  errno = 0;
  const long long v = std::strtoll(s, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Words such as "inf" and "nan" fail StartsNumber, and "1e999" overflows to infinity and fails the
// finite test; all of them give 0, so no non-finite number enters the scene from here.
double ReadDouble(const char* s) {
  if (!s || !StartsNumber(s)) return 0;
  const double v = std::strtod(s, nullptr);
  return std::isfinite(v) ? v : 0;
}

// An optional minus sign, then digits up to the first other character.
int64_t ReadId(const char* s) {
  if (!s) return 0;
  bool neg = false;
  if (*s == '-') neg = true, ++s;
  uint64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    const uint64_t d = static_cast<uint64_t>(*s - '0');
    // Tests whether v * 10 + d would pass INT64_MAX before computing it; such an id stops at
    // INT64_MAX. Since v never exceeds that limit, the negation at the end cannot overflow.
    if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) {
      v = static_cast<uint64_t>(INT64_MAX);
      break;
    }
    v = v * 10 + d;
  }
  const int64_t sv = static_cast<int64_t>(v);
  return neg ? -sv : sv;
}

// Compares without regard to case. A row without a stored name counts as having the empty name, so
// an empty name can be taken too.
bool NameTaken(const SceneDb& db, const char* name) {
  for (int32_t r = 0, n = TableRows(db, A_PHASE); r < n; ++r) {
    const std::string s = StrAt(db, r, PHASE_NAME);
    if (strcasecmp(s.c_str(), name) == 0) return true;
  }
  return false;
}

// Follows the order of the selection list, which is kept sorted by RUID, and passes over entries
// that are no id or name no row.
bool SelectedRows(const SceneDb& db, std::vector<int32_t>& rows) {
  for (int32_t i = 0, n = db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); i < n; ++i) {
    if (db.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, i) != DT_LONGID) continue;
    const int32_t r = FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    if (r >= 0) rows.push_back(r);
  }
  return true;
}

void WriteParam(XmlNode& ph, SceneDoc& doc, PhaseNode& obj, int32_t row, int32_t p) {
  const int32_t attr = PHASE_PARAM0 + p;
  const int32_t type = doc.GetSafeType(A_PHASE, row, attr);
  if (type != DT_LIS && type != DT_INT && type != DT_DBL && type != DT_STR && type != DT_LONGID) return;
  // The loop below reads elements as GenKey, so a list with elements of another size is left out.
  if (type == DT_LIS && doc.GetLen(A_PHASE, row, attr) != sizeof(GenKey)) return;
  XmlNode* n = Child(ph, "Param");
  n->AddAttrInt("pno", p);
  n->AddAttrInt("type", type);
  std::string name;
  // The name is not used on reading: ReadParam goes by pno and type.
  obj.ParamName(p, name);
  n->AddAttr("name", name.c_str());
  switch (type) {
    case DT_LIS:
      for (int32_t k = 0, nk = doc.GetCount(A_PHASE, row, attr); k < nk; ++k) {
        GenKey key{};
        doc.GetValue(DT_GENKEY, &key, sizeof key, A_PHASE, row, attr, k);
        XmlNode* kn = Child(*n, "Key");
        kn->AddAttrInt("kno", k);
        kn->AddAttrInt("frame", key.frame);
        // Only the first of a key's three values is written; ReadParam stores the other two as 0.
        kn->AddAttrDouble("value", key.val[0]);
        kn->AddAttrInt("keyt", key.keytype);
      }
      break;
    case DT_INT: n->AddAttrInt("ival", obj.GetParamInt(p)); break;
    case DT_DBL: n->AddAttrDouble("dval", obj.GetParamDouble(p)); break;
    case DT_STR: {
      std::string s;
      obj.GetParamString(p, s);
      n->AddAttr("sval", s.c_str());
      break;
    }
    case DT_LONGID: AddLong(*n, "idval", doc.GetLongId(A_PHASE, row, attr)); break;
  }
}

void ReadParam(const XmlNode& e, SceneDoc& doc, PhaseNode& obj, int32_t row, GenKey& rec, bool& recZeroed) {
  const char* ty = Attr(e, "type");
  const char* pn = Attr(e, "pno");
  if (!ty || !pn) return;
  const int32_t type = ReadInt(ty), p = ReadInt(pn);
  // The number comes from the file and is added to PHASE_PARAM0, so without this bound it could
  // address some other attribute of the row.
  if (p < 0 || p >= obj.NParam()) {
    Log("parameter " + std::to_string(p) + " is not one of the kind's; skipped.");
    return;
  }
  const int32_t attr = PHASE_PARAM0 + p;
  // A value of another type than the stored one is not taken: a plain double
  // may become a key list, nothing else changes type.
  const int32_t has = doc.GetSafeType(A_PHASE, row, attr);
  const bool fits = has == DT_NUL || has == type || (type == DT_LIS && has == DT_DBL);
  if (!fits) {
    Log("parameter " + std::to_string(p) + " of type " + std::to_string(type) + " does not fit the kind's; skipped.");
    return;
  }
  switch (type) {
    case DT_LIS: {
      if (!recZeroed) rec = GenKey{}, recZeroed = true;
      if (doc.GetSafeType(A_PHASE, row, attr) != DT_LIS || doc.GetLen(A_PHASE, row, attr) != sizeof(GenKey)) {
        // The parameter's present value is read before MakeList replaces a plain double, and
        // becomes the default element of the new list. A list that already fits is kept, and its
        // keys are overwritten by number.
        const GenKey dflt{{obj.GetParamDouble(p), 0.0, 0.0}, -1, kBreakKey};
        doc.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_PHASE, row, attr);
      }
      for (int32_t i = 0; i < e.ChildCount(); ++i) {
        const XmlNode& k = *e.Child(i);
        if (std::strcmp(k.tag.Text(), "Key") != 0) continue;
        const char *kno = Attr(k, "kno"), *fr = Attr(k, "frame"), *va = Attr(k, "value");
        if (!kno || !fr || !va) continue;
        const int32_t idx = ReadInt(kno);
        // The number is used as the element index of a write, so it has to lie in 0..99999 first.
        if (idx < 0 || idx >= kPhaseXmlMaxKeys) {
          Log("key number " + std::to_string(idx) + " out of range; skipped.");
          continue;
        }
        rec.val[0] = ReadDouble(va);
        rec.frame = ReadInt(fr);
        rec.keytype = ReadInt(Attr(k, "keyt"));
        doc.SetValue(DT_GENKEY, &rec, sizeof rec, A_PHASE, row, attr, idx);
      }
      break;
    }
    case DT_INT:
      if (const char* v = Attr(e, "ival")) obj.SetParamInt(p, ReadInt(v));
      break;
    case DT_DBL:
      if (const char* v = Attr(e, "dval")) obj.SetParamDouble(p, ReadDouble(v));
      break;
    case DT_STR:
      if (const char* v = Attr(e, "sval")) obj.SetParamString(p, v);
      break;
    case DT_LONGID:
      // The id is stored as the file has it; only the connections are renumbered onto the new
      // rows.
      if (const char* v = Attr(e, "idval")) doc.SetLongId(ReadId(v), A_PHASE, row, attr);
      break;
    default: Log("parameter type " + std::to_string(type) + " unknown; skipped.");
  }
}

PhaseClipboardHooks defaultClip;
// Never null: SetPhaseClipboardHooks puts the built-in object back in place of a null.
PhaseClipboardHooks* clipHooks = &defaultClip;

}  // namespace

bool PhaseClipboardHooks::GetText(std::string& out) {
  // has_ tells an empty text that was put from nothing put yet; in the second case out stays
  // untouched.
  if (!has_) return false;
  out = held_;
  return true;
}

void PhaseClipboardHooks::PutText(const std::string& text) { held_ = text, has_ = true; }

// The hooks are borrowed and must live until they are replaced. The answer is null when the
// built-in object was in use, so passing it back later restores the earlier state either way.
PhaseClipboardHooks* SetPhaseClipboardHooks(PhaseClipboardHooks* hooks) {
  PhaseClipboardHooks* old = clipHooks == &defaultClip ? nullptr : clipHooks;
  clipHooks = hooks ? hooks : &defaultClip;
  return old;
}

PhaseClipboardHooks& CurrentPhaseClipboardHooks() { return *clipHooks; }

bool WritePhasesXml(SceneDoc& doc, const char* path, bool all) {
  std::vector<int32_t> rows;
  if (all)
    for (int32_t r = 0, n = TableRows(doc, A_PHASE); r < n; ++r) rows.push_back(r);
  else
    SelectedRows(doc, rows);
  Point centre(0, 0);
  for (int32_t r : rows) centre = centre + PointAt(doc, r, PHASE_VIEWPOS, Point(0, 0));
  // The test for an empty set avoids a division by zero. With x positions 0 and 1.03 the mean
  // 0.515 snaps to 0.5, and the phases are written at -0.5 and 0.53.
  if (!rows.empty())
    centre = Point(Snap05(centre.x / static_cast<double>(rows.size())), Snap05(centre.y / static_cast<double>(rows.size())));

  XmlNode root;
  root.tag.Assign("PhaseClipboard");
  std::vector<RUID> ids;
  for (size_t j = 0; j < rows.size(); ++j) {
    const int32_t row = rows[j];
    std::unique_ptr<PhaseNode> obj = MakePhase(doc, row);
    XmlNode* ph = Child(root, "Phase");
    ph->AddAttrInt("phno", static_cast<int32_t>(j));
    ph->AddAttrInt("kind", PhaseRow(doc, row).Kind());
    std::string kname;
    if (obj) obj->KindName(kname);
    ph->AddAttr("kname", kname.c_str());
    ph->AddAttr("name", StrAt(doc, row, PHASE_NAME).c_str());
    ph->AddAttr("note", StrAt(doc, row, PHASE_NOTE).c_str());
    ph->AddAttrInt("isRoot", IsRootPhase(doc, row) ? 1 : 0);
    const Point pos = PointAt(doc, row, PHASE_VIEWPOS, Point(0, 0));
    const Point size = PointAt(doc, row, PHASE_VIEWSIZE, Point(2, 1));
    ph->AddAttrDouble("px", pos.x - centre.x);
    ph->AddAttrDouble("py", pos.y - centre.y);
    ph->AddAttrDouble("sx", size.x);
    ph->AddAttrDouble("sy", size.y);
    ph->AddAttrInt("color", PhaseRow(doc, row).Int(PHASE_COLOR, PHASE_COLOR_DEFAULT));
    // Pushed before the test for a missing object, so ids[j] stays the RUID of rows[j] even for a
    // phase written without parameters.
    ids.push_back(PhaseRowRuid(doc, row));
    if (!obj) continue;
    for (int32_t p = 0, np = obj->NParam(); p < np; ++p) WriteParam(*ph, doc, *obj, row, p);
    if (const int32_t nt = obj->TkNSelected(); nt > 0) {
      XmlNode* ts = Child(*ph, "TrkSelection");
      for (int32_t i = 0; i < nt; ++i) {
        int32_t t = -1;
        obj->TkNthSelected(t, i);
        // t stays -1 when no tracker is delivered, and a selected tracker without a valid row is
        // left out.
        if (!TrackerRow(doc, t).Valid()) continue;
        XmlNode* s = Child(*ts, "Selected");
        s->AddAttr("name", TrackerRow(doc, t).Name().c_str());
        AddLong(*s, "idval", TrackerRow(doc, t).Ruid());
      }
    }
  }
  XmlNode* conns = Child(root, "Connections");
  for (size_t i = 0; i < rows.size(); ++i)
    for (int32_t j = 0, n = PhasePinCount(doc, rows[i]); j < n; ++j) {
      const RUID in = PhasePinRuid(doc, rows[i], j);
      // Stays -1 for an open pin and for a source outside the written set. If B takes A and only B
      // is selected, the pin is still written, with source -1, so the pin itself is kept.
      int32_t src = -1;
      for (size_t k = 0; k < ids.size() && in != 0; ++k)
        if (ids[k] == in) src = static_cast<int32_t>(k);
      XmlNode* c = Child(*conns, "Connect");
      c->AddAttrInt("iphase", static_cast<int32_t>(i));
      c->AddAttrInt("input", j);
      c->AddAttrInt("source", src);
    }
  return root.Save(path) == 1;
}

bool ReadPhasesXml(SceneDoc& doc, const char* path, Point offset) {
  XmlNode root;
  if (!root.Load(path)) {
    Log(std::string("cannot read ") + path + ": " + XmlErrorText());
    return false;
  }
  if (std::strcmp(root.tag.Text(), "PhaseClipboard") != 0) {
    Log(std::string(path) + " holds no phases.");
    return false;
  }
  // The first change to the scene. Both checks of the file stand before it, so a rejected file
  // costs the user neither rows nor selection.
  ClearPhaseSelection(doc);
  std::vector<RUID> ids;  // by file number; 0 for a phase that could not be made
  for (int32_t ci = 0; ci < root.ChildCount(); ++ci) {
    const XmlNode& e = *root.Child(ci);
    if (std::strcmp(e.tag.Text(), "Phase") == 0) {
      const char* k = Attr(e, "kind");
      if (!k) continue;
      const int32_t kind = ReadInt(k);
      // The slot is taken before the kind is tested, so a skipped phase keeps its number. With an
      // unknown second phase of three, ids is {a, 0, c} and source 2 still means the third. The
      // phno attribute is not read.
      ids.push_back(0);
      // Asking for a prototype first finds an unknown kind before a row is appended for it.
      if (!NewPhaseObject(kind, nullptr, -1)) {
        Log("phase kind " + std::to_string(kind) + " unknown; skipped.");
        continue;
      }
      const int32_t row = NewPhaseRow(doc, kind);
      if (row < 0) continue;
      SetPhaseSelected(doc, row, true);
      ids.back() = PhaseRowRuid(doc, row);
      // A name already in use is not taken over; the row then keeps the name it has.
      if (const char* v = Attr(e, "name"); v && !NameTaken(doc, v)) doc.SetString(v, A_PHASE, row, PHASE_NAME);
      if (const char* v = Attr(e, "note")) doc.SetString(v, A_PHASE, row, PHASE_NOTE);
      if (const char* v = Attr(e, "isRoot"); v && ReadInt(v) != 0) {
        const RUID root = doc.GetSafeType(A_SCENE, SCENE_ROOTPHASE) == DT_LONGID
                              ? doc.GetLongId(A_SCENE, SCENE_ROOTPHASE)
                              : 0;
        // The file's root becomes the scene's only when the scene has no root naming an existing
        // row, so pasting never displaces one.
        if (FindPhaseRow(doc, root) < 0) SetRootPhase(doc, row);
      }
      const Point pos(offset.x + ReadDouble(Attr(e, "px")), offset.y + ReadDouble(Attr(e, "py")));
      const char *sx = Attr(e, "sx"), *sy = Attr(e, "sy");
      const Point size(sx ? ReadDouble(sx) : 2.0, sy ? ReadDouble(sy) : 1.0);
      doc.SetValue(DT_POINT, &pos, sizeof pos, A_PHASE, row, PHASE_VIEWPOS);
      doc.SetValue(DT_POINT, &size, sizeof size, A_PHASE, row, PHASE_VIEWSIZE);
      if (const char* v = Attr(e, "color")) doc.SetInt(ReadInt(v), A_PHASE, row, PHASE_COLOR);
      std::unique_ptr<PhaseNode> obj = MakePhase(doc, row);
      if (!obj) continue;
      GenKey rec{};
      bool zeroed = false;
      for (int32_t i = 0; i < e.ChildCount(); ++i) {
        const XmlNode& c = *e.Child(i);
        if (std::strcmp(c.tag.Text(), "Param") == 0) {
          ReadParam(c, doc, *obj, row, rec, zeroed);
        } else if (std::strcmp(c.tag.Text(), "TrkSelection") == 0) {
          for (int32_t s = 0; s < c.ChildCount(); ++s) {
            const XmlNode& sel = *c.Child(s);
            const char* id = Attr(sel, "idval");
            if (std::strcmp(sel.tag.Text(), "Selected") != 0 || !id) continue;
            // Trackers are found by id, not by the name in the file; ids unknown to this scene are
            // dropped.
            const int32_t t = FindRowByRuid(doc, ReadId(id), A_TRACKER, TRACKER_RUID);
            if (t >= 0) obj->TkSetSelected(t, true);
          }
        } else {
          Log(std::string("element ") + c.tag.Text() + " inside a phase ignored.");
        }
      }
    } else if (std::strcmp(e.tag.Text(), "Connections") == 0) {
      const int32_t count = static_cast<int32_t>(ids.size());
      for (int32_t i = 0; i < e.ChildCount(); ++i) {
        const XmlNode& c = *e.Child(i);
        const char *ip = Attr(c, "iphase"), *in = Attr(c, "input"), *so = Attr(c, "source");
        if (std::strcmp(c.tag.Text(), "Connect") != 0 || !ip || !in || !so) continue;
        const int32_t iphase = ReadInt(ip), input = ReadInt(in), source = ReadInt(so);
        // A negative source is let through because it stands for an open pin; the other numbers
        // must fall inside the table or the connection is skipped.
        if (iphase < 0 || iphase >= count || source >= count || input < 0) continue;
        const int32_t row = FindPhaseRow(doc, ids[iphase]);
        if (row < 0) continue;
        // ConnectPhaseInput creates the pins up to the one asked for, so an unbounded number could
        // grow the row without limit.
        if (input >= kPhaseXmlMaxPins) {
          Log("input " + std::to_string(input) + " out of range; skipped.");
          continue;
        }
        const RUID from = source < 0 ? 0 : ids[source];
        ConnectPhaseInput(doc, row, input, from);
        std::vector<uint8_t> marks(TableRows(doc, A_PHASE), 0);
        // The walk follows stored pins, so the connection is made first and then tested. If A
        // already takes B, connecting B to A is found here and the pin is set back to 0. The marks
        // are sized anew for the present table.
        if (from != 0 && PhaseCycleFrom(doc, row, marks)) {
          Log("a connection would close a cycle; left unconnected.");
          ConnectPhaseInput(doc, row, input, 0);
        }
      }
    } else {
      Log(std::string("element ") + e.tag.Text() + " ignored.");
    }
  }
  return true;
}

std::string PhaseClipFile() {
  return FolderFile(UserFolder, "phaseclip.xml");
}

bool CopyPhases(SceneDoc& doc) {
  const std::string path = PhaseClipFile();
  if (!WritePhasesXml(doc, path.c_str(), false)) {
    Log("cannot write " + path + ": " + XmlErrorText());
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // A read error also ends the loop above, so it is told from the end of the file before the
  // clipboard is replaced.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  CurrentPhaseClipboardHooks().PutText(text);
  return true;
}

bool PastePhases(SceneDoc& doc, Point offset) {
  std::string text;
  if (!CurrentPhaseClipboardHooks().GetText(text)) return false;
  const std::string path = PhaseClipFile(), tmp = path + ".new";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    Log("cannot write " + tmp + ": " + std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that it runs even after a short write; buffered data may also fail only
  // at closing, which counts as a failed write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    Log("cannot write " + path + "; the old file is kept.");
    std::remove(tmp.c_str());
    return false;
  }
  return ReadPhasesXml(doc, path.c_str(), offset);
}
