#include "app/tk_tab_item.h"
