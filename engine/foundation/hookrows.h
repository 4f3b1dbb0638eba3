// Install tables of hook slots: each slot probed by type (which form it
// holds), the rows that fill slots from factories, the installs beside them,
// and the checks that hold a table to the probes. The engine's batch table and
// the program's are made of these.
#pragma once

#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

class HookForms;

// One hook slot: an interface the engine reads through Current...() and
// installs through Set...() (null: its headless form), known by its type.
struct HookSlot {
  const std::type_info& iface;
  const void* (*current)();                                // the installed form
  const std::type_info& (*form)();                         // its type; iface for the headless form
  const void* (*set)(const void* form);                    // installs, returns the one before (null: headless)
  const void* (*make)(void (*factory)(), const void* below);  // runs a row's factory over below
  // runs a row's factory over below and the forms of the slots it takes
  const void* (*makeWith)(void (*factory)(), const void* below, HookForms& forms);
};

template <class I, I& (*Current)(), I* (*Set)(I*)>
const HookSlot& HookSlotOf() {
  static const HookSlot slot = {
      typeid(I), [] { return static_cast<const void*>(&Current()); },
      []() -> const std::type_info& {
        I& h = Current();
        return typeid(h);
      },
      [](const void* form) { return static_cast<const void*>(Set(static_cast<I*>(const_cast<void*>(form)))); },
      [](void (*factory)(), const void* below) {
        I& (*make)(I&) = reinterpret_cast<I& (*)(I&)>(factory);
        return static_cast<const void*>(&make(*static_cast<I*>(const_cast<void*>(below))));
      },
      [](void (*factory)(), const void* below, HookForms& forms) {
        I& (*make)(I&, HookForms&) = reinterpret_cast<I& (*)(I&, HookForms&)>(factory);
        return static_cast<const void*>(&make(*static_cast<I*>(const_cast<void*>(below)), forms));
      }};
  return slot;
}
// The slot of interface Iface (Current##Iface and Set##Iface in scope).
#define HOOK_SLOT(Iface) (&HookSlotOf<Iface, &Current##Iface, &Set##Iface>())

// The forms a table installs, as its factories see them: a factory that
// takes a neighbouring slot's form asks for it here and is given the form the
// table puts in that slot (made first where the table has a row of it, else
// what the slot holds), so the form keeps it from when it is made. A cycle of
// such rows, or a slot the probes do not list, is a fault of the install.
class HookForms {
 public:
  template <class I, I& (*Current)(), I* (*Set)(I*)>
  I& Of() {
    return *static_cast<I*>(const_cast<void*>(Form(HookSlotOf<I, Current, Set>())));
  }

 protected:
  ~HookForms() = default;
  virtual const void* Form(const HookSlot& slot) = 0;
};
// The form the table installs in the slot of interface Iface (Current##Iface
// and Set##Iface in scope).
#define HOOK_FORM(forms, Iface) (forms).Of<Iface, &Current##Iface, &Set##Iface>()

// A probe: one slot the tables fill.
struct HookProbe {
  const char* name;      // the interface
  const HookSlot* slot;
  const char* pending;   // the work that will fill a default, empty when none is due
};
#define HOOK_PROBE(Iface, pending) HookProbe{#Iface, HOOK_SLOT(Iface), pending}

// The class name of an installed form: "default" when it is of the
// interface's own class, else its class without namespaces.
std::string HookClassName(const std::type_info& installed, const std::type_info& iface);
// What a probe's slot holds: "default" for the headless form, else the
// installed class.
std::string HookFormName(const HookProbe& probe);
// Whether the probe's slot holds its headless form (by type).
bool HookOnDefault(const HookProbe& probe);

// One row of an install table: the slot and the factory that makes its form
// from the form below it (the headless one; in the program's table the batch
// table's form where it has one). A form that wraps lower ones takes them
// there, so the rows' order does not matter.
struct HookRow {
  const HookSlot* slot;
  const char* name;
  void (*factory)();
  bool takesForms;  // the factory is Iface&(Iface& below, HookForms&)
};

template <class I, I& (*Current)(), I* (*Set)(I*)>
HookRow HookRowOf(const char* name, I& (*factory)(I& below)) {
  return {&HookSlotOf<I, Current, Set>(), name, reinterpret_cast<void (*)()>(factory), false};
}
template <class I, I& (*Current)(), I* (*Set)(I*)>
HookRow HookRowOf(const char* name, I& (*factory)(I& below, HookForms& forms)) {
  return {&HookSlotOf<I, Current, Set>(), name, reinterpret_cast<void (*)()>(factory), true};
}
// A row of interface Iface (Current##Iface and Set##Iface in scope); factory
// is a function or captureless lambda Iface&(Iface& below), or
// Iface&(Iface& below, HookForms& forms) for a form that takes other slots'.
#define HOOK_ROW(Iface, ...) HookRowOf<Iface, &Current##Iface, &Set##Iface>(#Iface, __VA_ARGS__)

// The rows' installs: one form per slot, what each went over kept for the
// uninstall. Adds a fault for a slot two rows fill, for a row whose slot the
// probes do not list, and for a factory that takes a slot the probes do not
// list or takes forms in a cycle. Every form is made before any is
// installed, so a factory sees the slots as they were before the rows.
struct HookRowsInstalled {
  std::vector<std::pair<const HookSlot*, const void*>> before;
};
void InstallRows(std::span<const HookProbe> probes, std::span<const HookRow> rows, HookRowsInstalled& state,
                 std::vector<std::string>& faults);
// Installs tables stacked in one pass, lowest first, each with its state: a
// row's below is the form of its slot's row in the highest table under it
// (else what the slot holds), and the forms a factory takes are the top
// table's (the forms the stack installs).
void InstallRowStack(std::span<const HookProbe> probes, std::span<const std::span<const HookRow>> tables,
                     std::span<HookRowsInstalled* const> states, std::vector<std::string>& faults);
void UninstallRows(HookRowsInstalled& state);

// The work a table does beside its rows, which fills no slot (registering
// commands) or fills one the slot rows cannot yet (the listed interfaces,
// comma-separated), with its uninstall (null: nothing to take back). These
// run after the slot rows.
struct HookInstall {
  const char* what;
  const char* interfaces;
  void (*install)();
  void (*uninstall)();
};

// Which table is checked: the program's fills every slot but those whose
// probe names the work still due.
enum class HookSide { batch, program };

// Runs the rows in order, adding a fault for an interface two rows name (one
// installed twice) and for an interface a row installs without naming it.
void InstallHookRows(std::span<const HookProbe> probes, std::span<const HookInstall> rows,
                     std::vector<std::string>& faults);
// Runs the rows' uninstalls in the reverse order.
void UninstallHookRows(std::span<const HookInstall> rows);
// Keeps what every probe's slot holds now, as the tables installed it.
void KeepInstalledHooks(std::span<const HookProbe> probes);
// Adds a fault for every probe whose slot holds another form than the one
// kept, and, for the program, for one left on its headless form (no row fills
// it) whose probe names no work due.
void CheckInstalledHooks(std::span<const HookProbe> probes, HookSide side, std::vector<std::string>& faults);

// One line per probe: name and installed class, tab-separated.
std::string HookTableText(std::span<const HookProbe> probes);
// Writes HookTableText to the file named by ZENTROVUE_HOOK_DUMP when set,
// then a line "fault", the text, for each fault given.
void DumpHookTableIfAsked(std::span<const HookProbe> probes, const std::vector<std::string>& faults);
