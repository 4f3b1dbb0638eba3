// Hands the ProRes movie preferences and the user folder to the movie library,
// and routes the library's messages to the error log.
#pragma once

// Copies buffers, decoders, log level, default compression and colorimetry
// and the log folder (the user folder) into the movie options. Called with
// ApplyImagePrefs: at start-up once the preferences are loaded and whenever
// preferences are applied. Without a store every setting takes its default.
void ApplyMoviePrefs();

// Sends the movie library's messages to the error log: those to show through
// LogAndShowError, the rest as time-stamped lines.
void RouteMovieMessages();

// Fills the image servers' settings from the preferences (window and block
// sizes, the index rule) with the program folder and the error log.
void ApplyImageServerPrefs();
