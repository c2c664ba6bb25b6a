// The modal windows over the list: details of a session, a version record, and help.
#pragma once

struct ViewerState;

// Details of the highlighted record: a session or a version window, nothing for other
// types (no key is read then). Closes on any key.
void showDetails(ViewerState& viewer);
// The short help box. Closes on any key.
void showHelp();
