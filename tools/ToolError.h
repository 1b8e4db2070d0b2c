// The tool's own failures: bad arguments, and what it cannot write.
#pragma once

#include "platform/rtl/Exception.h"

// Raised for what the command line asks wrongly; the tool exits with 2.
LUMORA_EXCEPTION(EUsageError, Exception);
// Raised for a picture or a file the tool cannot handle; the tool exits with 1.
LUMORA_EXCEPTION(EToolError, Exception);
