/*
 * Reads, writes, searches and applies documents that pair English interface texts with
 * translations. ReadLangFile fills a LangFile from an XML tree and sorts it by id, the order the
 * binary searches of the Find functions depend on; WriteLangTemplate switches to text order for
 * saving and then back. ApplyLangFile picks the file by preference and keeps it in
 * CurrentLangFile. ApplyLangDialog works on plain records of child windows and reports which ones
 * changed, so it touches no window itself.
 */
#include "uitext/langfile.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/xml.h"
#include "prefs/prefs.h"
#include "uitext/translate.h"

// Owns the document: replacing or resetting it invalidates every pointer that FindLangMenuItemFor
// returned from it.
std::unique_ptr<LangFile> CurrentLangFile;

namespace {

bool SameNoCase(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

// strtol stops at the first non-digit and saturates on overflow, so "12abc" gives 12, "abc" gives
// 0 and "3000000000" gives 2147483647.
int32_t ParseInt(const char* s) {
  errno = 0;
  long v = std::strtol(s, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Id first, because the lower_bound searches need ascending ids; the text only settles the order
// among equal ids, such as the many entries with id 0.
template <class T>
bool ById(const T& a, const T& b) {
  if (a.id != b.id) return a.id < b.id;
  return a.from < b.from;
}

template <class T>
bool ByText(const T& a, const T& b) {
  if (a.from != b.from) return a.from < b.from;
  return a.id < b.id;
}

// The attribute's value, or null when the element has none.
const char* Attr(const XmlNode& n, const char* name) {
  int32_t i = n.FindAttr(name);
  return i < 0 ? nullptr : n.AttrValue(i);
}

// A missing attribute leaves out untouched, so the defaults of the structs survive: encoding stays
// "UTF-8" and an id stays 0.
void ReadText(const XmlNode& n, const char* name, std::string& out) {
  if (const char* v = Attr(n, name)) out = v;
}

void ReadInt(const XmlNode& n, const char* name, int32_t& out) {
  if (const char* v = Attr(n, name)) out = ParseInt(v);
}

// Adds a child element and hands back a pointer that the parent keeps alive.
XmlNode* Child(XmlNode& parent, const char* tag) {
  XmlNode* c = parent.AddChild(tag, "");
  // Gives up this function's reference; the parent's own keeps the node alive, so callers must not
  // release the pointer.
  c->Release();
  return c;
}

}  // namespace

void SortLangFile(LangFile& doc) {
  std::stable_sort(doc.menuItems.begin(), doc.menuItems.end(), ById<LangMenuItem>);
  std::stable_sort(doc.dialogs.begin(), doc.dialogs.end(), ById<LangDialog>);
  for (LangDialog& d : doc.dialogs) std::stable_sort(d.items.begin(), d.items.end(), ById<LangDlgItem>);
}

// After this the id searches do not work until SortLangFile has run again.
void SortLangFileByText(LangFile& doc) {
  std::stable_sort(doc.menuItems.begin(), doc.menuItems.end(), ByText<LangMenuItem>);
  std::stable_sort(doc.dialogs.begin(), doc.dialogs.end(), ByText<LangDialog>);
  for (LangDialog& d : doc.dialogs) std::stable_sort(d.items.begin(), d.items.end(), ByText<LangDlgItem>);
}

void DedupeLangMenuItems(LangFile& doc) {
  auto& v = doc.menuItems;
  // Cutting from the first large id to the end is right only with ascending ids: from 40001,
  // 50000, 50007 just 40001 stays. When there is none, dyn is the end and nothing is erased.
  auto dyn = std::find_if(v.begin(), v.end(), [](const LangMenuItem& m) { return m.id > 49999; });
  v.erase(dyn, v.end());
  // Each item is compared with the last one kept, so the first of a run survives along with its
  // translation: of (5, "Open") and (5, "open") the first stays.
  std::vector<LangMenuItem> kept;
  for (LangMenuItem& m : v)
    if (kept.empty() || kept.back().id != m.id || strcasecmp(kept.back().from.c_str(), m.from.c_str()) != 0)
      kept.push_back(std::move(m));
  v = std::move(kept);
}

// Entries are appended to doc, so it should come in empty if it is to hold this file alone. The
// path is stored even when the read fails.
bool ReadLangFile(LangFile& doc, const char* path) {
  XmlNode* top = new XmlNode;
  bool ok = top->Load(path) == 1;
  doc.path = path ? path : "";
  // The tree's top node stands for the XML declaration, which is why the encoding is read from it
  // and the real root is its first child. ChildCount is tested before Child(0) is used.
  if (ok && top->tag.Compare(Str::FromCStr("xml")) == 0 && top->ChildCount() > 0 &&
      top->Child(0)->tag.Compare(Str::FromCStr("VOVLanguage")) == 0) {
    ReadText(*top, "encoding", doc.encoding);
    const XmlNode& root = *top->Child(0);
    ReadText(root, "language", doc.language);
    ReadText(root, "lastChange", doc.lastChange);
    ReadInt(root, "codePageNo", doc.codePageNo);
    ReadText(root, "codePageName", doc.codePageName);
    ReadText(root, "notes", doc.notes);
    // Sections may come in either order and more than once; elements with other tags are skipped.
    for (int32_t s = 0; s < root.ChildCount(); ++s) {
      const XmlNode& sec = *root.Child(s);
      if (std::strcmp(sec.tag.Text(), "MenuItems") == 0) {
        for (int32_t i = 0; i < sec.ChildCount(); ++i) {
          const XmlNode& e = *sec.Child(i);
          if (std::strcmp(e.tag.Text(), "menuitem") != 0) continue;
          LangMenuItem m;
          ReadInt(e, "id", m.id);
          ReadText(e, "from", m.from);
          ReadText(e, "to", m.to);
          doc.menuItems.push_back(std::move(m));
        }
      } else if (std::strcmp(sec.tag.Text(), "Dialogs") == 0) {
        for (int32_t i = 0; i < sec.ChildCount(); ++i) {
          const XmlNode& e = *sec.Child(i);
          if (std::strcmp(e.tag.Text(), "Dialog") != 0) continue;
          LangDialog d;
          ReadInt(e, "id", d.id);
          ReadText(e, "from", d.from);
          ReadText(e, "to", d.to);
          for (int32_t k = 0; k < e.ChildCount(); ++k) {
            const XmlNode& c = *e.Child(k);
            if (std::strcmp(c.tag.Text(), "dlgitem") != 0) continue;
            LangDlgItem it;
            ReadInt(c, "id", it.id);
            ReadText(c, "class", it.cls);
            ReadText(c, "from", it.from);
            ReadText(c, "to", it.to);
            d.items.push_back(std::move(it));
          }
          doc.dialogs.push_back(std::move(d));
        }
      }
    }
  } else {
    ok = false;
  }
  // Reached on success and on failure alike. The texts have been copied into strings by now, so
  // nothing in doc points into the tree.
  top->Release();
  if (!ok || (doc.menuItems.empty() && doc.dialogs.empty())) return false;
  SortLangFile(doc);
  return true;
}

// For moment 0 in a zone one hour ahead of UTC the result is "1970-01-01T01:00:00
// (1970-01-01T00:00:00GMT)".
std::string LangFileStamp(std::time_t when) {
  std::tm local{}, utc{};
  localtime_r(&when, &local);
  gmtime_r(&when, &utc);
  char a[64], b[64];
  std::strftime(a, sizeof a, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(b, sizeof b, " (%Y-%m-%dT%H:%M:%SGMT)", &utc);
  return std::string(a) + b;
}

// Menu items are written by text whatever their order in doc, but dialogs and their items go out
// in the order they stand; call SortLangFileByText first to have those by text too.
bool WriteLangFile(LangFile& doc) {
  if (doc.path.empty()) return false;
  doc.lastChange = LangFileStamp(std::time(nullptr));
  // Sorting pointers leaves doc.menuItems itself in place, so a document in lookup order stays
  // searchable.
  std::vector<const LangMenuItem*> menu;
  for (const LangMenuItem& m : doc.menuItems) menu.push_back(&m);
  std::stable_sort(menu.begin(), menu.end(), [](const LangMenuItem* a, const LangMenuItem* b) { return ByText(*a, *b); });

  XmlNode* top = new XmlNode;
  top->tag.Assign("xml");
  top->AddAttr("version", "1.0");
  top->AddAttr("encoding", doc.encoding.c_str());
  XmlNode* root = Child(*top, "VOVLanguage");
  root->AddAttr("language", doc.language.c_str());
  root->AddAttr("lastChange", doc.lastChange.c_str());
  root->AddAttrInt("codePageNo", doc.codePageNo);
  root->AddAttr("codePageName", doc.codePageName.c_str());
  root->AddAttr("notes", doc.notes.c_str());
  XmlNode* items = Child(*root, "MenuItems");
  for (const LangMenuItem* m : menu) {
    XmlNode* e = Child(*items, "menuitem");
    e->AddAttrInt("id", m->id);
    e->AddAttr("from", m->from.c_str());
    e->AddAttr("to", m->to.c_str());
  }
  XmlNode* dialogs = Child(*root, "Dialogs");
  for (const LangDialog& d : doc.dialogs) {
    XmlNode* e = Child(*dialogs, "Dialog");
    e->AddAttrInt("id", d.id);
    e->AddAttr("from", d.from.c_str());
    e->AddAttr("to", d.to.c_str());
    for (const LangDlgItem& it : d.items) {
      XmlNode* c = Child(*e, "dlgitem");
      c->AddAttrInt("id", it.id);
      c->AddAttr("class", it.cls.c_str());
      c->AddAttr("from", it.from.c_str());
      c->AddAttr("to", it.to.c_str());
    }
  }
  bool ok = top->Save(doc.path.c_str()) == 1;
  top->Release();
  return ok;
}

// Needs the lookup order. Among dialogs with the same id it answers the one whose English title
// sorts first.
int32_t FindLangDialog(const LangFile& doc, int32_t id) {
  auto it = std::lower_bound(doc.dialogs.begin(), doc.dialogs.end(), id,
                             [](const LangDialog& d, int32_t v) { return d.id < v; });
  return it != doc.dialogs.end() && it->id == id ? static_cast<int32_t>(it - doc.dialogs.begin()) : -1;
}

int32_t FindLangDialogFor(const LangFile& doc, int32_t id, const char* title) {
  int32_t i = id > 0 ? FindLangDialog(doc, id) : -1;
  // Without a usable title there is nothing to fall back on, so the result of the id search
  // stands, found or -1.
  if (i >= 0 || !title || !*title) return i;
  for (size_t k = 0; k < doc.dialogs.size(); ++k)
    if (SameNoCase(doc.dialogs[k].from, title)) return static_cast<int32_t>(k);
  return -1;
}

const LangMenuItem* FindLangMenuItemFor(const LangFile& doc, int32_t id, const char* text) {
  if (id != 0) {
    auto it = std::lower_bound(doc.menuItems.begin(), doc.menuItems.end(), id,
                               [](const LangMenuItem& m, int32_t v) { return m.id < v; });
    if (it != doc.menuItems.end() && it->id == id) return &*it;
  }
  if (text && *text)
    for (const LangMenuItem& m : doc.menuItems)
      if (SameNoCase(m.from, text)) return &m;
  return nullptr;
}

std::vector<int32_t> ApplyLangDialog(LangDialog& dialog, std::vector<LangChild>& children) {
  std::vector<int32_t> changed;
  // 0 records that an earlier pass matched nothing, which spares the search each time the dialog
  // opens again.
  if (dialog.applied == 0) return changed;
  // Assume no match until one is found below. Once applied is 1 it stays 1, even if a later pass
  // matches nothing.
  if (dialog.applied == -1) dialog.applied = 0;
  for (const LangDlgItem& item : dialog.items) {
    // An untranslated item does not count as a match, so a dialog straight from the template ends
    // with applied at 0.
    if (item.to.empty()) continue;
    int32_t found = -1;
    if (item.id > 0)
      for (size_t c = 0; c < children.size() && found < 0; ++c)
        if (children[c].id == item.id) found = static_cast<int32_t>(c);
    // The fallback for items without a usable id: class "Static" with "name:" matches a child of
    // class "static" reading "Name:". An empty class in the item accepts any class.
    if (found < 0 && !item.from.empty())
      for (size_t c = 0; c < children.size() && found < 0; ++c) {
        const LangChild& ch = children[c];
        if ((item.cls.empty() || SameNoCase(ch.cls, item.cls.c_str())) && SameNoCase(ch.text, item.from.c_str()))
          found = static_cast<int32_t>(c);
      }
    if (found < 0) continue;
    // Replaced at once, so later items in this pass compare with the translated text. A child
    // named by two items is listed twice in changed.
    children[found].text = item.to;
    changed.push_back(found);
    dialog.applied = 1;
  }
  return changed;
}

bool WriteLangTemplate(LangFile& doc, const std::vector<LangMenuItem>& menuItems, const DialogTitleRow* titles,
                       int32_t titleCount, const DialogControlRow* controls, int32_t controlCount) {
  // Pop-ups have id 0 and are known by text alone; an entry with neither id nor text could never
  // be found again, so it is left out.
  for (const LangMenuItem& m : menuItems)
    if (m.id != 0 || !m.from.empty()) doc.menuItems.push_back({m.id, m.from, ""});
  // DedupeLangMenuItems needs ascending ids, hence the sort before it.
  SortLangFile(doc);
  DedupeLangMenuItems(doc);
  for (int32_t i = 0; i < titleCount; ++i) {
    LangDialog d;
    d.id = titles[i].dialogId;
    d.from = titles[i].title ? titles[i].title : "";
    doc.dialogs.push_back(std::move(d));
  }
  // The new dialogs were appended at the end, and FindLangDialog below searches by halves. Adding
  // controls afterwards does not move the dialogs, so its indexes stay good throughout the loop.
  std::stable_sort(doc.dialogs.begin(), doc.dialogs.end(), ById<LangDialog>);
  for (int32_t i = 0; i < controlCount; ++i) {
    int32_t d = FindLangDialog(doc, controls[i].dialogId);
    // A control row whose dialog has no title row is dropped.
    if (d < 0) continue;
    LangDlgItem it;
    it.id = controls[i].controlId;
    it.cls = controls[i].className ? controls[i].className : "";
    it.from = controls[i].text ? controls[i].text : "";
    doc.dialogs[d].items.push_back(std::move(it));
  }
  SortLangFileByText(doc);
  bool ok = WriteLangFile(doc);
  // Done whether or not the write succeeded, so doc can be searched either way.
  SortLangFile(doc);
  return ok;
}

bool ApplyLangFile(const std::vector<LanguageFileRef>& files) {
  // Dropped first, so that each failure below leaves no document rather than the previous
  // language's.
  CurrentLangFile.reset();
  Str title;
  PrefString(PREF_language, title, "");
  int32_t i = FindLanguageFile(files, title.Text());
  if (i < 0) return false;
  // Read into a separate document and handed over only after success, so a half-read file never
  // becomes current.
  auto doc = std::make_unique<LangFile>();
  if (!ReadLangFile(*doc, files[i].path.c_str())) return false;
  CurrentLangFile = std::move(doc);
  // False can also mean that a file was loaded while ttMenus is on; test CurrentLangFile to learn
  // whether there is one.
  return PrefInt(PREF_ttMenus, 1) == 0;
}
