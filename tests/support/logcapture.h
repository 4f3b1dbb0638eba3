// The program's error log for one test: a log in a temporary folder, and every
// message it takes recorded in order (through the status line, which each
// logged message reaches).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/errlog.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

struct LogCapture {
  TempDir dir;
  ScriptedUi ui;
  std::unique_ptr<ErrorLog> log;
  LogCapture() {
    log = ErrorLog::Open(dir.Path().c_str(), 0);
    AppErrorLog = log.get();
  }
  ~LogCapture() { AppErrorLog = nullptr; }
  const std::vector<std::string>& Lines() const { return ui.status; }
};
