// The language's built-in globals: the function objects of the string, file,
// maths, geometry, message and formatted-reading families, the Output object,
// the constants, and the interpolator and integer list values they make.
#pragma once

#include <cstdint>
#include <string>

#include "kodrel/interp.h"
#include "kodrel/kdvcore.h"

// Defines the built-in globals in their fixed order.
void RegisterBuiltins(KdvInterp& interp);

// The common shape of a built-in: a function object with a small mode value
// that selects the behaviour where one class serves several names.
class KdvBuiltin : public KdvRef {
 public:
  KdvBuiltin(KdvInterp* in, int32_t m) : KdvRef(in, 0), mode(m) {}
  // A name that holds a built-in gives the object itself.
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_FUNCTION; }
  int32_t mode;
};

#define KDV_BUILTIN_CLASS(Cls, Name, ...)                                     \
  class Cls : public KdvBuiltin {                                             \
   public:                                                                    \
    Cls(KdvInterp* in, int32_t m = 0) : KdvBuiltin(in, m) {}                  \
    KdvRef* Clone() override { return new Cls(interp, mode); }                \
    const char* TypeName() override { return Name; }                          \
    KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override; \
    __VA_ARGS__                                                               \
  }

// Strings and printf.
KDV_BUILTIN_CLASS(PrintfThing, "Printf");
KDV_BUILTIN_CLASS(SubStrThing, "SubStr");
KDV_BUILTIN_CLASS(TranslateThing, "Translate");
KDV_BUILTIN_CLASS(IndexStrThing, "IndexStr", void Describe(char* buffer) override;);
KDV_BUILTIN_CLASS(ExplodeThing, "Explode");
KDV_BUILTIN_CLASS(StrLenThing, "StrLen");
KDV_BUILTIN_CLASS(StrReplaceThing, "StrReplace");
KDV_BUILTIN_CLASS(AtoFThing, "AtoF");
KDV_BUILTIN_CLASS(TypeOfThing, "TypeOf");
KDV_BUILTIN_CLASS(IsNullThing, "IsNull");
KDV_BUILTIN_CLASS(IncrementFileNameThing, "IncrementFileName");
KDV_BUILTIN_CLASS(MatchTemplateWithVarsThing, "MatchTemplateWithVars");
// Files, programs and the end of the run.
KDV_BUILTIN_CLASS(ExitThing, "Exit");
KDV_BUILTIN_CLASS(OpenOutThing, "OpenOut");
KDV_BUILTIN_CLASS(CloseOutThing, "CloseOut");
KDV_BUILTIN_CLASS(DeleteFileThing, "DeleteFile");
KDV_BUILTIN_CLASS(CopyFileThing, "CopyFile");
KDV_BUILTIN_CLASS(SystemThing, "System");
KDV_BUILTIN_CLASS(OpenInpThing, "OpenInp");
KDV_BUILTIN_CLASS(BinaryInpThing, "BinaryInp");
KDV_BUILTIN_CLASS(CloseInpThing, "CloseInp");
KDV_BUILTIN_CLASS(GetLineThing, "GetLine");
// Maths, geometry, date and messages.
KDV_BUILTIN_CLASS(MathLibThing, "MathLib", void Describe(char* buffer) override;);
KDV_BUILTIN_CLASS(DateTimeThing, "DateTime");
KDV_BUILTIN_CLASS(MessageThing, "Message", void Describe(char* buffer) override;);
KDV_BUILTIN_CLASS(MakePointThing, "MakePoint");
KDV_BUILTIN_CLASS(MakeVectorThing, "MakeVector");
KDV_BUILTIN_CLASS(MakeTransformThing, "MakeTransform");
KDV_BUILTIN_CLASS(IdentityMapThing, "IdentityMap");
KDV_BUILTIN_CLASS(NewSplineInterpolatorThing, "NewSplineInterpolator");
// mode: index of the registered name in kSpecialTransformNames.
KDV_BUILTIN_CLASS(SpecialTransformThing, "SpecialTransform", void Describe(char* buffer) override;);
// Formatted reading: the arguments come unevaluated.
KDV_BUILTIN_CLASS(ScanfThing, "Scanf", int32_t TakesRefArgs() override { return 1; });
KDV_BUILTIN_CLASS(SScanfThing, "SScanf", int32_t TakesRefArgs() override { return 1; });

extern const char* const kSpecialTransformNames[6];

// The global "Output": binary writing and hexadecimal forms on the current
// output file; mode is the byte-order flag (non-zero: big-endian).
class ZvxOutputThing : public KdvBuiltin {
 public:
  explicit ZvxOutputThing(KdvInterp* in, int32_t bigEndian = 0) : KdvBuiltin(in, bigEndian) {}
  KdvRef* Clone() override { return new ZvxOutputThing(interp, mode); }
  int32_t Kind() override { return VK_OBJECT; }
  const char* TypeName() override { return "ZvxOutput"; }
  double Compare(KdvRef*) override { return 1; }
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

// A read-only list of 32-bit integers.
class ZvxIntListThing : public KdvRef {
 public:
  // values + offset for each; null values: the identity map 1 ... n.
  ZvxIntListThing(KdvInterp* in, const int32_t* values, int32_t n, int32_t offset, int32_t line);
  ~ZvxIntListThing() override;
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_LIST; }
  const char* TypeName() override { return "ZvxIntList"; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override;
  int32_t Count() override { return n_; }
  KdvRef* GetElem(int32_t index, int32_t line) override;
  const int32_t* Values() const { return v_; }

 private:
  int32_t* v_ = nullptr;
  int32_t n_ = 0;
  KdvHold elem_;  // the element last read: readers copy it, as a list's own
};

// Points added one by one, read back through a natural cubic spline.
class SplineInterpolatorThing : public KdvRef {
 public:
  SplineInterpolatorThing(KdvInterp* in, int32_t line) : KdvRef(in, line) {}
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_LIST; }
  const char* TypeName() override { return "SplineInterpolator"; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override;
  int32_t Count() override { return x_.Count(); }
  KdvRef* GetElem(int32_t index, int32_t line) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  double Interpolate(double x);
  double Invert(double y);
  void Add(double x, double y);
  // Whether every knot's x is above the one before.
  bool KnotsIncrease() const;

 private:
  void Prepare();
  Tab<double> x_, y_, y2_;
  bool prepared_ = false;
  KdvHold elem_;  // the element last read
};

// ---- shared by the families

// The argument's text; false without a value or for a value that has no text
// (which reports "can not convert to string").
bool KdvArgText(KdvRef* arg, Str& out);
// Output file bookkeeping: opens path for writing under a temporary name beside
// it (renamed over it when closed); a special file or one that cannot be made
// beside it is opened directly. False when nothing opened (o.file null).
bool KdvOpenOutput(KdvOutput& o, const char* path);
// Closes the record's file (never a standard stream); keep: the written text
// replaces the target, else it is thrown away and the target left as it was.
void KdvCloseOutput(KdvOutput& o, bool keep);
// sprintf of the script language: format and arguments as the call gives them.
void KdvFormat(std::string& out, Tab<KdvRef*>& args);
