// Placeholder terminal backend.
#include "platform/terminal.h"

namespace platform {
namespace {
TerminalInfo info;
}
bool terminalStart(std::string& error) {
    error = "vlgview: the terminal backend is not built yet";
    return false;
}
void terminalStop() {}
bool terminalActive() { return false; }
const TerminalInfo& terminalInfo() { return info; }
void terminalPushMode(const char*, const char*) {}
void terminalPopMode() {}
void terminalWrite(const char*, size_t) {}
void terminalFlush() {}
}  // namespace platform
