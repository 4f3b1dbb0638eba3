// The curve editor's frames from the shot caches.
#pragma once

class ImgBuffer;

// The frame of the active shot of the document ctx (the application's
// document when null): mode 2 as the fetcher delivers it, other modes through
// the preprocessor without the curves. A new reference, or null.
ImgBuffer* KurveFrameOfDoc(void* ctx, int mode, int frame);
