// The object methods of scripts that need the roto mattes and the hierarchy
// tracking: a point against the object's matte, tracking a hierarchy at a
// frame, reading, spreading and softening weights, writing the unwrap image
// and re-rooting. The batch table installs the form.
#pragma once

class ZvxObjToolHooks;

ZvxObjToolHooks& ObjectToolForm();
