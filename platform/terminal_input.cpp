// Placeholder input side: no keys from the terminal yet.
#include "platform/terminal_input.h"

namespace platform {
void inputStart(const TerminalInfo&) {}
void inputStop() {}
void inputDrain(int) {}
}  // namespace platform
