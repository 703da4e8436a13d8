// The run's progress for the window: where the run is, told on the worker thread, reaches the
// status line on the GUI thread in the order told, as the run's lines reach the log view.
#pragma once

#include "engine/engine.h"

#include <QPointer>

class RunStatusLine;

class StatusLineProgress : public engine::RunProgress {
public:
    explicit StatusLineProgress(RunStatusLine* line);

    void moved(const engine::RunPosition& position) override;
    void ended(const std::string& summary) override;

private:
    QPointer<RunStatusLine> line_;
};
