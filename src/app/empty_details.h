// The line that follows "Please add all server details": which of the four are still empty.
#pragma once

#include "engine/engine.h"

#include <QString>

// Names the empty fields by their labels, in the form's order; empty when none is.
QString empty_details_line(const engine::RunCredentials& typed);
