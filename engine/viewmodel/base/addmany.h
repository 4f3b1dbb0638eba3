// The Add Many Trackers dialog's settings in its window record, under their
// keys, so a later opening starts from them.
#pragma once

class VucEntry;
struct HarvestSettings;

// Every setting into the record, integers and doubles under their own keys.
void StoreHarvestSettings(VucEntry& entry, const HarvestSettings& settings);
// The settings the record holds with their own type; the others stay.
void RestoreHarvestSettings(const VucEntry& entry, HarvestSettings& settings);
