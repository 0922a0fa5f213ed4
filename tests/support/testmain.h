#pragma once

#include "testenvironment.h"

#include "core/taskpool.h"

#include <QApplication>
#include <QTest>

// Like QTEST_MAIN, but every test process first gets its own temporary HOME
// and XDG folders and runs offscreen, with the task pool sized as the
// program sizes it. File dialogs are Qt's own, so that a ModalResponder can
// answer them.
#define PELVOR_TEST_MAIN(TestObject)                                    \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        PelvorTest::TestEnvironment pelvorTestEnvironment;              \
        QApplication app(argc, argv);                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                        \
        app.setAttribute(Qt::AA_DontUseNativeDialogs, true);            \
        configureGlobalTaskPool();                                      \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                 \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }
