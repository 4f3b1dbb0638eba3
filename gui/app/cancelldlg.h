// The dialog of background script calls (dialog 242 "Cancellable Script"):
// the function runs on a worker thread while the dialog shows its message and
// percent; Stop asks it to stop; foreground calls are handed to the dialog's
// thread.
#pragma once

class CancellableHooks;

// The dialog as the background-call hooks.
CancellableHooks& ProgramCancellableHooks();
