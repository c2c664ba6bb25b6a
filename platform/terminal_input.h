// The input side of the terminal backend: one thread that reads the terminal, decodes
// keys, mouse reports and paste into PC keystrokes and mouse events for the core.
#pragma once

#include "platform/terminal_profile.h"

namespace platform {

// Called by terminalStart once the terminal is in raw mode on the alternate screen. False
// when the thread or its stop pipe can't be had (errno says why): the keyboard has ended.
bool inputStart(const TerminalProfile& profile);
// Called by terminalStop before the modes are popped: ends the thread.
void inputStop();

}  // namespace platform
