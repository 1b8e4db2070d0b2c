/*
 * Draws a one-line progress bar and erases it again with terminal control codes. Show redraws the
 * whole line and sets shown_; Clear, which the destructor also calls, writes only when that flag
 * is set, so a disabled bar outputs nothing.
 */
#include "tools/ProgressBar.h"

#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "tools/Lines.h"

namespace {

constexpr int BarWidth = 30;
constexpr size_t NameWidth = 32;

} // namespace

TProgressBar::TProgressBar(std::FILE *File, int Total, bool Enabled) : file_(File), total_(Total), enabled_(Enabled) {}

TProgressBar::~TProgressBar()
{
    Clear();
}

void TProgressBar::Show(int Done, const std::string &Name)
{
    if (!enabled_ || total_ <= 0)
        return;
    // Widened before multiplying to avoid overflow. With 7 of 20 done, 210 / 20 gives 10 marks and
    // 20 dots.
    int filled = static_cast<int>(static_cast<long long>(Done) * BarWidth / total_);
    std::string name = Field(ExtractFileName(Name));
    if (name.size() > NameWidth) {
        // Leaves room for the three dots: 29 bytes plus 3 make 32.
        size_t cut = NameWidth - 3;
        // Never cut a UTF-8 character in two.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut) + "...";
    }
    // The carriage return and the erase code remove the previous line, so a shorter name leaves no
    // remains.
    std::string line = "\r\033[K[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(BarWidth - filled), '.') + "] " +
                       Format("%d/%d ", Done, total_) + name;
    Put(file_, line);
    std::fflush(file_);
    shown_ = true;
}

void TProgressBar::Clear()
{
    if (!shown_)
        return;
    Put(file_, "\r\033[K");
    std::fflush(file_);
    shown_ = false;
}
