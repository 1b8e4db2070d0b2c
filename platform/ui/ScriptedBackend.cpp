/*
 * Records what a window system would be asked to do in plain state that can be read back. Each
 * window enters its state in the backend's list when created and takes it out when destroyed, so
 * the backend must outlive its windows. Painting runs inside Invalidate, before it returns, and
 * open dialogs use up queued answers in order.
 */
#include "platform/ui/ScriptedBackend.h"

#include <algorithm>

class TScriptedBackend::TWindow : public TBackendWindow {
public:
    TWindow(TScriptedBackend &Owner, TWindowEvents &Events, const TCreateParams &Params) : owner_(Owner)
    {
        state_.Events = &Events;
        state_.Params = Params;
        state_.Caption = Params.Caption;
        state_.Left = Params.X;
        state_.Top = Params.Y;
        state_.ClientWidth = Params.ClientWidth;
        state_.ClientHeight = Params.ClientHeight;
        state_.AcceptDrops = (Params.ExStyle & WS_EX_ACCEPTFILES) != 0;
        state_.Metrics = Owner.Metrics;
        // The list keeps the address of a member, so the window must not move; CreateWindow makes
        // it on the heap.
        owner_.windows_.push_back(&state_);
    }
    ~TWindow() override
    {
        auto &w = owner_.windows_;
        w.erase(std::remove(w.begin(), w.end(), &state_), w.end());
    }
    void SetCaption(const std::string &Caption) override { state_.Caption = Caption; }
    void SetBounds(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) override
    {
        state_.Left = Left;
        state_.Top = Top;
        state_.ClientWidth = ClientWidth;
        state_.ClientHeight = ClientHeight;
    }
    void SetIcon(const TRaster &Icon) override { state_.Icon = Icon; }
    void SetMenu(TMainMenu *Menu) override { state_.Menu = Menu; }
    void SetAcceptDrops(bool Accept) override { state_.AcceptDrops = Accept; }
    void Invalidate(const TRect &Area) override
    {
        TRaster &c = state_.Content;
        // SetBounds leaves Content alone; the new size takes effect here, with all pixels back to
        // 0. A negative side counts as 0, since as size_t it would ask for a huge block.
        if (c.Width != state_.ClientWidth || c.Height != state_.ClientHeight) {
            c.Width = state_.ClientWidth;
            c.Height = state_.ClientHeight;
            c.Pixels.assign(size_t(std::max(c.Width, 0)) * size_t(std::max(c.Height, 0)), 0);
        }
        // Clipping keeps the painter inside Content: with a width of 100, an area from -5 to 120
        // becomes 0 to 100.
        TRect area{std::max(Area.Left, 0), std::max(Area.Top, 0), std::min(Area.Right, c.Width),
                   std::min(Area.Bottom, c.Height)};
        if (area.Left >= area.Right || area.Top >= area.Bottom)
            return;
        // The target starts at the area's top left pixel but keeps the full width as its row step:
        // with a width of 100, Left 10 and Top 2 start at pixel 210.
        TPaintTarget target{area, TRasterTarget{c.Pixels.data() + size_t(area.Top) * size_t(c.Width) + size_t(area.Left),
                                                c.Width, area.Right - area.Left, area.Bottom - area.Top}};
        state_.Events->WindowPaint(target);
        ++state_.Paints;
    }
    void SetScrollBars(const TScrollBarInfo &Horizontal, const TScrollBarInfo &Vertical) override
    {
        state_.Horizontal = Horizontal;
        state_.Vertical = Vertical;
    }
    void SetFullScreen(bool FullScreen) override { state_.FullScreen = FullScreen; }
    TWindowMetrics Metrics() override { return state_.Metrics; }
    void Show() override { state_.Shown = true; }

private:
    TScriptedBackend &owner_;
    Window state_;
};

std::unique_ptr<TBackendWindow> TScriptedBackend::CreateWindow(TWindowEvents &Events, const TCreateParams &Params)
{
    return std::make_unique<TWindow>(*this, Events, Params);
}

bool TScriptedBackend::ExecuteOpenDialog(TOpenDialogParams &Params)
{
    // Stored before an answer changes Params, so Dialogs holds the request as made, even for a
    // cancelled dialog.
    Dialogs.push_back(Params);
    if (answers_.empty())
        return false;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer)
        return false;
    Params.FileName = *answer;
    return true;
}

void TScriptedBackend::MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon)
{
    Boxes.push_back({Caption, Text, Icon});
}

void TScriptedBackend::AboutBox(const TAboutBoxInfo &Info)
{
    AboutBoxes.push_back(Info);
}

void TScriptedBackend::RunMessageLoop()
{
    // Returns as soon as OnRun does; a Terminate call made earlier keeps OnRun from running.
    if (OnRun && !terminated_)
        OnRun();
}
