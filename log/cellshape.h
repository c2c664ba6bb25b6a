// Which records' list lines could hold a text, told from a record's fields before its line is
// made: each piece of the text between column separators against the shape of every cell it
// could lie in (its fixed bytes, where its digits go, how its numbers are written).
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/listline.h"

struct TextShape;

// The cells of a lower-cased line that could take part in holding text (lower-cased, length
// bytes): those of every run of cells next to each other in which each piece of the text fits
// its cell's shape; 0 when no line can hold it.
unsigned lowerLinePartsFor(const char* text, size_t length);

// The shape of text (lower-cased, length bytes, at least one), made once for a search and
// read by its threads at once. Null when there is no memory for it: then every line must be
// made and looked through.
TextShape* makeTextShape(const char* text, size_t length);
// Gives the shape back; null is ignored.
void freeTextShape(TextShape* shape);
// The cells that could take part, as lowerLinePartsFor says.
unsigned textShapeCells(const TextShape& shape);
// False when every record's line could hold the text for all the shape can tell: asking
// lineMayHold would then save nothing.
bool textShapeSorts(const TextShape& shape);

// What a record's type alone tells of its line: that it can't hold the text, that only the
// line can tell, or that lineMayHold is to be asked.
constexpr uint8_t SHAPE_NEVER = 0;
constexpr uint8_t SHAPE_ASK = 1;
constexpr uint8_t SHAPE_LINE = 2;
// The verdict for each record type, 256 of them; valid while the shape is.
const uint8_t* textShapeVerdicts(const TextShape& shape);

// What a thread keeps from record to record for lineMayHold: the ways a piece fits the date
// cell on the date of the day it was last asked about. Start each thread with its own.
struct ShapeDay {
    uint64_t date = 0;  // the date's bytes as day.dates[1] holds them, 0 before the first
    uint32_t dateWays = 0;
};

// False when the lower-cased line of record can't hold the text; true when it may, and then
// only its line tells. record is LOG_RECORD_SIZE bytes in the LogRecord layout (a record that
// is no session with its duration or version number in the duration field and zeros
// behind, as the line shows it). day is the stretch its line's date would be made in, moved as
// putListLine moves it; shapeDay is this thread's.
bool lineMayHold(const TextShape& shape, ShapeDay& shapeDay, const uint8_t* record, LocalDay& day);
