#include "engine/queries_dashboards.h"
