// The links table on screen: built under the Wait box, shown full screen in the main list's
// frame as a layer that a new size draws again, sorted by its columns' keys, folded by p,
// and left by Enter into a link's sessions, F3 into its summary, or Esc.
#include "viewer/links.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "input/keys.h"
#include "log/linksout.h"
#include "log/listline.h"
#include "log/recordfind.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "viewer/longwork.h"
#include "viewer/mergeview.h"
#include "viewer/session.h"
#include "viewer/summary.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/keybar.h"
#include "widgets/listbrowser.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

namespace {

constexpr TextAttr TITLE_ATTR = 0x70;                 // as the main list's title line
constexpr char FRAME_LINE = static_cast<char>(0xCD);  // "═"
constexpr char ARROW_DOWN = 0x19;                     // the glyph of a largest-first column
constexpr char ARROW_UP = 0x18;
// Screens of this many columns and more show the wide columns behind each line.
constexpr int WIDE_SCREEN_COLUMNS = 100;

// The cells of a line, each a blank and then its text in its width: left-aligned for the
// address and the domain, right-aligned for the rest. The first ten fill 78 columns, an
// 80-column screen's list; the rest follow on wide screens. The keys 1 to 9 and 0 sort by
// the first ten.
enum class Cell : uint8_t {
    Address,
    Sessions,
    In,
    Out,
    Time,
    Sent,
    Received,
    Cps,
    Last,
    Days,
    NetmailSent,
    NetmailReceived,
    EchomailSent,
    EchomailReceived,
    FilesSent,
    FilesReceived,
    First,
    Domain,
};
struct CellLayout {
    const char* name;
    int width;
    bool left;
};
constexpr CellLayout CELLS[] = {
    {"Address", 16, true}, {"Sess", 5, false},   {"In", 4, false},    {"Out", 4, false},
    {"Time", 10, false},   {"Sent", 5, false},   {"Recv", 5, false},  {"CPS", 5, false},
    {"Last", 10, false},   {"Days", 4, false},   {"NmSnt", 5, false}, {"NmRcv", 5, false},
    {"EmSnt", 5, false},   {"EmRcv", 5, false},  {"FlSnt", 5, false}, {"FlRcv", 5, false},
    {"First", 10, false},  {"Domain", 17, true},
};
constexpr int CELL_COUNT = static_cast<int>(std::size(CELLS));
constexpr int SORT_CELLS = 10;  // the ones with a key
constexpr int LINE_SIZE = 256;  // every cell, and room for an address wider than its own

constexpr LinkColumn SORT_COLUMNS[SORT_CELLS] = {
    LinkColumn::Address, LinkColumn::Sessions, LinkColumn::In,  LinkColumn::Out,  LinkColumn::Time,
    LinkColumn::Sent,    LinkColumn::Received, LinkColumn::Cps, LinkColumn::Last, LinkColumn::Days};

// The table on show, while it is open: the window's draw reads it through its context.
struct LinksView {
    ViewerState* viewer = nullptr;
    LinkTable table;
    int current = 0;
    int top = 0;
    char header[LINE_SIZE] = "";
    char line[LINE_SIZE] = "";
};
LinksView view;

struct LinksWindow {
    LinksView* view;
};

int screenColumns() {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    return columns;
}

// ---- the lines ---------------------------------------------------------------------------

// Where cell k begins (its blank) in a line whose cells before it kept their widths.
constexpr int cellStart(int k) {
    int at = 0;
    for (int i = 0; i < k; ++i) at += 1 + CELLS[i].width;
    return at;
}
static_assert(cellStart(SORT_CELLS) == 78);

// Appends a cell's blank and text to the line at end (LINE_SIZE bytes in all), padded to
// its width, never cut.
char* putCell(char* line, char* end, Cell cell, const char* text, int length) {
    const CellLayout& layout = CELLS[static_cast<int>(cell)];
    const int room = static_cast<int>(line + LINE_SIZE - 1 - end);
    const int pad = std::max(layout.width - length, 0);
    if (length + pad + 1 > room) return end;
    *end++ = ' ';
    if (!layout.left) end = static_cast<char*>(std::memset(end, ' ', pad)) + pad;
    end = static_cast<char*>(std::memcpy(end, text, length)) + length;
    if (layout.left) end = static_cast<char*>(std::memset(end, ' ', pad)) + pad;
    return end;
}

char* putNumberCell(char* line, char* end, Cell cell, uint64_t value) {
    char text[LINK_CELL_SIZE];
    const int length = formatShortNumber(value, CELLS[static_cast<int>(cell)].width, text);
    return putCell(line, end, cell, text, length);
}

// The log a link's latest session lies in, of those the table was built over.
const OpenLog& logOfLink(const LinkRow& row) {
    const ShownLogs shown = shownLogs(*view.viewer);
    return *shown.logs[row.lastLog < static_cast<uint32_t>(shown.count) ? row.lastLog : 0];
}

// The list's line callback: link n of the table on show.
const char* linkLine(int n) {
    char* line = view.line;
    const LinkRow row = linkRowAt(view.table, static_cast<size_t>(n));
    char text[LINK_CELL_SIZE];
    char* end = line;
    end = putCell(line, end, Cell::Address, text, formatLinkAddress(row, text));
    end = putNumberCell(line, end, Cell::Sessions, linkSessions(row));
    end = putNumberCell(line, end, Cell::In, row.incoming);
    end = putNumberCell(line, end, Cell::Out, row.outgoing);
    end = putCell(line, end, Cell::Time, text, formatLinkTime(row.knownSeconds, text));
    end = putNumberCell(line, end, Cell::Sent, linkSent(row));
    end = putNumberCell(line, end, Cell::Received, linkReceived(row));
    uint64_t cps = 0;
    if (linkSpeed(row, cps)) {
        end = putNumberCell(line, end, Cell::Cps, cps);
    } else {
        end = putCell(line, end, Cell::Cps, "???", 3);
    }
    end = putCell(line, end, Cell::Last, text, formatLinkDate(row.lastTime, text));
    end = putNumberCell(line, end, Cell::Days, linkDays(view.table, row));
    const int columns = screenColumns();
    if (columns >= WIDE_SCREEN_COLUMNS) {
        for (int kind = 0; kind < 6; ++kind) {
            end = putNumberCell(line, end,
                                static_cast<Cell>(static_cast<int>(Cell::NetmailSent) + kind),
                                row.bytes[static_cast<size_t>(kind)]);
        }
        end = putCell(line, end, Cell::First, text, formatLinkDate(row.firstTime, text));
        // The domain is read from the log, for the lines that show it.
        if (end - line + 1 < columns - 2) {
            char domain[DOMAIN_SIZE];
            const size_t length = readLinkDomain(logOfLink(row), row, domain);
            end = putCell(line, end, Cell::Domain, domain, static_cast<int>(length));
        }
    }
    *end = '\0';
    return line;
}

// The frame's title: "═" across the list's width, with the cells' names over them and an
// arrow before the names of the column the table is sorted by.
void buildHeader(int width) {
    char* header = view.header;
    width = std::clamp(width, 0, LINE_SIZE - 1);
    std::memset(header, FRAME_LINE, static_cast<size_t>(width));
    header[width] = '\0';
    const bool wide = screenColumns() >= WIDE_SCREEN_COLUMNS;
    const LinkOrder order = view.table.sortedBy;
    for (int k = 0; k < (wide ? CELL_COUNT : SORT_CELLS); ++k) {
        const CellLayout& cell = CELLS[k];
        const bool sorted =
            k < SORT_CELLS &&
            (SORT_COLUMNS[k] == order.column ||
             (order.column == LinkColumn::Bytes &&
              (k == static_cast<int>(Cell::Sent) || k == static_cast<int>(Cell::Received))));
        char name[16];
        const char arrow[2] = {order.descending ? ARROW_DOWN : ARROW_UP, '\0'};
        const int length =
            std::snprintf(name, sizeof name, " %s%s ", sorted ? arrow : "", cell.name);
        const int start = cellStart(k);
        const int at = cell.left ? start : start + 1 + cell.width + 1 - length;
        // At the frame's edge the name goes without its last blank.
        const int fits = std::min(length, width - at);
        if (at < 0 || fits < length - 1) break;
        std::memcpy(header + at, name, static_cast<size_t>(fits));
    }
}

// ---- the window ------------------------------------------------------------------------------

ListBrowser linksList() {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    const int height = rows - 4 > 0 ? rows - 4 : 1;
    const int width = columns - 2 > 0 ? columns - 2 : 1;
    buildHeader(width);
    return ListBrowser{.frame = {1, 0, height, width},
                       .normalAttr = WINDOW_ATTR,
                       .highlightAttr = WINDOW_HIGHLIGHT_ATTR,
                       .title = view.header,
                       .count = static_cast<int>(view.table.count),
                       .lineText = linkLine,
                       .redrawFrame = false};
}

const char* columnName(LinkColumn column) {
    for (int k = 0; k < SORT_CELLS; ++k) {
        if (SORT_COLUMNS[k] == column)
            return column == LinkColumn::Received ? "Received" : CELLS[k].name;
    }
    return "Sent+Received";
}

const char* directionName(LinkOrder order) {
    switch (order.column) {
        case LinkColumn::Address:
            return order.descending ? "descending" : "ascending";
        case LinkColumn::Last:
            return order.descending ? "newest first" : "oldest first";
        default:
            return order.descending ? "largest first" : "smallest first";
    }
}

// " Links: NAME [filter], by COLUMN, DIRECTION[, points folded] ", centred on the top row; a
// title wider than the screen shows its end.
void drawTitle(const ViewerState& viewer, int columns) {
    fillAttr(TITLE_ATTR, 0, 0, columns);
    for (int column = 0; column < columns; ++column) writeString(0, column, " ");
    std::string name(FILE_NAME_SIZE, '\0');
    name.resize(static_cast<size_t>(putViewName(viewer, name.data())));
    std::string title = " Links: " + name;
    if (viewer.log.filter.active) title += std::string(" [") + viewer.log.filter.text + "]";
    const LinkOrder order = view.table.sortedBy;
    title += std::string(", by ") + columnName(order.column) + ", " + directionName(order);
    if (view.table.pointsFolded) title += ", points folded";
    title += ' ';
    int length = static_cast<int>(title.size());
    const char* shown = title.c_str();
    if (length > columns) {
        shown += length - columns;
        length = columns;
    }
    writeChars(0, std::max(columns / 2 - (length + 1) / 2, 0), shown, length);
}

// The bottom row: the keys of the table, in the key bar's colours.
void drawKeyLine(int row, int columns) {
    static constexpr std::pair<const char*, const char*> KEYS[] = {
        {"1-9,0", "Sort"}, {"+", "Bytes"},  {"Enter", "Sessions"},
        {"F3", "Summary"}, {"p", "Points"}, {"Esc", "Close"}};
    writeCells(static_cast<uint16_t>(keyBarLabelAttr << 8 | ' '), row, 0, columns);
    int column = 0;
    for (const auto& [key, label] : KEYS) {
        for (const auto& [text, attribute] :
             {std::pair{key, keyBarKeyAttr}, std::pair{label, keyBarLabelAttr}}) {
            const int length = std::min(static_cast<int>(std::strlen(text)), columns - column);
            if (length <= 0) return;
            writeChars(row, column, text, length);
            fillAttr(attribute, row, column, length);
            column += length;
        }
        column += 2;
    }
}

void drawLinksScreen(LinksView& shown) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    drawTitle(*shown.viewer, columns);
    drawList(linksList(), {shown.current, shown.top});
    if (rows > 1) drawKeyLine(rows - 1, columns);
}

// The window as its layer draws it, at first and at every new size: the whole screen.
void drawLinksLayer(const LinksWindow& window) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    openRegion(0, 0, rows, columns);
    drawLinksScreen(*window.view);
}

// ---- building and sorting ----------------------------------------------------------------

// How the long work of the table ended, as the Wait box tells it.
WorkEnd workEndOf(LinksEnd end) {
    return end == LinksEnd::Stopped    ? WorkEnd::Stopped
           : end == LinksEnd::NoMemory ? WorkEnd::NoMemory
                                       : WorkEnd::Done;
}

struct Building {
    ShownLogs logs;
    LinkOptions options;
    LinkTable* table;
    LinksEnd end;
};

// Builds table over the list on show under the Wait box; false when a key stopped it or
// memory ran out (the box says so).
bool buildTable(const ViewerState& viewer, LinkOptions options, LinkTable& table) {
    Building building{shownLogs(viewer), options, &table, LinksEnd::Done};
    auto work = [](void* context) {
        Building& b = *static_cast<Building*>(context);
        b.end = buildLinkTable(b.logs.logs, b.logs.count, b.options, *b.table, keyStopControl());
        return workEndOf(b.end);
    };
    return runUnderWaitBox(" Wait... ", " Links aborted ", work, &building);
}

struct Sorting {
    LinkTable* table;
    LinkOrder order;
    LinksEnd end;
};

void sortTable(LinkOrder order) {
    Sorting sorting{&view.table, order, LinksEnd::Done};
    auto work = [](void* context) {
        Sorting& s = *static_cast<Sorting*>(context);
        s.end = sortLinkTable(*s.table, s.order, keyStopControl());
        return workEndOf(s.end);
    };
    // The box says when a key stopped the sorting or memory ran out.
    if (!runUnderWaitBox(" Sorting... ", " Sort aborted ", work, &sorting)) return;
    view.current = view.top = 0;
}

// p: the table built again with points folded, or no more; the old one stays when that
// fails.
void refold() {
    LinkTable folded;
    const LinkOptions options{!view.table.pointsFolded, view.table.sortedBy};
    if (!buildTable(*view.viewer, options, folded)) return;
    releaseLinkTable(view.table);
    view.table = std::move(folded);
    view.current = view.top = 0;
}

// The sort a key asks for: a column's key sorts by it, largest first (the address and the
// last session: in their natural order), and the other way when the table is sorted so.
bool sortOfKey(KeyCode key, LinkOrder& order) {
    if (key < 0 || key > 0xFFFF) return false;
    const char c = static_cast<char>(key & 0xFF);
    LinkColumn column;
    if (c >= '1' && c <= '9') {
        column = SORT_COLUMNS[c - '1'];
    } else if (c == '0') {
        column = SORT_COLUMNS[9];
    } else if (c == '+') {
        column = LinkColumn::Bytes;
    } else {
        return false;
    }
    const LinkOrder now = view.table.sortedBy;
    order = {column, column == now.column ? !now.descending : column != LinkColumn::Address};
    return true;
}

bool isLetterKey(KeyCode key, char lower) {
    return key >= 0 && key <= 0xFFFF &&
           ((key & 0xFF) == lower || (key & 0xFF) == lower - 'a' + 'A');
}

// ---- leaving the table -------------------------------------------------------------------

void showLinkSummary() {
    if (view.table.count == 0) return;
    const LinkRow row = linkRowAt(view.table, static_cast<size_t>(view.current));
    char domain[DOMAIN_SIZE];
    const size_t length = readLinkDomain(logOfLink(row), row, domain);
    const LogFilter& filter = view.viewer->log.filter;
    std::string words = filter.active ? filter.text : "";
    if (view.table.pointsFolded) words += filter.active ? "; points folded" : "points folded";
    showTrafficSummary(linkSummary(row, domain, length), words.c_str());
}

// Enter: the list shows the link's sessions, the newest highlighted, under the filter in
// force and the link's address (in the merged view, of every log: the filter is theirs).
// False, with a word said, when no filter can say that.
bool showSessionsOf(ViewerState& viewer, const LinkRow& row) {
    char text[FILTER_TEXT_SIZE];
    LogFilter filter;
    FilterError error;
    if (!linkFilterText(viewer.log.filter, row, view.table.pointsFolded, text)) {
        messageBox(10, 20, " Filter too long ");
        return false;
    }
    if (!parseFilter(text, std::time(nullptr), filter, error)) {
        messageBox(10, 20, " Bad filter word: %s ", error.word);
        return false;
    }
    FileSlot& slot = listSlot(viewer);
    LinksReturn& back = viewer.linksReturn;
    back.set = true;
    back.merged = viewer.merged;
    back.file = viewer.currentFile;
    std::snprintf(back.filterBefore, sizeof back.filterBefore, "%s",
                  viewer.log.filter.active ? viewer.log.filter.text : "");
    std::snprintf(back.filterSet, sizeof back.filterSet, "%s", filter.text);
    if (viewer.merged) {
        const MergedRecord record = highlightedMergedRecord(viewer);
        back.highlightedLog = record.log;
        back.highlighted = record.offset;
    } else {
        back.highlightedLog = 0;
        back.highlighted = shownRecordOffset(viewer.log, slot.currentIndex);
    }
    back.order = view.table.sortedBy;
    back.folded = view.table.pointsFolded;
    back.current = view.current;
    back.top = view.top;
    viewer.log.filter = filter;
    openCurrentLog(viewer);
    FileSlot& shown = listSlot(viewer);
    shown.currentIndex = shown.topIndex = listCount(viewer);
    return true;
}

// l right after Enter: the filter in force before it, and the record highlighted then.
bool giveFilterBack(ViewerState& viewer) {
    LinksReturn& back = viewer.linksReturn;
    const bool returning = back.set && back.merged == viewer.merged &&
                           (viewer.merged || back.file == viewer.currentFile) &&
                           viewer.log.filter.active &&
                           std::strcmp(viewer.log.filter.text, back.filterSet) == 0;
    back.set = false;
    if (!returning) return false;
    LogFilter filter;
    FilterError error;
    if (!parseFilter(back.filterBefore, std::time(nullptr), filter, error)) return false;
    viewer.log.filter = filter;
    openCurrentLog(viewer);
    if (viewer.merged) {
        FileSlot& slot = viewer.mergedSlot;
        if (back.highlighted < 0) {
            slot.currentIndex = std::max(viewer.merge.recordCount - 1, 0);
        } else {
            highlightMergedRecord(viewer, {back.highlightedLog, back.highlighted});
        }
        return true;
    }
    FileSlot& slot = viewer.fileTable.slots[viewer.currentFile];
    const int index =
        back.highlighted < 0 ? RECORD_NOT_FOUND : shownRecordFrom(viewer.log, back.highlighted);
    slot.currentIndex = index == RECORD_NOT_FOUND ? viewer.log.recordCount - 1 : index;
    if (slot.currentIndex < 0) slot.currentIndex = 0;
    return true;
}

// Runs the table until Esc or Enter; the window closed, Enter's link shown.
void runTable(ViewerState& viewer) {
    openPopup(drawLinksLayer, LinksWindow{&view});
    bool chosen = false;
    for (;;) {
        const KeyCode key = browseList(linksList(), {view.current, view.top});
        LinkOrder order;
        if (key == KEY_RESIZE) {
            redrawLayers();
        } else if (key == KEY_ESC || key == KEY_FAILED) {
            break;
        } else if (key == KEY_ENTER) {
            if (view.table.count == 0) continue;
            chosen = true;
            break;
        } else if (key == KEY_F3 || key == KEY_CLICK) {
            showLinkSummary();
        } else if (sortOfKey(key, order)) {
            sortTable(order);
            drawLinksScreen(view);
        } else if (isLetterKey(key, 'p')) {
            refold();
            drawLinksScreen(view);
        }
    }
    const LinkRow row =
        chosen ? linkRowAt(view.table, static_cast<size_t>(view.current)) : LinkRow{};
    closeRegion();
    if (chosen) showSessionsOf(viewer, row);
    releaseLinkTable(view.table);
    view.viewer = nullptr;
}

// ---- the filter of a link ----------------------------------------------------------------

// An address mask of the words: a word that is one mask that must hold.
bool isMaskWord(const char* word, AddressMask& mask) {
    LogFilter one;
    FilterError error;
    if (!parseFilter(word, 0, one, error) || one.wordCount != 1) return false;
    const FilterWord& parsed = one.words[0];
    if (parsed.kind != FilterWordKind::Address || parsed.negated) return false;
    mask = parsed.mask;
    return true;
}

// The mask of what both the link's address (its node and every point, folded) and mask take,
// as the language writes it, without a domain; false when they share nothing.
bool narrowedMask(const LinkRow& link, bool folded, const AddressMask& mask, std::string& text) {
    const uint16_t parts[4] = {linkZone(link), linkNet(link), linkNode(link), linkPoint(link)};
    for (int i = 0; i < 3; ++i) {
        if (!mask.any[i] && mask.numbers[i] != parts[i]) return false;
    }
    bool anyPoint = folded && mask.any[3];
    uint16_t point = folded ? mask.numbers[3] : parts[3];
    if (!folded && !mask.any[3] && mask.numbers[3] != parts[3]) return false;
    char written[ADDRESS_TEXT_SIZE + 2];
    int length = std::snprintf(written, sizeof written, "%u:%u/%u", parts[0], parts[1], parts[2]);
    if (anyPoint) {
        std::snprintf(written + length, sizeof written - static_cast<size_t>(length), ".*");
    } else if (point != 0) {
        std::snprintf(written + length, sizeof written - static_cast<size_t>(length), ".%u", point);
    }
    text = written;
    return true;
}

}  // namespace

bool linkFilterText(const LogFilter& filter, const LinkRow& link, bool folded,
                    char (&text)[FILTER_TEXT_SIZE]) {
    std::string kept;
    std::vector<std::string> masks;
    bool anyMask = false;
    const char* words = filter.active ? filter.text : "";
    for (const char* p = words; *p != '\0';) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ') ++p;
        if (p == start) break;
        const std::string word(start, p);
        AddressMask mask;
        if (!isMaskWord(word.c_str(), mask)) {
            kept += (kept.empty() ? "" : " ") + word;
            continue;
        }
        anyMask = true;
        std::string narrowed;
        if (!narrowedMask(link, folded, mask, narrowed)) continue;
        const size_t at = word.find('@');
        if (at != std::string::npos) narrowed += word.substr(at);
        if (std::find(masks.begin(), masks.end(), narrowed) == masks.end()) {
            masks.push_back(narrowed);
        }
    }
    // A filter without masks takes the link's address anywhere, and so does one whose masks
    // all miss it (which a table built over the filter doesn't show).
    if (!anyMask || masks.empty()) {
        AddressMask any{};
        any.any = {true, true, true, true};
        std::string narrowed;
        narrowedMask(link, folded, any, narrowed);
        masks.assign(1, narrowed);
    }
    for (const std::string& mask : masks) kept += (kept.empty() ? "" : " ") + mask;
    if (kept.size() >= FILTER_TEXT_SIZE) return false;
    std::memcpy(text, kept.c_str(), kept.size() + 1);
    return true;
}

void showLinks(ViewerState& viewer) {
    const LinksReturn back = viewer.linksReturn;
    const bool returning = giveFilterBack(viewer);
    const LinkOptions options = returning ? LinkOptions{back.folded, back.order} : LinkOptions{};
    view.viewer = &viewer;
    if (!buildTable(viewer, options, view.table)) {
        view.viewer = nullptr;
        return;
    }
    view.current = returning ? back.current : 0;
    view.top = returning ? back.top : 0;
    runTable(viewer);
}
