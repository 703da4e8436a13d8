#include "app/upload.h"
