// For the few tests about one system's own rules (POSIX paths and error
// texts, the lock emulation of share modes), which the other system's own
// suite (tests/windows) checks its way.
#pragma once

bool OnWindows();
