// The modal windows over the list: the details of a session, the version of a version
// record, and the help box. Each stays until a key is pressed, then restores the screen.
#include "viewer/details.h"

#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "log/listline.h"
#include "log/merge.h"
#include "log/recordcache.h"
#include "screen/text.h"
#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/popup.h"

namespace {

constexpr int WINDOW_ROW = 7;
constexpr int WINDOW_COLUMN = 18;
constexpr int WINDOW_WIDTH = 44;
constexpr int SESSION_WINDOW_HEIGHT = 13;
constexpr int VERSION_WINDOW_HEIGHT = 5;

// Room for the longest line: a 23-character address, "@" and a 17-character domain.
char lineText[48];

// Every line of the two record windows is centred in the window's 44 columns, line 1
// the first inside the frame, and cut where the window is cut on a small screen.
void writeCentred(const BoxPlace& box, int line, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    writeInBox(box, box.row + line, box.column + 1 + (WINDOW_WIDTH - length) / 2, text);
}

// Each window is a layer of its own, so a change of the screen's size draws it again; any
// key then closes it. The record shown is a copy of its own (the list lines drawn again
// beneath the window change the log's current record).
// The record shown and, in the merged view, the number of its log, which the window's frame
// names (-1: none).
struct ShownRecord {
    LogRecord record;
    int log;
};

// The log's name on the window's top frame, its end kept where it is too long.
void nameLogOnFrame(const BoxPlace& box, int log) {
    const ViewerState& viewer = viewerState();
    if (log < 0 || log >= viewer.fileTable.fileCount) return;
    const char* name = viewer.fileTable.slots[log].name;
    char shown[FILE_NAME_SIZE];
    size_t length = nameForScreen(name, std::strlen(name), shown);
    constexpr size_t ROOM = WINDOW_WIDTH - 6;
    const size_t kept = length > ROOM ? ROOM : length;
    char title[ROOM + 2];
    title[0] = ' ';
    std::memcpy(title + 1, shown + (length - kept), kept);
    title[kept + 1] = ' ';
    int width = static_cast<int>(kept + 2);
    int column = box.column + (box.width - width) / 2;
    if (box.row >= 0 && width <= box.width - 2) writeChars(box.row, column, title, width);
}

void drawSessionWindow(const ShownRecord& shown) {
    const LogRecord& record = shown.record;
    BoxPlace box =
        drawWindowBox(WINDOW_ATTR, WINDOW_ROW, WINDOW_COLUMN, SESSION_WINDOW_HEIGHT, WINDOW_WIDTH);
    nameLogOnFrame(box, shown.log);

    int length = formatRecordAddress(record, lineText);
    lineText[length++] = '@';
    size_t domainLength = recordDomainLength(record);
    std::memcpy(lineText + length, recordDomain(record), domainLength);
    lineText[length + domainLength] = '\0';
    writeCentred(box, 1, lineText);

    std::snprintf(lineText, sizeof lineText, "Session  type:       %s   ",
                  handshakeName(recordHandshake(record)));
    writeCentred(box, 2, lineText);

    uint8_t protocol = recordProtocol(record);
    if (protocol <= PROTOCOL_DIRZAP) {
        std::snprintf(lineText, sizeof lineText, "Protocol     :       %s%u",
                      protocolName(protocol), static_cast<unsigned>(recordProtocolOption(record)));
    } else {
        std::snprintf(lineText, sizeof lineText, "Protocol     :       %s  ",
                      protocolName(protocol));
    }
    writeCentred(box, 3, lineText);

    uint32_t duration = recordDuration(record);
    bool known = duration < DURATION_UNKNOWN_LIMIT;
    if (known) {
        std::snprintf(lineText, sizeof lineText, "Session  time:       %02u:%02u:%02u",
                      static_cast<unsigned>(duration / 3600),
                      static_cast<unsigned>(duration / 60 % 60),
                      static_cast<unsigned>(duration % 60));
    } else {
        std::snprintf(lineText, sizeof lineText, "Session  time:       ??:??:??");
    }
    writeCentred(box, 4, lineText);

    struct Count {
        const char* format;
        uint32_t value;
    };
    const Count counts[] = {
        {"Netmail  sent:%8lu  bytes", recordNetmailSent(record)},
        {"Echomail sent:%8lu  bytes", recordEchomailSent(record)},
        {"Files    sent:%8lu  bytes", recordFilesSent(record)},
        {"Netmail  recv:%8lu  bytes", recordNetmailReceived(record)},
        {"Echomail recv:%8lu  bytes", recordEchomailReceived(record)},
        {"Files    recv:%8lu  bytes", recordFilesReceived(record)},
    };
    int line = 5;
    for (const Count& count : counts) {
        std::snprintf(lineText, sizeof lineText, count.format,
                      static_cast<unsigned long>(count.value));
        writeCentred(box, line++, lineText);
    }

    uint64_t speed = 0;  // the counts summed whole, like the list's sums
    if (sessionSpeed(record, speed)) {
        std::snprintf(lineText, sizeof lineText, "Speed        :%8llu  cps  ",
                      static_cast<unsigned long long>(speed));
    } else {
        std::snprintf(lineText, sizeof lineText, "Speed        :     ???  cps  ");
    }
    writeCentred(box, 11, lineText);
}

void drawVersionWindow(const ShownRecord& shown) {
    const LogRecord& record = shown.record;
    BoxPlace box =
        drawWindowBox(WINDOW_ATTR, WINDOW_ROW, WINDOW_COLUMN, VERSION_WINDOW_HEIGHT, WINDOW_WIDTH);
    nameLogOnFrame(box, shown.log);
    std::snprintf(lineText, sizeof lineText, "Version: %d",
                  static_cast<int>(recordDuration(record)));
    writeCentred(box, 2, lineText);
}

struct NoContext {};

void drawHelpWindow(const NoContext&) {
    BoxPlace box = drawWindowBox(WINDOW_ATTR, 10, 20, 4, 40);
    // Code page 866: "Can you read?" and "It's all written in the status line! ;)".
    writeInBox(box, box.row + 1, box.column + 1,
               "            \x97\xA8\xE2\xA0\xE2\xEC \xE3\xAC\xA5\xA5\xE8\xEC?");
    writeInBox(box, box.row + 2, box.column + 1,
               "     \x82\xE1\xA5 \xAD\xA0\xAF\xA8\xE1\xA0\xAD\xAE \xA2 status line! ;)");
}

}  // namespace

void showDetails(ViewerState& viewer) {
    const int count = listCount(viewer);
    int index = listSlot(viewer).currentIndex;
    if (count <= 0 || index < 0 || index >= count) return;
    ShownRecord shown{{}, -1};
    if (viewer.merged) {
        mergedListLine(viewer.merge, index);
        shown = {viewer.merge.currentRecord, viewer.merge.currentLog};
    } else {
        listLine(viewer.log, index);
        shown.record = viewer.log.currentRecord;
    }
    uint8_t type = recordType(shown.record);
    if (type == RECORD_VERSION) {
        showPopup(drawVersionWindow, shown);
    } else if (isSessionType(type)) {
        showPopup(drawSessionWindow, shown);
    }
}

void showHelp() {
    showPopup(drawHelpWindow, NoContext{});
}
