#include "session_authority.h"
