// The frame renderer: turns a snapshot of the cell grid into the bytes that make a
// terminal show it, given what the terminal shows already. Pure: no I/O, no globals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform {

struct RenderOptions {
    bool colour = true;          // false: no colour, only plain, bold and reverse video
    bool utf8 = true;            // glyphs as UTF-8; otherwise the ASCII stand-ins
    bool truecolor = false;      // the exact VGA palette as 24-bit colour
    bool linuxConsole = false;   // bright colours as bold / blink (Linux virtual console)
    bool synchronized = true;    // wrap each frame in synchronized output (mode 2026)
    bool scrollRegion = true;    // scroll moved rows in a scroll region; off where that misbehaves
    int cursorRestoreStyle = 0;  // DECSCUSR value that gives back the terminal's own shape
};

// What the terminal shows, as far as the renderer knows.
struct RenderState {
    bool valid = false;  // false: the next frame clears and repaints everything
    int rows = 0;
    int columns = 0;
    std::vector<uint16_t> shown;  // cells as (attribute << 8) | character
    int cursorRow = -1;           // where the terminal's cursor is; -1 unknown
    int cursorColumn = -1;
    int sgr = -1;            // the attribute the terminal's colours are set to; -1 unknown
    int cursorVisible = -1;  // -1 unknown, 0 hidden, 1 shown
    int cursorStyle = -1;    // DECSCUSR last sent; -1: the terminal's own shape
    CursorShape baseShape;   // the program's shape that stands for the terminal's own
};

// Appends the bytes of one frame that brings the terminal from st to snap, and updates
// st. Appends nothing when the terminal already shows snap. The terminal is assumed to
// have no scroll region set.
void renderFrame(const ScreenSnapshot& snap, RenderState& st, const RenderOptions& opt,
                 std::string& out);
// Forgets what the terminal shows: the next frame is a full repaint. The cursor style
// sent stays known.
void renderInvalidate(RenderState& st);

// The SGR sequence that changes the terminal's colours from attribute from (-1: unknown)
// to attribute to; nothing when they look the same.
void appendSgr(std::string& out, int from, uint8_t to, const RenderOptions& opt);

// An attribute without colour. Reverse video for text on a coloured background (any but
// black and blue, the screen's own); bold for text in a colour: a bright one on the
// screen's backgrounds, any but black on a coloured one. So the list (bright cyan on
// blue) is bold, its highlight and the title (black on grey) reverse, a window (blue on
// cyan) and a message box (yellow on red) bold reverse, the key names (grey on black)
// plain beside the labels' reverse.
struct MonochromeStyle {
    bool bold = false;
    bool reverse = false;
};
MonochromeStyle monochromeStyle(uint8_t attribute);
// The sequence that sets the cursor style (DECSCUSR, or the Linux console's own form);
// style -1 gives the terminal its own shape back.
void appendCursorStyle(std::string& out, int style, const RenderOptions& opt);
// The DECSCUSR style for a cursor shape: -1 for the base shape (the terminal's own),
// 1 (block) when it covers at least the lower half of the cell, otherwise 3 (underline).
int cursorStyleFor(const CursorShape& shape, const CursorShape& base);

}  // namespace platform
