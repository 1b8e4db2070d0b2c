// TPicture: owns one graphic and loads it by the file name's extension from
// the picture-format registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"

class TPicture : public TObject {
    LUMORA_CLASS(TPicture, TObject)
public:
    TPicture();
    ~TPicture() override;

    TGraphic *Graphic() const { return graphic_.get(); }
    // Takes ownership of Graphic (or clears the picture for none).
    void SetGraphic(std::unique_ptr<TGraphic> Graphic);
    int32_t Width() const;
    int32_t Height() const;

    // The extension after the last "." lower-cased, the newest registration
    // first; "拡張子 .%s の画像形式は処理できません" when none has it. When the new
    // graphic raises, the displayed one stays.
    void LoadFromFile(const std::string &FileName);
    void SaveToFile(const std::string &FileName);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    struct TFileFormat {
        std::string Extension;   // lower case, without the dot
        std::string Description;
        TGraphicClass GraphicClass;
    };
    // Adds an entry behind all earlier ones.
    static void RegisterFileFormat(const std::string &AExtension, const std::string &ADescription,
                                   TGraphicClass AGraphicClass);
    // Removes every entry whose class is GraphicClass or derives from it.
    static void UnregisterGraphicClass(TGraphicClass AGraphicClass);
    // Oldest first; the platform's own are "wmf", "emf", "ico", "cur", "bmp".
    static const std::vector<TFileFormat> &FileFormats();
    // The class of the newest entry for Ext (lower case, without the dot);
    // none when no entry has it.
    static TGraphicClass FindGraphicClassWithFileExt(const std::string &Ext);

protected:
    virtual void Changed(TObject *Sender);
    virtual void Progress(TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                          const TRect &R, const std::string &Msg);

private:
    // A graphic's progress handler that passes its reports on through Progress.
    TProgressEvent ProgressRelay();

    std::unique_ptr<TGraphic> graphic_;
};
