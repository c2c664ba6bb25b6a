// Mouse zones: screen rectangles whose button 1 clicks arrive as a key code of their own.
#pragma once

#include "input/keys.h"

inline constexpr int MAX_MOUSE_ZONES = 64;
inline constexpr int MAX_ZONE_LEVELS = 16;

struct MouseZone {
    int32_t leftX;
    int32_t topY;
    int32_t endX;
    int32_t endY;
    KeyCode zoneKey;
};

void addMouseZone(int x, int y, int width, int height, KeyCode key);
void pushZoneLevel();
void popZoneLevel();
// A button 1 click (alone or with Shift) at the pointer position mouseColumn, mouseRow
// becomes the key of the zone under it, else KEY_CLICK; other codes pass unchanged.
KeyCode translateClick(KeyCode code);
// The same at a given position (mouse units).
KeyCode translateClickAt(KeyCode code, int32_t x, int32_t y);

void resetMouseZones();
