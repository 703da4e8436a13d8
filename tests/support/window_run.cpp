#include "support/window_run.h"

#include "app/main_window.h"
#include "app/upload.h"
#include "engine/engine.h"
#include "engine/workspace.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace test_support {

WindowWorkspace::WindowWorkspace()
{
    main_app::workspace().media = std::filesystem::path(ZT_SOURCE_DIR) / "media";
    main_app::run_credentials() = main_app::RunCredentials();
}

WindowWorkspace::~WindowWorkspace()
{
    main_app::run_credentials() = main_app::RunCredentials();
}

ModalBoxAnswer::ModalBoxAnswer(std::function<void(QMessageBox& box)> answer)
{
    QObject::connect(&timer_, &QTimer::timeout, [this, answer = std::move(answer)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        timer_.stop();
        answer(*box);
    });
    timer_.start(10);
}

void tick_pack(MainWindow& window, const std::string& key, const std::string& name)
{
    for (const MainWindow::Tab& tab : window.tabs()) {
        if (tab.key != key)
            continue;
        for (int row = 0; row < tab.tree->topLevelItemCount(); ++row) {
            if (tab.tree->topLevelItem(row)->text(0).toStdString() == name)
                tab.tree->topLevelItem(row)->setCheckState(0, Qt::Checked);
        }
    }
}

bool wait_for_run_end(MainWindow& window)
{
    if (!window.upload_action().running())
        return true;
    QEventLoop loop;
    QObject::connect(&window.upload_action(), &UploadAction::run_finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(hang_guard), &loop, &QEventLoop::quit);
    loop.exec();
    return !window.upload_action().running();
}

} // namespace test_support
