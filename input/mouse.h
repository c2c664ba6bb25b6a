// The mouse reader thread, click codes and the program's own pointer.
#pragma once

#include <cstdint>

inline constexpr uint16_t NO_MOUSE_HANDLE = 0xFFFF;
inline constexpr uint16_t MOUSE_EVENT_MASK_WINDOWED = 0x0054;
inline constexpr uint16_t MOUSE_EVENT_MASK_FULL_SCREEN = 0x007F;
inline constexpr uint16_t MOUSE_DEVICE_STATUS = 0x0100;
inline constexpr uint8_t POINTER_XOR_MASK = 0x7F;
inline constexpr int INPUT_THREAD_STACK_SIZE = 33344;

extern int mouseAvailable;
extern int windowedSession;

void openMouse();
void closeMouse();
int pollMouse();
// The buttons held as pollMouse returns them (1, 2, 4 or-ed), leaving the position alone.
int mouseButtonsHeld();
void hidePointer();
void showPointer();

// Closes the mouse if open and puts the module's state back to its start values (tests).
void resetMouseModule();
