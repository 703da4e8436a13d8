#include "engine/filesets_profiles.h"
