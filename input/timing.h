// The clock that the input layer and the widgets wait by: the auto-repeat's first delay
// and interval, the key bar's poll and the scroll bar's drag poll. It starts as the real
// clock; a test puts functions of its own in its place to check those intervals exactly
// without living through them.
#pragma once

struct InputClock {
    // Sleeps ms milliseconds. On the auto-repeat thread a stop request ends the sleep
    // early, and it returns false.
    bool (*sleep)(int ms);
    // Waits at most ms for input to be pending, waking as soon as it is; returns what
    // peekKey then returns.
    int (*waitForInput)(int ms);
};

// The real clock's two functions (the kernel's sleep, the key queue's arrival event), for
// a test clock that passes calls on.
bool realSleep(int ms);
int realWaitForInput(int ms);

// Puts clock in the place of the present one; a null function stands for the real one.
// Each function is swapped on its own, so a thread that waits meanwhile finishes its wait
// on the old one.
void setInputClock(const InputClock& clock);
// The real clock again (tests).
void resetInputClock();

// Sleeps through the clock; false when the sleep ended on a stop request.
bool pauseMs(int ms);
