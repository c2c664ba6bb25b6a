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
KeyCode translateClick(KeyCode code);

void resetMouseZones();
