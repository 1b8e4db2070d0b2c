// TOpenDialog: the modal open-file dialog. It offers the file chosen last as
// its starting name the next time it opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Component.h"
#include "platform/ui/Backend.h"

enum TOpenOption : uint32_t {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofEnableSizing = 1u << 23,
};
using TOpenOptions = uint32_t;

class TOpenDialog : public TComponent {
    LUMORA_CLASS(TOpenDialog, TComponent)
public:
    TOpenDialog(TComponent *AOwner, TBackend &Backend);

    // "Name|patterns|Name|patterns", patterns separated by ";".
    std::string Filter;
    int FilterIndex = 1;
    std::string FileName;
    std::string InitialDir;
    std::string Title;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;

    // True when the user chose a file; FileName is then its full path.
    bool Execute();

    const TPropertyTable &Properties() const override;

private:
    TBackend &backend_;
};

// The filter's pairs of name and pattern list; a trailing name without
// patterns is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string &Filter);
