// TFileListBox: the files of one folder that match a mask of patterns
// separated by ";", sorted ignoring letter case, with a current entry. It
// makes its folder the process's current directory whenever it changes
// folder or reads its entries, and reads only when folder or mask change.
#pragma once

#include <string>

#include "platform/rtl/StringList.h"
#include "platform/ui/Control.h"

class TFileListBox : public TControl {
    LUMORA_CLASS(TFileListBox, TControl)
public:
    // The folder is the current directory at creation.
    explicit TFileListBox(TComponent *AOwner);

    const std::string &Mask() const { return mask_; }
    // Reads anew when Value differs from the mask, letter case counting.
    void SetMask(const std::string &Value);
    // The folder's real path: absolute, links followed, without a trailing
    // "/" except for the root.
    const std::string &Directory() const { return directory_; }
    // Enters Value and reads anew unless it is the folder already;
    // EInOutError when it cannot be entered.
    void SetDirectory(const std::string &Value);

    int Count() const { return items_.Count(); }
    // The bare name of entry Index; the list-index error outside 0..Count-1.
    const std::string &Items(int Index) const { return items_.Get(Index); }
    int ItemIndex() const { return itemIndex_; }
    // An index outside the entries leaves no current entry.
    void SetItemIndex(int Value);

    // The folder, a "/" and the current entry; empty with no current entry.
    std::string FileName() const;
    // Points the listing at a path: a folder, a file of a folder, or a mask.
    void SetFileName(const std::string &Value);

    int ItemHeight = 16;
    // How often the folder has been read.
    int ReadCount() const { return readCount_; }

    const TPropertyTable &Properties() const override;

protected:
    void Loaded() override;

private:
    void ReadFileNames();

    std::string directory_;
    std::string mask_ = "*.*";
    TStringList items_;
    int itemIndex_ = -1;
    int readCount_ = 0;
};
