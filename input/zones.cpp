// Mouse zones: screen rectangles whose button 1 clicks become a key code of their own,
// in a stack of levels. Changed on the main thread, searched by the threads that queue
// clicks; every change is published last, so a search never sees a half-made zone.
#include "input/zones.h"

#include <array>
#include <atomic>

namespace {

// A zone's fields are atomic so that a search racing with an add is well defined.
struct ZoneSlot {
    std::atomic<int32_t> leftX{0};
    std::atomic<int32_t> topY{0};
    std::atomic<int32_t> endX{0};
    std::atomic<int32_t> endY{0};
    std::atomic<KeyCode> zoneKey{0};
};

std::array<ZoneSlot, MAX_MOUSE_ZONES> zones;
std::atomic<int> zoneDepth{1};
// zoneLevelEnd[k] is the index just past the last zone of level k; [0] is always 0.
std::array<std::atomic<int>, MAX_ZONE_LEVELS + 1> zoneLevelEnd{};

}  // namespace

void addMouseZone(int x, int y, int width, int height, KeyCode key) {
    int depth = zoneDepth.load();
    int n = zoneLevelEnd[depth].load();
    if (n >= MAX_MOUSE_ZONES) return;
    ZoneSlot& zone = zones[n];
    zone.leftX.store(x, std::memory_order_relaxed);
    zone.topY.store(y, std::memory_order_relaxed);
    zone.endX.store(x + width, std::memory_order_relaxed);
    zone.endY.store(y + height, std::memory_order_relaxed);
    zone.zoneKey.store(key, std::memory_order_relaxed);
    zoneLevelEnd[depth].store(n + 1, std::memory_order_release);
}

void pushZoneLevel() {
    int depth = zoneDepth.load();
    if (depth >= MAX_ZONE_LEVELS) return;
    zoneLevelEnd[depth + 1].store(zoneLevelEnd[depth].load(), std::memory_order_release);
    zoneDepth.store(depth + 1, std::memory_order_release);
}

void popZoneLevel() {
    int depth = zoneDepth.load();
    if (depth <= 1) return;
    zoneDepth.store(depth - 1, std::memory_order_release);
}

KeyCode translateClick(KeyCode code) {
    return translateClickAt(code, mouseColumn, mouseRow);
}

KeyCode translateClickAt(KeyCode code, int32_t x, int32_t y) {
    if ((code & ~CLICK_SHIFT) != KEY_CLICK) return code;
    int n = zoneLevelEnd[zoneDepth.load(std::memory_order_acquire)].load(std::memory_order_acquire);
    // Oldest first: where zones overlap, the one added earlier takes the click.
    for (int i = 0; i < n; ++i) {
        const ZoneSlot& zone = zones[i];
        if (zone.leftX.load(std::memory_order_relaxed) <= x &&
            x < zone.endX.load(std::memory_order_relaxed) &&
            zone.topY.load(std::memory_order_relaxed) <= y &&
            y < zone.endY.load(std::memory_order_relaxed)) {
            return zone.zoneKey.load(std::memory_order_relaxed);
        }
    }
    return KEY_CLICK;
}

void resetMouseZones() {
    zoneDepth.store(1);
    for (auto& end : zoneLevelEnd) end.store(0);
}
