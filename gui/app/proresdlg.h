// The "ProRes Compression Settings" dialog (template 245), shown for the ProRes
// movie writer through the writer-settings hook.
#pragma once

// Installs the hook for the tag "prores"; other tags go to the hook installed before.
void RegisterProResDialog();
