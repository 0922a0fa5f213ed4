#pragma once

#include <QList>
#include <QModelIndexList>
#include <QString>
#include <QVariant>

class QMimeData;

// The data grid's cells on the clipboard. Copy puts the cells there in two
// forms: text for other programs (the whole value of every cell, a tab
// between the cells of a row and a line feed between rows, "(null)" for
// NULL), and the values themselves in a format of the program's own, so
// that the grid's paste writes exactly what was copied: NULL stays NULL,
// a long text keeps every character, bytes stay bytes.
class GridCellClipboard
{
public:
    // The program's own form of copied cells.
    static const QString mimeType;

    // What a paste writes.
    struct Pasted
    {
        QVariant value;
        // The value of one cell the grid copied, to be written as it is;
        // otherwise the clipboard's text.
        bool exact = false;

        // Several cells (from the grid, with their values as they were, or
        // lines of tab-separated text): each with its place from the
        // block's first cell, in lines (shown rows) and columns. Empty for
        // a single value.
        struct Cell
        {
            int line = 0;
            int column = 0;
            QVariant value;
        };
        QList<Cell> block;
    };

    // The cells (in any order) as the clipboard's content, sorted by row,
    // then by column. Null for no cells.
    static QMimeData* copy(QModelIndexList cells);
    // The text other programs receive for the cells, in the order given.
    static QString text(const QModelIndexList& cells);
    // What pasting `data` writes: a single copied cell's value as it was,
    // the copied cells as they were, a block of text cells, or else the
    // clipboard's text as one value. Text is one value when, leading and
    // trailing blanks aside, it holds no tab and no line break.
    static Pasted pasted(const QMimeData* data);
};
