// The container widgets: a list with one selected row, a scroll list taller
// than its window (scroll bar, type-to-find), a grid of cells navigated with
// the remotes' directions (which also turns the pages of the training and
// about-ruvu screens), and a composite of children drawn relative to it.
// Containers pass input only to active items; only the scroll list deletes
// its rows.
#pragma once

#include "ui/uiparts.h"

class CMenuList : public CMenuItem {
public:
    CMenuList();
    ~CMenuList() override;
    unsigned int getTypeFlags() const override { return kMenuListFlag | kMenuItemFlag; }
    void render(bool selected) override;
    // Up, down, page up and page down move the selection; then the row.
    bool processInput() override;

    // Stacks the items down from the list's top-left corner.
    virtual void layout();
    virtual void renderSelection(int row);
    virtual int addItem(CMenuItem* item);              // its index
    virtual int addItem(CMenuItem* item, int index);   // index 0 to the count; else ignored (-1)
    // Down one row (to row 0 with wrap); false when the selection stays.
    virtual bool selectNext();
    virtual bool selectPrev();
    virtual void setSelectedRow(int row);   // rows outside the list are ignored
    virtual void empty();                   // the items are not deleted

    int getSelectedRow() const { return selectedRow; }
    CMenuItem* getSelectedItem() const { return itemAt(selectedRow); }
    CMenuItem* itemAt(int row) const { return row >= 0 && row < items.n() ? items[row] : nullptr; }
    int getRowCount() const { return rowCount; }
    void setWrap(bool on) { wrap = on; }
    void setHighlightSelection(bool on) { highlight = on; }

    Array<CMenuItem*> items;
    int rowCount;
    int selectedRow;
    bool wrap;
    bool highlight;   // a bar marks the selected row instead of its own look

protected:
    // The bar behind a row, barWidth wide.
    void drawSelectionBar(CMenuItem* row, float barWidth) const;
    // The height of the visible rows, all together.
    float visibleRowsHeight() const;
};

class CMenuScrollList : public CMenuList {
public:
    enum {
        kPrefixSize = 102,       // 101 typed characters and the terminator
        kScrollBarWidth = 16,
    };
    static constexpr float kTypeTimeout = 0.4f;   // s without typing ends a search

    CMenuScrollList();
    // Deletes every row.
    ~CMenuScrollList() override;
    unsigned int getTypeFlags() const override { return kScrollListFlag | kMenuListFlag | kMenuItemFlag; }
    void render(bool selected) override;
    bool processInput() override;
    // Then lays the rows out.
    void setBounds(float x, float y, float w, float h) override;
    // Rows narrowed to the width less 10 (and less the scroll bar when it
    // shows), then stacked.
    void layout() override;
    void renderSelection(int row) override;
    // The window follows the selection; neither wraps.
    bool selectNext() override;
    bool selectPrev() override;
    void setSelectedRow(int row) override;
    void empty() override;

    // The row lies wholly inside the window.
    bool isVisibleOnScreen(int row);
    // a: height above the window; b: a plus the height shown; c: 0; d: the
    // total height of the visible rows.
    void getScrollBarPos(float* a, float* b, float* c, float* d);
    // From row first below end, the first visible text row that starts with
    // text (ignoring case, and a leading "0") is selected; the selection
    // walks down past every other row. False when none was found.
    bool scrollToSubstring(int first, int end, const char* text);
    int getFirstVisibleRow() const { return firstVisibleRow; }
    const char* getTypedPrefix() const { return typed; }

    char typed[kPrefixSize];
    int typedLength;
    int searchedLength;
    float typeTimer;        // s since the last character
    int firstVisibleRow;

private:
    bool scrollBarShows() const { return visibleRowsHeight() > h; }
    void typeToFind();
};

// A grid of cells; an item may fill several. The cell (row, column) is
// element column + row × columns.
class CMenuTable : public CMenuItem {
public:
    CMenuTable();
    ~CMenuTable() override;
    unsigned int getTypeFlags() const override { return kMenuTableFlag | kMenuItemFlag; }
    // Every cell, the selected item's cells with its selected look.
    void render(bool selected) override;
    // Directions move the selection, MINUS and PLUS turn the pages of a
    // page group, and the selected item hears of it.
    bool processInput() override;

    // rows × columns empty cells; the selection stays.
    void setTableSize(int rows, int columns);
    // A cell outside the grid is ignored.
    void addItem(CMenuItem* item, int row, int column);
    CMenuItem* itemAt(int row, int column) const;
    CMenuItem* getSelectedItem() const { return itemAt(selectedRow, selectedColumn); }
    int getRow(int index) const;      // -1 outside the grid
    int getColumn(int index) const;
    int getCellCount() const { return cells.n(); }
    CMenuItem* cellAt(int index) const { return index >= 0 && index < cells.n() ? cells[index] : nullptr; }
    // No cells, 0 × 0; the selection stays.
    void empty();
    void setSelection(int row, int column)
    {
        selectedRow = row;
        selectedColumn = column;
    }

    Array<CMenuItem*> cells;
    int rows, columns;
    int selectedRow, selectedColumn;

private:
    bool moveSelection(int button, int activeType);
};

// The page group of a screen: its first and last pages; false for a screen
// in none.
bool getMenuPageGroup(int menu, int& first, int& last);

class CMenuComponent : public CMenuItem {
public:
    CMenuComponent();
    ~CMenuComponent() override;
    unsigned int getTypeFlags() const override { return kComponentFlag | kMenuItemFlag; }
    void render(bool selected) override;
    void renderSelected() override;
    // Every active child in turn; true at the first that reports a change.
    bool processInput() override;
    void setForegroundColor(unsigned int colour) override;
    void setBackgroundColor(unsigned int colour) override;
    void setSelectedForegroundColor(unsigned int colour) override;
    void setSelectedBackgroundColor(unsigned int colour) override;
    void setDisabledForegroundColor(unsigned int colour) override;
    void setDisabledBackgroundColor(unsigned int colour) override;

    // The child takes the component's user data and on-set callback; its
    // position is relative to the component's.
    void add(CMenuItem* child);
    int getChildCount() const { return children.n(); }
    CMenuItem* getChild(int i) const { return children[i]; }

    Array<CMenuItem*> children;

private:
    void renderChildren(bool selectedLook);
};
