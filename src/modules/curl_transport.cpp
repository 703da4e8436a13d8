#include "modules/url_requests.h"
