// The program's version record (language 0x0411, code page 932).
#pragma once

// Constant texts that the resource generator writes into its version script, the two versions also
// as comma-separated numbers.
struct TVersionRecord {
    const char *FileVersion;
    const char *ProductVersion;
    const char *FileDescription;
    const char *ProductName;
    const char *CompanyName;
    const char *InternalName;
    const char *LegalTrademarks;
    const char *OriginalFilename;
};

// Filled by position, so values must follow the field order.
inline constexpr TVersionRecord VersionRecord{
    "1.2.1.3", "1.0.1.1", "簡易ビューワー", "Lumora", "", "", "", "",
};
