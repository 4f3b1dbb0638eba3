// The script tidy-up dialog (238) over the script-folder verification.
#pragma once

// Makes it the dialog that TidyUpScripts shows; the uninstall restores the headless form.
void InstallTidyUpDialog();
void UninstallTidyUpDialog();
