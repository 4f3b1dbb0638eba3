// Two script objects that wrap no scene rows: the list of command-line texts
// handed to scripts ("ARGV") and the process-wide store of named values that
// every run sees as "Global".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kodrel/kdvcore.h"

// The script arguments, as start-up split them from the command line. Set
// once at start-up; read by every run.
void SetKdvScriptArgs(const std::vector<std::string>& args);
std::vector<std::string> KdvScriptArgs();

class ZvxARGVListThing : public KdvRef {
 public:
  ZvxARGVListThing(KdvInterp* interp, int32_t line) : KdvRef(interp, line) {}
  KdvRef* Clone() override { return new ZvxARGVListThing(interp, line); }
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_LIST; }
  const char* TypeName() override { return "ZvxARGVList"; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override { return (void)other, 1; }
  int32_t Count() override;
  KdvRef* GetElem(int32_t index, int32_t line) override;
};

// The store keeps names in byte-wise order, each with a copy of its value
// that belongs to no run; reads hand out a fresh copy bound to the reading
// run, so a value never outlives or refers to the run that stored it.
class ZvxGlobalThing : public KdvRef {
 public:
  ZvxGlobalThing(KdvInterp* interp, int32_t line) : KdvRef(interp, line) {}
  KdvRef* Clone() override { return new ZvxGlobalThing(interp, line); }
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_OBJECT; }
  const char* TypeName() override { return "ZvxGlobal"; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override { return (void)other, 0; }
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  int32_t Count() override;
  KdvRef* GetElem(int32_t index, int32_t line) override;
  KdvRef* GetKeyed(KdvRef* key, int32_t line) override;
  int32_t SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

// The store from C++: its names in order, and emptying it (tests).
std::vector<std::string> KdvGlobalNames();
void ClearKdvGlobals();
