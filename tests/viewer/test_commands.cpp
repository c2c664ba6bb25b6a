// The main list's command table: every key finds its own row, the key bar's labels come out
// as the bar has always shown them, and README and the manual name every row's keys.
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<const Command*> rows() {
    size_t count = 0;
    const Command* table = commandTable(count);
    std::vector<const Command*> all;
    for (size_t i = 0; i < count; ++i) all.push_back(&table[i]);
    return all;
}

TEST(Commands, EveryKeyFindsItsOwnRowAndNoKeyIsTwice) {
    std::set<KeyCode> seen;
    for (const Command* command : rows()) {
        for (KeyCode key : command->keys) {
            if (key == 0) continue;
            EXPECT_TRUE(seen.insert(key).second) << std::hex << key << " in two rows";
            KeyCode typed = (key & ANY_SCAN) != 0 && key > 0 ? (0x1F00 | (key & 0xFF)) : key;
            EXPECT_EQ(findCommand(typed), command) << std::hex << key;
        }
    }
    // A character key, whatever scan code a terminal sends with it.
    EXPECT_NE(findCommand('s'), nullptr);
    EXPECT_EQ(findCommand(0x1F73), findCommand(0x0073));
    EXPECT_EQ(findCommand(KEY_F4), nullptr);
    EXPECT_EQ(findCommand(KEY_WHEEL_UP), nullptr);
}

TEST(Commands, KeyBarLabelsAsTheBarShowsThem) {
    struct Case {
        bool showAll;
        std::array<const char*, 4> planes;
    } cases[] = {
        {false,
         {"Help  ShwAllInfo              Next  SchFwd      ReLoadExit  ",
          "                                    RepSch                  ",
          "                                                            ",
          "            Select            Prev  SchBck                  "}},
        {true,
         {"Help  FilterInfo              Next  SchFwd      ReLoadExit  ",
          "                                    RepSch                  ",
          "                                                            ",
          "            Select            Prev  SchBck                  "}},
    };
    for (const Case& c : cases) {
        const KeyBarLabels& labels = keyBarLabels(c.showAll);
        for (size_t plane = 0; plane < 4; ++plane) {
            EXPECT_STREQ(labels.planes[plane].data(), c.planes[plane]) << plane;
        }
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key names of a row: "Tab, Enter, F3" and "Alt+1 … Alt+9" name each key apart.
std::vector<std::string> keyNamesOf(const Command& command) {
    std::vector<std::string> names;
    std::string all = command.keyNames;
    for (const std::string separator : {", ", " … "}) {
        size_t at;
        while ((at = all.find(separator)) != std::string::npos)
            all.replace(at, separator.size(), "\n");
    }
    std::stringstream lines(all);
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
}

// name stands in text as a name of its own, not inside a longer one (F1 is not F10).
bool namesKey(const std::string& text, const std::string& name) {
    std::regex alone("(^|[^A-Za-z0-9+])" +
                     std::regex_replace(name, std::regex(R"([+.?*/\\^$()|\[\]{}])"), R"(\$&)") +
                     "($|[^A-Za-z0-9+])");
    return std::regex_search(text, alone);
}

// README's table of keys: the lines of the section "## Keys" that begin with "|".
std::string readmeKeyTable() {
    std::stringstream readme(fileText(std::string(VLG_SOURCE_DIR) + "/README.md"));
    std::string table;
    bool inKeys = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) inKeys = line == "## Keys";
        if (inKeys && line.rfind("|", 0) == 0) table += line.substr(0, line.find('|', 1)) + "\n";
    }
    return table;
}

// The manual's KEYS section without its markup: the names of .B and .BR lines, unquoted.
std::string manualKeys() {
    std::stringstream manual(fileText(std::string(VLG_SOURCE_DIR) + "/doc/vlgview.1.in"));
    std::string keys;
    bool inKeys = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.rfind(".SH ", 0) == 0) inKeys = line == ".SH KEYS";
        if (inKeys && (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0)) {
            keys += std::regex_replace(line, std::regex(R"(^\.BR? |")"), " ") + "\n";
        }
    }
    return keys;
}

TEST(Commands, ReadmeAndManualNameEveryRowsKeys) {
    const std::string readme = readmeKeyTable();
    const std::string manual = manualKeys();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    for (const Command* command : rows()) {
        if (command->keyNames == nullptr) continue;
        for (const std::string& name : keyNamesOf(*command)) {
            EXPECT_TRUE(namesKey(readme, name)) << name << ": not in README's table of keys";
            EXPECT_TRUE(namesKey(manual, name)) << name << ": not in the manual's KEYS";
        }
    }
}

TEST(Commands, EveryRowHasItsHelpAndItsLabelFitsItsSlot) {
    for (const Command* command : rows()) {
        EXPECT_NE(command->act, nullptr);
        EXPECT_NE(command->help, nullptr);
        if (command->barSlot == NO_BAR_SLOT) continue;
        EXPECT_LT(command->barSlot, BAR_SLOTS);
        ASSERT_NE(command->label, nullptr);
        EXPECT_EQ(std::string(command->label).size(), static_cast<size_t>(LABEL_WIDTH));
    }
}

}  // namespace
