#include "engine/refresh_uuid_plist.h"
