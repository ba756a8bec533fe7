#include "core/date_time.h"
