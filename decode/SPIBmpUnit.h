// The decoding unit's start and end: TSPIBitmap is the default graphic class
// of plug-in extensions while the program runs.
#pragma once

void InitializeSPIBmpUnit();  // TSPIs::SetDefaultGraphicClass(TSPIBitmap::ClassInfo())
void FinalizeSPIBmpUnit();    // TPicture::UnregisterGraphicClass(TSPIBitmap::ClassInfo())

// Initializes the unit for its lifetime; the program entry holds one.
class TSPIBmpUnit {
public:
    TSPIBmpUnit() { InitializeSPIBmpUnit(); }
    ~TSPIBmpUnit() { FinalizeSPIBmpUnit(); }
    TSPIBmpUnit(const TSPIBmpUnit &) = delete;
    TSPIBmpUnit &operator=(const TSPIBmpUnit &) = delete;
};
