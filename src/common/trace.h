// Developer traces: one line each on standard output, never shown in the window.
#pragma once

#include <string_view>

void trace(std::string_view line);
