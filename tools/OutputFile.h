// The file a conversion writes: standard output for "-", otherwise a new file
// beside the target that replaces it only when complete, so a failed write
// never destroys what was there.
#pragma once

#include <cstdio>
#include <string>

#include "platform/rtl/Stream.h"

class TOutputFile : public TStream {
    LUMORA_CLASS(TOutputFile, TStream)
public:
    // Raises EFCreateError naming the file.
    explicit TOutputFile(const std::string &Path);
    // Without Commit, the partial file is removed.
    ~TOutputFile() override;

    int64_t Read(void *Buffer, int64_t Count) override;
    // Raises EWriteError naming the file.
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Flushes and puts the file in place; raises EWriteError naming the file.
    void Commit();

private:
    void Close();

    std::string path_;       // as the user named it, for messages
    std::string target_;     // the file that is replaced; empty when written directly
    std::string temporary_;  // the file being written beside target_
    std::FILE *file_ = nullptr;
    bool standardOutput_ = false;
    int64_t position_ = 0;
};
