// The batch processor's dialog (template 136) and the batch menu commands.
#pragma once

class BatchUiHooks;

// The dialog as the batch processor's user interface.
BatchUiHooks& ProgramBatchUiHooks();
// Asks the batch dialog, when it is open, to close as its close box does
// (its running job stops first); false when none is open.
bool AskBatchDialogClose();
// Serves the submit and batch-folder commands.
void RegisterBatchCommands();
