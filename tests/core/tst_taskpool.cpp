#include "testmain.h"

#include "core/taskpool.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <thread>

// The window must keep painting while database tasks wait on their servers:
// Qt's raster engine shares the global pool with them.
class TestTaskPool : public QObject
{
    Q_OBJECT

private slots:
    void ceilingLeavesRoomBeyondTheCores();
    void paintingGoesOnWhileEveryCoreHasAWaitingTask();
};

void TestTaskPool::ceilingLeavesRoomBeyondTheCores()
{
    QVERIFY(globalTaskPoolCeiling() > QThread::idealThreadCount());
    QVERIFY(QThreadPool::globalInstance()->maxThreadCount() >= globalTaskPoolCeiling());

    // Configuring again never lowers a ceiling set higher elsewhere.
    QThreadPool::globalInstance()->setMaxThreadCount(globalTaskPoolCeiling() + 5);
    configureGlobalTaskPool();
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), globalTaskPoolCeiling() + 5);
    configureGlobalTaskPool();
}

void TestTaskPool::paintingGoesOnWhileEveryCoreHasAWaitingTask()
{
    // As many waiting tasks as there are cores: slow connects, say, or a
    // running export per core.
    const int waiting = QThread::idealThreadCount();
    QSemaphore started;
    QSemaphore gate;
    QList<QFuture<void>> tasks;
    for (int i = 0; i < waiting; ++i)
        tasks.append(QtConcurrent::run(QThreadPool::globalInstance(), [&started, &gate] {
            started.release();
            gate.acquire();
        }));
    started.acquire(waiting);
    // The tasks end after three seconds whatever happens here, so a frozen
    // painter shows as a slow one rather than a hung test.
    std::thread releaser([&gate, waiting] {
        QThread::msleep(3000);
        gate.release(waiting);
    });

    QElapsedTimer timer;
    timer.start();
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < 3; ++round) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::darkCyan, 9));
        painter.setBrush(Qt::cyan);
        painter.drawEllipse(QRectF(20, 20, 1500, 1100));
        painter.fillRect(QRect(0, 0, 1600, 1200), QColor(10, 20, 30, 128));
    }
    const qint64 elapsed = timer.elapsed();

    releaser.join();
    for (QFuture<void>& task : tasks)
        task.waitForFinished();
    QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("painting took %1 ms").arg(elapsed)));
    QCOMPARE(image.pixelColor(800, 600).alpha(), 255);
}

PELVOR_TEST_MAIN(TestTaskPool)
#include "tst_taskpool.moc"
