// A one-line notice that waits for a key.
#pragma once

#include "input/keys.h"

KeyCode messageBox(int row, int column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
