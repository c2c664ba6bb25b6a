// File names, which come in as bytes in the user's locale's character set: in code page
// 866 for the screen, and for standard output with nothing in them that could drive the
// terminal.
#pragma once

#include <cstddef>

// Each character of the name as its code page 866 glyph, '?' where code page 866 has none
// and where it is a control character, and '?' for each byte of an invalid sequence.
// Writes at most length bytes to out and returns how many.
size_t nameForScreen(const char* name, size_t length, char* out);
// The name's own bytes, with '?' for each control character and for each byte of an
// invalid sequence. Writes at most length bytes to out and returns how many.
size_t nameForOutput(const char* name, size_t length, char* out);

// The locale whose character set names are in, by name as setlocale takes it: "" (the
// start value) is the user's, read once. Tests name one of their own and put "" back.
void setNameLocale(const char* localeName);
