// The folder preferences as scripts see them: the global "FolderPref", a list
// of the folder presets by position or name, each item's folder readable and
// writable.
#pragma once

#include "scene/kdvwrap.h"

class ZvxFolderPrefListThing : public ZvxThing {
 public:
  ZvxFolderPrefListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxFolderPrefListThing(interp, line); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
};

class ZvxFolderPrefThing : public ZvxThing {
 public:
  ZvxFolderPrefThing(KdvInterp* interp, int32_t folder, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxFolderPrefThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

// The global "ColorPref": the interface colours by row, by name or by colour
// id ("ByKind"); an item's colour readable and writable.
class ZvxColorPrefListThing : public ZvxThing {
 public:
  ZvxColorPrefListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxColorPrefListThing(interp, line); }
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
};

class ZvxColorPrefThing : public ZvxThing {
 public:
  ZvxColorPrefThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxColorPrefThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

// The global "Pref": the rows of the preference table by position or key,
// the values by key as attributes, and the store's save, reload and list
// methods.
class ZvxPrefListThing : public ZvxThing {
 public:
  ZvxPrefListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxPrefListThing(interp, line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
};

class ZvxPrefThing : public ZvxThing {
 public:
  ZvxPrefThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxPrefThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};
