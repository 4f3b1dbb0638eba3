// A shot's preprocessing settings in scripts: one class for the live
// settings (the shot row) and for a stored preset (a prep-set row), and the
// list of a shot's presets with new, activation and saving back.
#pragma once

#include <cstdint>

#include "scripting/zvxwrap.h"

class ZvxPrepSetThing : public ZvxThing {
 public:
  // kind A_SHOT: the live settings of shot row; A_PREPSET: preset row.
  ZvxPrepSetThing(KdvInterp* interp, int32_t kind, int32_t row, int32_t line);
  void Describe(char* buffer) override;
  bool Live() const;
  // The shot the settings belong to (-1 for a preset without a valid shot).
  int32_t ShotRow();

 protected:
  ZvxThing* Copy() override;
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  KdvRef* LensCall(const char* name, Tab<KdvRef*>& args, int32_t line);
};

class ZvxShotPrepListThing : public ZvxThing {
 public:
  ZvxShotPrepListThing(KdvInterp* interp, int32_t line, int32_t shot);

 protected:
  ZvxThing* Copy() override { return new ZvxShotPrepListThing(interp, line, Row()); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Create() override;
};

// Saves the shot's settings into its active preset, when it has one.
void SaveActivePrepSet(SceneDoc& doc, int32_t shot);
