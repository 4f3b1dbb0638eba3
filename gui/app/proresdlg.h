// The "ProRes Compression Settings" dialog (template 245), shown for the ProRes
// movie writer through the writer-settings hooks.
#pragma once

class WriterSettingsHooks;

// Registers the QuickTime movie writers.
void RegisterProResDialog();
// The writer-settings form with the dialog for the tag "prores", the form
// given (made over the first one asked for) for the other tags.
WriterSettingsHooks& ProResWriterSettingsForm(WriterSettingsHooks& others);
