#include "app/tk_entry.h"
