#include "platform/fake_console.h"
