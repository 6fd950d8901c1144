#include "run/history_run.h"
