// The window with a large pack cache: 500 packs in each of the six cache folders (3,000 in all).
// Prints the start-up (engine loaded, cache listed, window built, shown and painted once) in
// wall and CPU time, then for each tab the time Select All and Deselect All take to return with
// the rows repainted.
//
// Goals: start-up under 1 second of CPU; Select/Deselect All without a visible pause (well
// under a tenth of a second). Runs under Qt's offscreen platform unless another is chosen:
//   cmake --preset optimized && cmake --build --preset optimized --target window_bench
//   build/optimized/bench/window_bench [--packs N]
#include "app/main_window.h"
#include "engine/base/workspace.h"
#include "engine/run/engine_start.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pack files are only listed at start-up, so empty files stand in for them.
void fill_cache(const fs::path& cache, int packs_per_folder)
{
    for (const auto& [label, key] : MainWindow::categories()) {
        fs::create_directories(cache / key);
        for (int index = 1; index <= packs_per_folder; ++index)
            std::ofstream(cache / key / (label.toStdString() + " Pack " + std::to_string(index) + ".zip"));
    }
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename Action>
Timing timed(Action action)
{
    const Clock::time_point wall_start = Clock::now();
    const double cpu_start = cpu_seconds();
    action();
    return {seconds_since(wall_start), cpu_seconds() - cpu_start};
}

} // namespace

int main(int argc, char** argv)
{
    int packs_per_folder = 500;
    if (argc == 3 && std::string(argv[1]) == "--packs")
        packs_per_folder = std::atoi(argv[2]);
    if (packs_per_folder < 1) {
        std::fprintf(stderr, "Usage: window_bench [--packs N]   (N packs per cache folder, default 500)\n");
        return 2;
    }
    std::random_device random;
    const fs::path work = fs::temp_directory_path() / ("zt-window-bench-" + std::to_string(random()));
    fill_cache(work / "cache", packs_per_folder);
    setenv("ZENTHORA_UPLOADER_HOST", "macos", 1);
    setenv("ZENTHORA_UPLOADER_SYSROOT", (work / "sysroot").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::unique_ptr<QApplication> application;
    std::unique_ptr<MainWindow> window;
    const Timing start_up = timed([&] {
        engine::load_engine();
        engine::workspace().cache = work / "cache";
        application = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<MainWindow>();
        window->show();
        QApplication::processEvents();
    });

    Timing slowest_select, slowest_deselect;
    for (int tab = 0; tab < window->tab_control()->count(); ++tab) {
        window->tab_control()->setCurrentIndex(tab);
        QApplication::processEvents();
        const auto press = [&] {
            window->select_all_button()->click();
            QApplication::processEvents();
        };
        const Timing select = timed(press);
        const auto& shown = window->tabs().at(static_cast<std::size_t>(tab));
        const bool all_ticked = checked_names(shown).size() == static_cast<std::size_t>(packs_per_folder);
        const Timing deselect = timed(press);
        if (!all_ticked || !checked_names(shown).empty()) {
            std::fprintf(stderr, "window_bench: Select/Deselect All did not tick and untick every row of %s\n",
                         shown.label.toStdString().c_str());
            return 1;
        }
        if (select.wall > slowest_select.wall)
            slowest_select = select;
        if (deselect.wall > slowest_deselect.wall)
            slowest_deselect = deselect;
    }
    const int total = packs_per_folder * static_cast<int>(MainWindow::categories().size());
    std::printf("Window with %d packs in each of the %zu cache folders (%d in all), offscreen:\n", packs_per_folder,
                MainWindow::categories().size(), total);
    std::printf("  start-up, shown and painted        %7.3f s wall  %7.3f s CPU (goal < 1 s CPU: %s)\n", start_up.wall,
                start_up.cpu, start_up.cpu < 1 ? "goal met" : "goal MISSED");
    std::printf("  Select All, slowest of the tabs    %7.3f s wall  %7.3f s CPU\n", slowest_select.wall, slowest_select.cpu);
    std::printf("  Deselect All, slowest of the tabs  %7.3f s wall  %7.3f s CPU\n", slowest_deselect.wall,
                slowest_deselect.cpu);
    window.reset();
    application.reset();
    fs::remove_all(work);
    return 0;
}
