#include "json_string.h"
