#include "modules/zenthora_admin.h"
