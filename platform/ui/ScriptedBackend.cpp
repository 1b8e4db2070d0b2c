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
    void ShowRaster(TRasterView Raster) override
    {
        state_.Content.Width = Raster.Width;
        state_.Content.Height = Raster.Height;
        state_.Content.Pixels.assign(Raster.Pixels, Raster.Pixels + size_t(Raster.Width) * size_t(Raster.Height));
        ++state_.Paints;
    }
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
    if (OnRun && !terminated_)
        OnRun();
}
