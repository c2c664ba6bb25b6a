// Every module that keeps state of its own, back at its start values, so that a test starts
// as the program does.
#pragma once

#include "input/handlers.h"
#include "input/keys.h"
#include "input/mouse.h"
#include "input/timing.h"
#include "input/zones.h"
#include "screen/region.h"
#include "support/engine.h"
#include "viewer/session.h"
#include "widgets/keybar.h"
#include "widgets/scrollbar.h"

namespace support {

// The modules of the screen, the input and the widgets.
inline void resetUiModules() {
    resetMouseModule();
    resetKeyQueue();
    resetKeyHandlers();
    resetMouseZones();
    resetScrollBars();
    resetScreenStacks();
    resetKeyBar();
    resetInputClock();
}

// The viewer's state, the engine's seams and every module below the viewer.
inline void resetEveryModule() {
    resetViewer();
    resetLogEngine();
    resetUiModules();
}

}  // namespace support
