// Hands the preferences that image reading and writing follow to the image
// libraries, which never read the preference store themselves.
#pragma once

// Copies the frame rate, raw-file rules, reader order, list and index flags,
// plate width, empty-image colour and version text into the image libraries'
// options, and the movie preferences through ApplyMoviePrefs. Start-up calls
// it once the preferences are loaded; call it again whenever preferences are
// applied. Without a store every setting takes its factory default.
void ApplyImagePrefs();
