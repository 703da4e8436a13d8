#include "engine/preflight.h"
