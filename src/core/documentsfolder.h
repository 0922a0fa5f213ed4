#pragma once

#include <QString>

// The folder a save dialog starts in: the user's documents folder, or the
// home folder when there is none. Never the current folder, which may be a
// source checkout that would then take the file into version control.
QString documentsFolder();
