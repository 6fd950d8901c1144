#include "record/kept_store.h"
