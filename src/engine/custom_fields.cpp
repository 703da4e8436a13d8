#include "engine/custom_fields.h"
