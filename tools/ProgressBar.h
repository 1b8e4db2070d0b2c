// The bar a batch conversion draws on a terminal: one line, redrawn in place.
#pragma once

#include <cstdio>
#include <string>

class TProgressBar {
public:
    // Draws nothing unless Enabled.
    TProgressBar(std::FILE *File, int Total, bool Enabled);
    ~TProgressBar();
    TProgressBar(const TProgressBar &) = delete;
    TProgressBar &operator=(const TProgressBar &) = delete;

    // Done files of Total, Name being worked on.
    void Show(int Done, const std::string &Name);
    // Takes the bar off the line, so that a message can be printed.
    void Clear();

private:
    std::FILE *file_;
    int total_;
    bool enabled_;
    bool shown_ = false;
};
