#pragma once

class DataTableViewer;
class QueryWidget;

// Opens the transfer wizards a work tab asks for, parented to the tab: a
// data tab's export and import wizards of its table (after an import that
// stored rows the tab shows them), a query tab's export wizard of its
// statement. For every data and query tab the window opens.
class TabTransferRequests
{
public:
    static void handle(DataTableViewer* tab);
    static void handle(QueryWidget* tab);
};
