#pragma once

#include <QString>

namespace PelvorTest {

// The rows of a test of a file dialog's starting folder, in a bool column
// "documentsExist": the test home with its documents folder, and without.
void addDocumentsFolderRows();

// Creates or removes the test home's documents folder; returns the folder a
// file dialog should then start in (the documents folder, or home).
QString prepareDocumentsFolder(bool exists);

// Removes the documents folder again.
void removeDocumentsFolder();

} // namespace PelvorTest
