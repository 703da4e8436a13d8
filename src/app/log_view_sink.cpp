#include "app/log_view_sink.h"
