#include "engine/run_driver.h"
