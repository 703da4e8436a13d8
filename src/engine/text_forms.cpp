#include "engine/text_forms.h"
