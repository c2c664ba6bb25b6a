// The key list: every command of the main list with its keys and its line of help, from
// the command table, in a window of its own.
#pragma once

// Shows the window " Keys " over the list, scrollable as a list is; Esc closes it.
void showKeyList();

// The window's lines, one command after another: its keys in a column of their own, its
// help beside them, both wrapped at blanks onto further lines where they are long. Built
// from the command table once; line n is valid for the program's life.
int keyListLineCount();
const char* keyListLine(int n);
