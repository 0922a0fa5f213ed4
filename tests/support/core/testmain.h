#pragma once

#include "testenvironment.h"

#include "core/taskpool.h"

#include <QTest>

// The application object a test program gets follows what it links, as
// with QTEST_MAIN: the engine's tests, which link no Qt GUI module, run
// under a QCoreApplication, and so does the library they test.
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using PelvorTestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using PelvorTestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using PelvorTestApplication = QCoreApplication;
#endif
// Qt Test defines it with its widget helpers only.
#ifndef QTEST_DISABLE_KEYPAD_NAVIGATION
#define QTEST_DISABLE_KEYPAD_NAVIGATION
#endif

// Like QTEST_MAIN, but every test process first gets its own temporary HOME
// and XDG folders and runs offscreen, with the task pool sized as the
// program sizes it. File dialogs are Qt's own, so that a ModalResponder can
// answer them.
#define PELVOR_TEST_MAIN(TestObject)                                    \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        PelvorTest::TestEnvironment pelvorTestEnvironment;              \
        PelvorTestApplication app(argc, argv);                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                        \
        app.setAttribute(Qt::AA_DontUseNativeDialogs, true);            \
        configureGlobalTaskPool();                                      \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                 \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }
