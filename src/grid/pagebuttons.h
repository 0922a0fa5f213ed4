#pragma once

class QToolButton;

// The four buttons of a pager: first, previous, next and last page.
struct PageButtons
{
    QToolButton* first = nullptr;
    QToolButton* previous = nullptr;
    QToolButton* next = nullptr;
    QToolButton* last = nullptr;
};
