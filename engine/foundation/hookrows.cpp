#include "foundation/hookrows.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// What a probe's slot holds: the form's address.
struct Held {
  const void* form = nullptr;
  bool operator==(const Held&) const = default;
};
Held HeldBy(const HookProbe& p) { return Held{p.slot->current()}; }
std::vector<Held> Installed(std::span<const HookProbe> probes) {
  std::vector<Held> out;
  for (const HookProbe& p : probes) out.push_back(HeldBy(p));
  return out;
}

// What the tables installed, kept by KeepInstalledHooks: the probe's name, what it held and its form's name.
struct Kept {
  std::string name;
  Held held;
  std::string form;
};
std::vector<Kept> gKept;

// Whether the comma-separated list names the interface.
bool Naming(const char* list, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    const char before = p == list ? ' ' : p[-1];
    const bool ends = p[n] == '\0' || p[n] == ',';
    if (ends && (before == ' ' || before == ',')) return true;
  }
  return false;
}

}  // namespace

std::string HookFormName(const HookProbe& probe) { return HookClassName(probe.slot->form(), probe.slot->iface); }

bool HookOnDefault(const HookProbe& probe) { return probe.slot->form() == probe.slot->iface; }

std::string HookClassName(const std::type_info& installed, const std::type_info& iface) {
  if (installed == iface) return "default";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(installed.name(), nullptr, nullptr, &status),
                                              std::free);
  std::string out = status == 0 && name ? name.get() : installed.name();
  const std::string anon = "(anonymous namespace)::";
  for (size_t at; (at = out.find(anon)) != std::string::npos;) out.erase(at, anon.size());
  return out;
}

namespace {

// The forms a stack of tables makes, each once: rows are made as they are
// reached, a factory's neighbours first.
class StackForms final : public HookForms {
 public:
  StackForms(std::span<const HookProbe> probes, std::span<const std::span<const HookRow>> tables,
             std::vector<std::string>& faults)
      : probes_(probes), faults_(faults) {
    for (size_t t = 0; t < tables.size(); ++t) {
      std::vector<const HookSlot*> filled;
      for (const HookRow& row : tables[t]) {
        if (!Probed(*row.slot))
          faults_.push_back(std::string("the row of ") + row.name + " fills no slot the probes list");
        bool twice = false;
        for (const HookSlot* s : filled) twice = twice || s == row.slot;
        if (twice) {
          faults_.push_back(std::string(row.name) + " has two rows");
          continue;
        }
        filled.push_back(row.slot);
        made_.push_back({t, &row});
      }
    }
  }
  // Makes every row's form.
  void MakeAll() {
    for (size_t i = 0; i < made_.size(); ++i) Make(i);
  }
  // The forms of table t's rows, in their order.
  std::vector<std::pair<const HookSlot*, const void*>> FormsOf(size_t table) const {
    std::vector<std::pair<const HookSlot*, const void*>> out;
    for (const Made& m : made_)
      if (m.table == table) out.emplace_back(m.row->slot, m.form);
    return out;
  }

 protected:
  const void* Form(const HookSlot& slot) override {
    const std::string taker = making_.empty() ? "a factory" : made_[making_.back()].row->name;
    if (!Probed(slot)) {
      faults_.push_back("the row of " + taker + " takes " + HookClassName(slot.iface, typeid(void)) +
                        ", a slot the probes do not list");
      return slot.current();
    }
    const size_t top = Highest(slot, made_.empty() ? 0 : made_.back().table + 1);
    return top == kNone ? slot.current() : Make(top);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Made {
    size_t table;
    const HookRow* row;
    const void* form = nullptr;
    int state = 0;  // 0 not made, 1 being made, 2 made
  };

  bool Probed(const HookSlot& slot) const {
    for (const HookProbe& p : probes_)
      if (p.slot && p.slot->iface == slot.iface) return true;
    return false;
  }
  // The row of the slot in the highest table under `below`, kNone when none.
  size_t Highest(const HookSlot& slot, size_t below) const {
    size_t at = kNone;
    for (size_t i = 0; i < made_.size(); ++i)
      if (made_[i].table < below && made_[i].row->slot->iface == slot.iface) at = i;
    return at;
  }
  const void* Make(size_t i) {
    Made& m = made_[i];
    if (m.state == 2) return m.form;
    const HookSlot& slot = *m.row->slot;
    if (m.state == 1) {
      std::string cycle;
      for (size_t k = 0; k < making_.size(); ++k)
        if (!cycle.empty() || making_[k] == i) cycle += std::string(made_[making_[k]].row->name) + " takes ";
      faults_.push_back("a cycle of rows taking each other's forms: " + cycle + m.row->name);
      return slot.current();
    }
    m.state = 1;
    making_.push_back(i);
    const size_t under = Highest(slot, m.table);
    const void* below = under == kNone ? slot.current() : Make(under);
    const void* form = m.row->takesForms ? slot.makeWith(m.row->factory, below, *this)
                                         : slot.make(m.row->factory, below);
    making_.pop_back();
    made_[i].form = form;
    made_[i].state = 2;
    return form;
  }

  std::span<const HookProbe> probes_;
  std::vector<std::string>& faults_;
  std::vector<Made> made_;
  std::vector<size_t> making_;
};

}  // namespace

void InstallRowStack(std::span<const HookProbe> probes, std::span<const std::span<const HookRow>> tables,
                     std::span<HookRowsInstalled* const> states, std::vector<std::string>& faults) {
  StackForms forms(probes, tables, faults);
  forms.MakeAll();
  for (size_t t = 0; t < tables.size() && t < states.size(); ++t)
    for (const auto& [slot, form] : forms.FormsOf(t)) states[t]->before.emplace_back(slot, slot->set(form));
}

void InstallRows(std::span<const HookProbe> probes, std::span<const HookRow> rows, HookRowsInstalled& state,
                 std::vector<std::string>& faults) {
  const std::span<const HookRow> tables[] = {rows};
  HookRowsInstalled* const states[] = {&state};
  InstallRowStack(probes, tables, states, faults);
}

void UninstallRows(HookRowsInstalled& state) {
  for (size_t i = state.before.size(); i-- > 0;) state.before[i].first->set(state.before[i].second);
  state.before.clear();
}

void InstallHookRows(std::span<const HookProbe> probes, std::span<const HookInstall> rows,
                     std::vector<std::string>& faults) {
  std::map<std::string, const char*> by;  // interface -> the row that installed it
  std::vector<Held> before = Installed(probes);
  for (const HookInstall& row : rows) {
    for (const HookProbe& p : probes) {
      if (!Naming(row.interfaces, p.name)) continue;
      const auto at = by.find(p.name);
      if (at != by.end())
        faults.push_back(std::string(p.name) + " installed twice: by \"" + at->second + "\" and \"" + row.what + "\"");
      by[p.name] = row.what;
    }
    row.install();
    const std::vector<Held> after = Installed(probes);
    for (size_t i = 0; i < probes.size(); ++i)
      if (!(after[i] == before[i]) && !Naming(row.interfaces, probes[i].name))
        faults.push_back("\"" + std::string(row.what) + "\" installs " + probes[i].name + " (" +
                         HookFormName(probes[i]) + ") without naming it");
    before = after;
  }
}

void UninstallHookRows(std::span<const HookInstall> rows) {
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i].uninstall) rows[i].uninstall();
}

void KeepInstalledHooks(std::span<const HookProbe> probes) {
  gKept.clear();
  for (const HookProbe& p : probes) gKept.push_back({p.name, HeldBy(p), HookFormName(p)});
}

void CheckInstalledHooks(std::span<const HookProbe> probes, HookSide side, std::vector<std::string>& faults) {
  for (const HookProbe& p : probes) {
    for (const Kept& k : gKept)
      if (k.name == p.name && !(k.held == HeldBy(p)))
        faults.push_back(std::string(p.name) + " is " + HookFormName(p) + " where the table installed " + k.form);
    if (side == HookSide::program && HookOnDefault(p) && !*p.pending)
      faults.push_back(std::string(p.name) + " left on its headless default: no row fills it");
  }
}

std::string HookTableText(std::span<const HookProbe> probes) {
  std::string out;
  for (const HookProbe& p : probes) {
    out += p.name;
    out += '\t';
    out += HookFormName(p);
    out += '\n';
  }
  return out;
}

void DumpHookTableIfAsked(std::span<const HookProbe> probes, const std::vector<std::string>& faults) {
  const char* path = std::getenv("ZENTROVUE_HOOK_DUMP");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "wb")) {
    std::string text = HookTableText(probes);
    for (const std::string& fault : faults) text += "fault\t" + fault + "\t\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}
