// SPDX-License-Identifier: GPL-3.0-or-later
// One start-up of a window, as the panel's main() does it: build the application
// object and the window, centre it, show it, run the event loop until the window's
// first paint, write the figures as JSON and leave at once. "panel" starts the real
// MainWindow, "bare" an empty QMainWindow of the same size, so that the difference
// between two runs is what the panel adds to what Qt itself needs. "text" is the bare
// window with one line of text in it: what any window that shows text pays for its
// first font. Run under valgrind --tool=callgrind by tools/run-benchmarks.sh, and timed
// by bench_window.
#include "benchsupport.h"
#include "mainwindow.h"
#include "windowplacement.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Kept out of line so that a profile can tell the window's own share of the start-up
// from the process's and the application object's.
[[gnu::noinline]] std::unique_ptr<QMainWindow> startUntilFirstPaint(const QString &mode)
{
    std::unique_ptr<QMainWindow> window;
    if (mode == QLatin1String("panel")) {
        window = std::make_unique<MainWindow>();
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(Bench::PanelWidth, Bench::PanelHeight);
        if (mode == QLatin1String("text"))
            window->setCentralWidget(new QLabel(QStringLiteral("Rovanta control panel")));
    }
    window->move(centredPosition(QGuiApplication::primaryScreen()->geometry().size(),
                                 window->size()));
    Bench::FirstPaintWatch watch(window.get());
    window->show();
    if (!watch.wait())
        return nullptr;
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    if (mode != QLatin1String("panel") && mode != QLatin1String("bare")
        && mode != QLatin1String("text")) {
        std::fprintf(stderr, "usage: %s panel|bare|text\n", argv[0]);
        return 2;
    }
    Bench::useOffscreenPlatform();
    // The panel reads its servo limits from the current folder at start-up: an empty one
    // makes every run start alike.
    auto folder = std::make_unique<TempCwd>();

    QApplication app(argc, argv);
    const qint64 start = Bench::nowNs();
    const std::unique_ptr<QMainWindow> window = startUntilFirstPaint(mode);
    const qint64 end = Bench::nowNs();
    if (!window) {
        std::fprintf(stderr, "the window was never painted\n");
        return 1;
    }
    Bench::report(QStringLiteral("window_ns"), double(end - start));
    Bench::report(QStringLiteral("cpu_ns"), double(Bench::processCpuNs()));
    Bench::report(QStringLiteral("rss_kb"), double(Bench::residentKb()));
    Bench::writeResults(app.arguments());

    // Tearing down is not part of starting up: leave without it.
    folder.reset();
    std::fflush(stdout);
    _exit(0);
}
