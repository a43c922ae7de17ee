#pragma once
// The list box: a scrolling column of fixed-width rows kept by the owner in one block, with one
// selected row highlighted.
#include <cstdint>
#include <string_view>

class ListBox {
public:
    ListBox() = default;
    ListBox(const ListBox&) = delete;
    ListBox& operator=(const ListBox&) = delete;
    // The one virtual operation: draws row item of the block on screen line line in attr.
    virtual void drawRow(std::uint8_t line, std::uint16_t item, std::uint8_t attr);

    const std::uint8_t* rows = nullptr;  // the owner's block; row i at (i - 1) * rowWidth
    std::int16_t command = 0;            // -1: no double-click test
    std::uint16_t key = 0;
    std::uint8_t col = 0;
    std::uint8_t row = 0;  // the caption's row; the lines are row + 1 to row + height
    std::uint8_t width = 0;
    std::uint8_t rowWidth = 0;
    std::uint8_t focusNumber = 0;
    std::uint8_t lastFocus = 0;
    std::uint8_t attrSelected = 0;
    std::uint8_t attrNormal = 0;
    std::uint8_t attrSelectedNoFocus = 0;
    std::int16_t selected = 0;
    std::int16_t line = 0;
    std::int16_t count = 0;
    std::int16_t height = 0;
    std::int16_t visible = 0;
};

// Shared by all list boxes: set by a middle-button press on a line of the focused list.
extern std::uint8_t MiddleLatch;
void resetListGlobals();

// Creates, registers and draws the list; nullptr, with nothing registered or drawn, when the heap
// cannot give its storage.
ListBox* createListBox(std::uint8_t col, std::uint8_t row, std::uint8_t height, std::int16_t count,
                       std::uint8_t width, std::uint8_t rowWidth, std::string_view caption,
                       std::uint8_t attrNormal, std::uint8_t attrSelected,
                       std::uint8_t attrSelectedNoFocus, std::uint8_t hotAttr,
                       const std::uint8_t* rows, std::uint16_t key, std::int16_t command);
// Recomputes visible, redraws every line and blanks the lines below the last row. The owner calls
// it after changing count.
void redrawList(ListBox* list);
void handleList(ListBox* list);
// Moves the selection by step rows; a step that would leave rows 1 to count is ignored.
void scrollList(ListBox* list, std::int8_t step);
void releaseListBox(ListBox* list);
