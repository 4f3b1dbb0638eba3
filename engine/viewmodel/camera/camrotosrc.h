// The roto splines and curves as the camera views draw them: enabled
// splines, track keys and positions, outlines and curve points. The batch
// table installs the form.
#pragma once

class CamRotoSource;

CamRotoSource& RotoCamForm();
