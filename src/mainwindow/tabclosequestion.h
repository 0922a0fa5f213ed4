#pragma once

class QTabWidget;
class QWidget;

// The question a work tab asks before it closes when it holds work that
// would be lost. True when the close may go on (nothing to lose, the user
// discarded it, or it was saved); false keeps the tab.
bool mayCloseWorkTab(QWidget* window, QTabWidget* tabs, int index);
