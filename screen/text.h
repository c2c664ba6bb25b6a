// Text between the program and the user's locale: file names, which come in as bytes in
// the locale's character set, in code page 866 for the screen and for standard output with
// nothing in them that could drive the terminal; the program's own code page 866 text as
// the locale writes it, for standard output; and both as UTF-8 for data.
#pragma once

#include <cstddef>
#include <string>

// Each character of the name as its code page 866 glyph, '?' where code page 866 has none
// and where it is a control character, and '?' for each byte of an invalid sequence.
// Writes at most length bytes to out and returns how many.
size_t nameForScreen(const char* name, size_t length, char* out);
// The name's own bytes whatever the locale, with '?' for each control character (C0,
// DEL, C1, the bidirectional controls). Writes at most length bytes to out and returns how
// many.
size_t nameForOutput(const char* name, size_t length, char* out);
// The same as UTF-8 for data such as JSON, appended to out: a byte that is no part of a
// UTF-8 character as U+FFFD.
void nameForData(const char* name, size_t length, std::string& out);
// Code page 866 text (length bytes) as UTF-8, whatever the locale, appended to out: every
// byte as the glyph the screen shows, so never a control character.
void textForData(const char* cp866, size_t length, std::string& out);

// Code page 866 text (length bytes) appended to out in the locale's character set: UTF-8
// glyphs in a UTF-8 locale, elsewhere the charset's own characters or ASCII stand-ins.
void textForOutput(const char* cp866, size_t length, std::string& out);

// The locale whose character set names are in, by name as setlocale takes it: "" (the
// start value) is the user's, read once. Tests name one of their own and put "" back.
void setNameLocale(const char* localeName);
