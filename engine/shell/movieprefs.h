// Hands the ProRes movie preferences and the user folder to the movie library.
#pragma once

// Copies buffers, decoders, log level, default compression and colorimetry
// and the log folder (the user folder) into the movie options. Called with
// ApplyImagePrefs: at start-up once the preferences are loaded and whenever
// preferences are applied. Without a store every setting takes its default.
void ApplyMoviePrefs();

// Fills the image servers' settings from the preferences (window and block
// sizes, the index rule) with the program folder and the error log.
void ApplyImageServerPrefs();
