// The value moves of panel areas on their windows: the spinner set-up and
// list fillers that areas use while creating their controls.
#pragma once

// Installs them into the areas' services (start-up, with the control classes).
void InstallAreaValueServices();
