// A form's top-level window on the Windows API.
#pragma once

#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/ui/Backend.h"

// A call of the window system failed; the message is the system's own.
LUMORA_EXCEPTION(EOSError, Exception);

std::unique_ptr<TBackendWindow> CreateWin32Window(TWindowEvents &Events, const TCreateParams &Params);
