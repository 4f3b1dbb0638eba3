// The flexes' points and parent poses for the perspective views. The batch
// table installs the form.
#pragma once

class PerspFlexSource;

PerspFlexSource& RotoPerspFlexForm();
