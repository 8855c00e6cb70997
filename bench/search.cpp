// The cost of finding receivers, in the remote's own window, on a busy
// network: from a click into the address field to the first receiver listed,
// and to all of them; resident memory before the first search, after it and
// after ten; and the CPU time the window spends idle before and after them.
// Run by bench/run-bench.sh --search, in a network namespace of its own with
// a busy network simulated on loopback (zonedial-sim --busy-network: five
// receivers that answer within a second, among sixty other devices).
#include "mainwindow.h"
#include "receiverlist.h"
#include "receiversearch.h"
#include "toolkitsetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

long statusKib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long residentKib() { return statusKib("VmRSS:"); }

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The window left to its own event loop, as a user leaves it.
double idleCpuMs(int ms)
{
    const double before = cpuMs();
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
    return cpuMs() - before;
}

} // namespace

int main(int argc, char *argv[])
{
    zonedial::prepareToolkit();
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));
    // As a user's remote: polling its receiver.
    QSettings(settings.path() + QStringLiteral("/Kestrelworks/zonedial.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("av_address"), QStringLiteral("127.0.1.1"));

    zonedial::MainWindow window;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "search bench: the window did not become active\n");
        return 1;
    }
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("txt_address"));
    auto *power = window.findChild<QPushButton *>(QStringLiteral("btn_onoff"));
    auto *search = window.findChild<zonedial::ReceiverSearch *>();
    auto *list = window.findChild<zonedial::ReceiverList *>();
    QTest::qWait(12000); // past the first polls
    const double idleBefore = idleCpuMs(10000);
    const long before = residentKib();
    const long anonBefore = statusKib("RssAnon:");
    long afterFirst = 0;

    constexpr int receivers = 5;
    QVector<double> firstEntryMs;
    int searchesListingAll = 0;
    for (int round = 0; round < 10; ++round) {
        QTest::mouseClick(power, Qt::LeftButton); // away from the field
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(field, Qt::LeftButton);
        const auto listed = [&] {
            const QListWidget *view = list->view();
            return view && view->count() > 0 &&
                   view->item(0)->data(Qt::UserRole).toString().size() > 0;
        };
        while (!listed() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        firstEntryMs.append(listed() ? clock.nsecsElapsed() / 1e6 : -1);
        while (search->isRunning() && clock.elapsed() < 10000)
            QTest::qWait(10);
        searchesListingAll += search->receivers().size() == receivers ? 1 : 0;
        QTest::keyClick(field, Qt::Key_Escape);
        if (round == 0)
            afterFirst = residentKib();
    }
    QTest::mouseClick(power, Qt::LeftButton);
    QTest::qWait(2000);
    const long after = residentKib();
    const double idleAfter = idleCpuMs(10000);

    std::sort(firstEntryMs.begin(), firstEntryMs.end());
    std::printf("search: click to first entry, 10 searches: median %.1f ms, slowest %.1f ms\n",
                (firstEntryMs[4] + firstEntryMs[5]) / 2, firstEntryMs.last());
    std::printf("search: searches that listed all %d receivers: %d of 10\n", receivers,
                searchesListingAll);
    std::printf("search: resident memory before %ld KiB, after the first search %ld KiB, after ten "
                "%ld KiB (%+ld KiB since the first search, at most +1024; %+ld KiB in all; own "
                "heap %+ld KiB)\n",
                before, afterFirst, after, after - afterFirst, after - before,
                statusKib("RssAnon:") - anonBefore);
    std::printf("search: CPU over 10 s idle, before %.1f ms, after %.1f ms\n", idleBefore,
                idleAfter);
    return firstEntryMs.first() < 0 ? 1 : 0;
}
