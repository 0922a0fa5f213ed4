#pragma once

class QThreadPool;

// Sizes Qt's global thread pool for the program's work.
//
// The database and file tasks (connects, statements, exports, dumps, loads)
// block on the network or the disk for as long as their statement or file
// runs. Qt's own painting shares the global pool: the raster engine splits a
// fill across it and waits for the pieces. A pool no larger than the number
// of cores is soon full of waiting tasks (two slow connects on a two-core
// machine), and every repaint of the window then waits until one of them
// ends. Pool threads are made on demand and expire when idle, so a generous
// ceiling costs nothing while nothing runs.
//
// Called once at start-up, before any task is queued.
void configureGlobalTaskPool();

// The ceiling configureGlobalTaskPool() sets.
int globalTaskPoolCeiling();

// The program's own pool for work that waits on servers or files: the
// bridges' queued operations run here, and so should every long task
// (export, dump, import, backup). Painting never needs one of its threads,
// however many tasks wait in it.
QThreadPool* backgroundTaskPool();
