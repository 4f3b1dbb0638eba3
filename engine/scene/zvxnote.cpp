/*
 * Gives scripts access to the rows of table A_NOTE. The list object counts the rows and wraps one
 * at a time through ZvxMakeNote; a note object is made from a row number and goes to the document
 * whenever an attribute is read or written. Attribute names are tried in a fixed order: names
 * handled in code, such as the colour parts, then user attributes, then the kNoteAttrs table, so
 * an earlier match hides a later one.
 */
#include "scene/zvxnote.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scene/notes.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

const ZvxClass kNoteList{"ZvxNoteList", "ZvxNoteList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass kNote{"ZvxNote", "ZvxNote %d", VK_OBJECT, ZVX_CMP_INDEXES, A_NOTE, ZVX_DEL_NOTES};

// Script names and the A_NOTE slots behind them; the entry with the null name ends the table.
const AttrDesc kNoteAttrs[] = {
    {"color", 0, NOTE_COLOR, -1, -1},         {"endFrame", 0, NOTE_END, -1, -1},
    {"location", 0, NOTE_POS, -1, -1},        {"number", 0, NOTE_NUMBER, -1, -1},
    {"shotID", 0, NOTE_SHOT, -1, -1},         {"show", 0, NOTE_SHOWN, -1, -1},
    {"startFrame", 0, NOTE_BEGIN, -1, -1},    {"stationary", 0, NOTE_STATIONARY, -1, -1},
    {"text", 0, NOTE_TEXT, -1, -1},           {"uniqueID", ATTR_READONLY, NOTE_RUID, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Red is the lowest byte of the packed colour: in 0x00204080 red is 0x80, green 0x40 and blue
// 0x20. The answer -1 means the name is no colour part.
int32_t ColorByte(const char* name) {
  if (Is(name, "red")) return 0;
  if (Is(name, "green")) return 1;
  if (Is(name, "blue")) return 2;
  return -1;
}

// A slot that holds no integer reads as 0, which is black.
int32_t Color(const SceneDoc& doc, int32_t r) {
  return doc.GetSafeType(A_NOTE, r, NOTE_COLOR) == DT_INT ? doc.GetInt(A_NOTE, r, NOTE_COLOR) : 0;
}

}  // namespace

KdvRef* ZvxMakeNote(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxNoteThing(in, row, ln); }

ZvxNoteListThing::ZvxNoteListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, kNoteList) {}

int32_t ZvxNoteListThing::Elements() { return Doc()->GetSafeCount(A_NOTE); }

KdvRef* ZvxNoteListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeNote(interp, row, ln); }

bool ZvxNoteListThing::ElementName(int32_t row, Str& out) {
  out.Clear();
  // A negative row gets an empty name and still counts as answered.
  if (row < 0) return true;
  const SceneDoc& doc = *Doc();
  const int32_t n = doc.GetSafeType(A_NOTE, row, NOTE_NUMBER) == DT_INT ? doc.GetInt(A_NOTE, row, NOTE_NUMBER) : 0;
  out.Format("Note%d", n);
  return true;
}

KdvRef* ZvxNoteListThing::Create() { return ZvxMakeNote(interp, NewNote(*Doc()), line); }

KdvRef* ZvxNoteListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  KdvHold out;
  // User attribute methods get the first try; Detach passes the result out of the holder to the
  // caller.
  if (KdvUserAttrMethod(*interp, name, A_NOTE, NOTE_UATTR, args, out, ln)) return out.Detach();
  return ZvxThing::Invoke(name, args, ln);
}

ZvxNoteThing::ZvxNoteThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, kNote, 1, row) {}

KdvRef* ZvxNoteThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t r = Row();
  if (Is(name, "willDelete")) return NewDoubleThing(interp, Queued() ? 1 : 0, ln);
  if (Is(name, "nm")) {
    const int32_t n = doc.GetSafeType(A_NOTE, r, NOTE_NUMBER) == DT_INT ? doc.GetInt(A_NOTE, r, NOTE_NUMBER) : 0;
    char t[32];
    std::snprintf(t, sizeof t, "Note%d", n);
    return NewStringThing(interp, t, ln);
  }
  const int32_t b = ColorByte(name);
  // Shifts the part down to the low byte and scales it to 0 to 1, so a byte of 0x80 reads as
  // 128/255, about 0.502.
  if (b >= 0) return NewDoubleThing(interp, ((Color(doc, r) >> (8 * b)) & 0xFF) / 255.0, ln);
  KdvHold user;
  if (KdvGetUserAttr(*interp, name, A_NOTE, r, NOTE_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kNoteAttrs, ln, A_NOTE, r);
}

int32_t ZvxNoteThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t r = Row();
  const int32_t b = ColorByte(name);
  if (b >= 0) {
    if (!value) return 0;
    const double v = std::nearbyint(value->ToDouble() * 255.0);
    // NaN must be caught before the cast, since clamp lets it through and converting it to an
    // integer is undefined. Other values are held to 0 to 255.
    const int32_t byte = std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, 0.0, 255.0));
    // Clears the top byte and the part being set, and keeps the other two: green set to 1.0 turns
    // 0x00204080 into 0x0020FF80.
    const int32_t c = (Color(doc, r) & 0x00FFFFFF & ~(0xFF << (8 * b))) | (byte << (8 * b));
    doc.SetInt(c, A_NOTE, r, NOTE_COLOR);
    return 1;
  }
  if (KdvSetUserAttr(*interp, name, value, A_NOTE, r, NOTE_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kNoteAttrs, A_NOTE, r);
}
