#include "trust_store.h"
