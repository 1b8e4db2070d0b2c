// Runs Body, then Finally, whether Body returned or threw: Delphi's
// try...finally. Finally runs outside any destructor, so an exception of its
// own (a progress handler may abort) passes on as it would from a finally
// block, where a scope guard's destructor would end the program.
#pragma once

#include <utility>

template <class Body, class Final> void TryFinally(Body &&body, Final &&finally)
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        finally();
        throw;
    }
    std::forward<Final>(finally)();
}
