// One hook form over each form below it, kept for the run: a form that wraps
// a lower one is made from it once, however often its table installs.
#pragma once

#include <map>
#include <memory>
#include <tuple>

// Over several forms: one form for each set it is made over.
template <typename Form, typename... Below>
Form& HookFormOver(Below&... below) {
  static std::map<std::tuple<Below*...>, std::unique_ptr<Form>> forms;
  std::unique_ptr<Form>& f = forms[std::tuple<Below*...>(&below...)];
  if (!f) f = std::make_unique<Form>(below...);
  return *f;
}

// A form made once, over the first forms below it that it is given (a batch
// table's row runs once in a program).
template <typename Form, typename... Below>
Form& HookFormOnce(Below&... below) {
  static Form form(below...);
  return form;
}
