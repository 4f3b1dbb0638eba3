// The batch processor's dialog (template 136), the batch menu commands and the
// -b start-up step.
#pragma once

// Serves the submit and batch-folder commands, installs the dialog as the
// batch processor's user interface and the batch run as a start-up step.
void InstallBatchSupport();
