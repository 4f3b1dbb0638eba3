/*
 * Fills and serves the preference store from two constant tables. InitPrefs makes the store if
 * needed and sends the table rows through the typed setters, which meet in PutPref, or in
 * SetPrefColor for colours. Readers go through PrefDatum or ColorList, which check what a slot
 * holds before its bytes are used, and otherwise fall back to a default. Writers raise the store's
 * suppress counter before a change and lower it after, so the two steps must stay paired.
 */
#include "scene/prefs.h"

#include <algorithm>
#include <cstring>

#include "foundation/crash.h"
#include "scene/node.h"

// Readers accept a null store and answer with their defaults, whereas writers assert. InitPrefs
// keeps a store that already exists.
SceneDb* AppPrefs = nullptr;

namespace {

// Factory defaults. Later preferences join this table.
const PrefDef kPrefs[] = {
    {4, "axes", DT_INT, 0, nullptr},
    {5, "defaultPlateWidth", DT_DBL, 24.892, nullptr},
    {12, "save16", DT_INT, 0, nullptr},
    {13, "expose", DT_DBL, 0.0, nullptr},
    {17, "constrain", DT_INT, 0, nullptr},
    {19, "compress", DT_INT, 0, nullptr},
    {34, "nearClip", DT_DBL, 0.0, nullptr},
    {35, "farClip", DT_DBL, 0.0, nullptr},
    {36, "trksiz", DT_DBL, 0.0, nullptr},
    {37, "keysiz", DT_DBL, 0.0, nullptr},
    {38, "camsiz", DT_DBL, 0.0, nullptr},
    {39, "objsiz", DT_DBL, 0.0, nullptr},
    {40, "litsiz", DT_DBL, 0.0, nullptr},
    {41, "orbdis", DT_DBL, 0.0, nullptr},
    {42, "bigVertexSize", DT_DBL, 5.0, nullptr},
    {48, nullptr, DT_DBL, 15.0, nullptr},
    {49, nullptr, DT_DBL, 1.0, nullptr},
    {50, nullptr, DT_DBL, 5.0, nullptr},
    {51, nullptr, DT_INT, 0, nullptr},
    {54, "ft_auto", DT_INT, 0, nullptr},
    {55, "ft_kspace", DT_INT, 8, nullptr},
    {56, "ft_size", DT_DBL, 0.02, nullptr},
    {57, "ft_aspect", DT_DBL, 1.0, nullptr},
    {58, "ft_usearch", DT_DBL, 0.01, nullptr},
    {59, "ft_vsearch", DT_DBL, 0.01, nullptr},
    {61, "matchFNO", DT_INT, 0, nullptr},
    {68, "perInterocular", DT_DBL, 0.2, nullptr},
    {69, "perVergence", DT_DBL, 10.0, nullptr},
    {81, "autoplace", DT_INT, -1, nullptr},
    {84, "corners", DT_INT, 0, nullptr},
    {114, "enableRolling", DT_INT, 0, nullptr},
    {115, "rollingShutter", DT_DBL, 0.4, nullptr},
    {236, "shutterAngle", DT_INT, 180, nullptr},
    {237, "shutterPhase", DT_INT, -90, nullptr},
    {273, "geoDensity", DT_INT, 12, nullptr},
    {274, "geoSlope", DT_DBL, 4.0, nullptr},
    {275, "geoFineDensity", DT_INT, 8, nullptr},
    {277, "tc_uithres", DT_DBL, 2.0, nullptr},
    {278, "tc_hierr", DT_DBL, 0.3, nullptr},
    {279, "tc_neterr", DT_DBL, 2.0, nullptr},
    {280, "tc_short", DT_INT, 6, nullptr},
    {281, "tc_farish", DT_DBL, 5.0, nullptr},
    {282, "tc_fixes", DT_INT, -326, nullptr},
    {283, "tc_showing", DT_INT, 0, nullptr},
    {284, "autoclean", DT_INT, 0, nullptr},
    {364, "followSel", DT_INT, 1, nullptr},
    {374, "maxiters", DT_INT, 200, nullptr},
    {375, "stopOnIters", DT_INT, 0, nullptr},
    {376, "stopOnHPix", DT_DBL, 15.0, nullptr},
    {377, "troubleMode", DT_INT, 0, nullptr},
    {397, "relNearClip", DT_DBL, 0.002, nullptr},
    {398, "relFarClip", DT_DBL, 10.0, nullptr},
    {399, "relTrksiz", DT_DBL, 0.005, nullptr},
    {400, "relKeysiz", DT_DBL, 0.002, nullptr},
    {401, "relCamsiz", DT_DBL, 0.07, nullptr},
    {402, "relObjsiz", DT_DBL, 0.02, nullptr},
    {403, "relLitsiz", DT_DBL, 0.01, nullptr},
    {404, "relOrbdis", DT_DBL, 0.20, nullptr},
    {405, "nnModel", DT_STR, 0, ""},
    {406, "nnBlipDensity", DT_DBL, 0.0, nullptr},
    {407, "nnMinAmplitude", DT_DBL, 0.0, nullptr},
    {408, nullptr, DT_DBL, 0.0, nullptr},
    {409, "nnTileWidth", DT_INT, 0, nullptr},
    {410, "nnTileHeight", DT_INT, 0, nullptr},
    {411, "nnTilesPerBatch", DT_INT, 0, nullptr},
    {416, "litracking", DT_INT, 1, nullptr},
    {491, "smallVertexSize", DT_DBL, 1.0, nullptr},
    {492, "keepWorldSize", DT_INT, 0, nullptr},
};

// Factory colours (0x00BBGGRR). Later entries join this table.
const PrefColorDef kColors[] = {
    {16, "3DVu Extra Points", 0x00C000C0},
    {84, "Shadow color", 0x00101010},
    {298, "Persp Ambient Default", 0x00323232},
};

// A binary search, so the table must stay in ascending key order or rows can go unfound. Looking
// up 6 in kPrefs lands on the row for 12; the ids differ, so the answer is null.
template <class T>
const T* FindById(const T* table, int32_t n, int32_t id, int32_t T::*key) {
  const T* end = table + n;
  const T* it = std::lower_bound(table, end, id, [key](const T& d, int32_t v) { return d.*key < v; });
  return it != end && (*it).*key == id ? it : nullptr;
}

// The datum in root slot id when it has that type and length, else null.
const Datum* PrefDatum(int32_t id, int32_t type, int32_t len) {
  // The lower bound keeps out negative ids as well as the colour table's own slot, which is a list
  // and not a datum.
  if (!AppPrefs || id <= PREF_COLOR) return nullptr;
  const NodeTab* root = AppPrefs->Root();
  if (!root || id >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(id);
  if (!n || n->Type() != type) return nullptr;
  const Datum* d = static_cast<const Datum*>(n);
  // A negative len accepts a datum of whatever length; PrefString relies on this because texts
  // vary in size.
  return len < 0 || d->Elem_Len() == len ? d : nullptr;
}

// The colour table when it is a list of int32.
const ListHdr* ColorList() {
  if (!AppPrefs) return nullptr;
  const NodeTab* root = AppPrefs->Root();
  if (!root || root->Count() <= PREF_COLOR) return nullptr;
  const NodeHdr* n = root->Get(PREF_COLOR);
  if (!n || n->Type() != DT_LIS) return nullptr;
  const ListHdr* l = static_cast<const ListHdr*>(n);
  // The length test is what lets PrefColor copy four bytes out of an element.
  return l->Elem_Type() == DT_INT && l->Elem_Len() == 4 ? l : nullptr;
}

// Returns the result besides asserting, so that a writer still leaves early if execution goes on
// after the assert.
bool StoreReady() {
  ZV_ASSERT_TEXT(AppPrefs, "AppPrefs");
  return AppPrefs != nullptr;
}

// Writes a value into root slot id without recording; a slot of another type
// or length is replaced whole.
void PutPref(int32_t id, int32_t type, const void* src, int32_t len) {
  ZV_ASSERT_TEXT(id > PREF_COLOR, "id > PREF_COLOR");
  if (id <= PREF_COLOR || !StoreReady()) return;
  ++AppPrefs->suppress;
  // SetValue serves an empty slot or one that already matches in type and length. Otherwise a new
  // node takes the slot: changing a text from "ab" (3 bytes with its zero) to "abc" (4 bytes) goes
  // that way.
  if (PrefDatum(id, type, len) || AppPrefs->GetSafeType(id) == DT_NUL) {
    AppPrefs->SetValue(type, src, len, id);
  } else {
    AppPrefs->PutNode(new Datum(type, src, len), id);
  }
  --AppPrefs->suppress;
}

}  // namespace

const PrefDef* PrefDefs(int32_t& count) {
  // Counted from the array itself, so a row added to the table is included without another edit.
  count = static_cast<int32_t>(sizeof kPrefs / sizeof kPrefs[0]);
  return kPrefs;
}

const PrefColorDef* PrefColorDefs(int32_t& count) {
  count = static_cast<int32_t>(sizeof kColors / sizeof kColors[0]);
  return kColors;
}

const PrefDef* FindPrefDef(int32_t id) {
  int32_t n;
  const PrefDef* t = PrefDefs(n);
  return FindById(t, n, id, &PrefDef::id);
}

const PrefColorDef* FindPrefColorDef(int32_t index) {
  int32_t n;
  const PrefColorDef* t = PrefColorDefs(n);
  return FindById(t, n, index, &PrefColorDef::index);
}

// The flag is not consulted. Stored values of ids outside the two tables are left as they are,
// since nothing clears the store first.
void InitPrefs(int32_t /*flag*/) {
  if (!AppPrefs) AppPrefs = new SceneDb;
  for (const PrefDef& d : kPrefs) {
    switch (d.type) {
      case DT_INT:
        SetPrefInt(d.id, static_cast<int32_t>(d.number));
        break;
      case DT_DBL:
        SetPrefDouble(d.id, d.number);
        break;
      case DT_STR:
        SetPrefString(d.id, d.text);
        break;
      default:
        // Reached only by a table row whose type is none of the three above; such a row is not
        // stored.
        ZV_ASSERT_TEXT(false, "known preference type");
    }
  }
  for (const PrefColorDef& c : kColors) SetPrefColor(c.index, c.color);
}

int32_t PrefInt(int32_t id, int32_t dflt) { return DatumValueOr(PrefDatum(id, DT_INT, 4), DT_INT, dflt); }

int32_t PrefInt(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  // A factory default of another type is not converted: PrefInt(5) falls back to 0, not 24,
  // because row 5 is a double.
  return PrefInt(id, d && d->type == DT_INT ? static_cast<int32_t>(d->number) : 0);
}

double PrefDouble(int32_t id, double dflt) { return DatumValueOr(PrefDatum(id, DT_DBL, 8), DT_DBL, dflt); }

double PrefDouble(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  return PrefDouble(id, d && d->type == DT_DBL ? d->number : 0.0);
}

void PrefString(int32_t id, Str& out, const char* dflt) {
  const Datum* d = PrefDatum(id, DT_STR, -1);
  // A stored empty text still has length 1 for its zero byte, so it passes this test and is
  // returned as empty instead of giving way to dflt.
  if (!d || d->Elem_Len() <= 0) {
    out.Assign(dflt ? dflt : "");
    return;
  }
  // The stored text up to its zero byte, never past the datum.
  const char* p = static_cast<const char*>(d->Bytes());
  const void* z = std::memchr(p, 0, static_cast<std::size_t>(d->Elem_Len()));
  const int32_t n = z ? static_cast<int32_t>(static_cast<const char*>(z) - p) : d->Elem_Len();
  out.Format("%.*s", static_cast<int>(n), p);
}

void PrefString(int32_t id, Str& out) {
  const PrefDef* d = FindPrefDef(id);
  PrefString(id, out, d && d->type == DT_STR ? d->text : "");
}

int32_t PrefColor(int32_t index, int32_t dflt) {
  const ListHdr* l = ColorList();
  if (!l || index < 0) return dflt;
  int32_t v;
  // Past the end it is the list's own default element that is read, not dflt. The copy through
  // memcpy makes no demand on the alignment of the element's bytes.
  std::memcpy(&v, index < l->Count() ? l->Elem(index) : l->Default(), 4);
  return v;
}

int32_t PrefColor(int32_t index) {
  const PrefColorDef* c = FindPrefColorDef(index);
  // The factory colour counts only when there is no usable table. If the table has 20 entries,
  // index 84 reads the list's default element and not 0x00101010.
  return PrefColor(index, c ? c->color : 0);
}

void SetPrefInt(int32_t id, int32_t v) { PutPref(id, DT_INT, &v, 4); }

void SetPrefDouble(int32_t id, double v) { PutPref(id, DT_DBL, &v, 8); }

void SetPrefString(int32_t id, const char* text) {
  if (!text) text = "";
  const std::size_t n = std::strlen(text);
  ZV_ASSERT_TEXT(n < static_cast<std::size_t>(Str::kMaxLen), "len <= kMaxLen");
  // An overlong text is dropped whole, never shortened, and the earlier value stays in the slot.
  if (n >= static_cast<std::size_t>(Str::kMaxLen)) return;
  // The extra byte stores the terminating zero, which PrefString later searches for.
  PutPref(id, DT_STR, text, static_cast<int32_t>(n + 1));
}

void SetPrefColor(int32_t index, int32_t color) {
  ZV_ASSERT_TEXT(index >= 0, "index >= 0");
  if (index < 0 || !StoreReady()) return;
  ++AppPrefs->suppress;
  // Raising suppress first keeps the making of the table out of the undo history too. A slot 0
  // that is not a list of four-byte ints is made anew here before the colour is written.
  if (!ColorList()) AppPrefs->MakeList(DT_INT, nullptr, 4, PREF_COLOR);
  AppPrefs->SetValue(DT_INT, &color, 4, PREF_COLOR, index);
  --AppPrefs->suppress;
}
