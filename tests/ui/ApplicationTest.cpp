/*
 * Checks how errors reach the user and how command-line arguments are counted. TScriptedBackend
 * records the message boxes instead of showing them, so a test can compare caption, text and icon
 * after TApplication has dealt with an exception. Guard lets the program go on after an error,
 * while ShowFatalError also writes its text to standard error.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Graphic.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedBackend.h"

TEST(ErrorBoxText, AppendsADotOnlyAfterABytePastTheDot)
{
    // The last byte decides: a dot is added when it is above 0x2E. The bracket (0x29) and the dash
    // (0x2D) get none, the slash (0x2F) does, and so do the bytes from 0x80 up that end Japanese
    // text in UTF-8.
    const std::pair<const char *, const char *> cases[] = {
        {"拡張子 .xyz の画像形式は処理できません", "拡張子 .xyz の画像形式は処理できません."},
        {"リストのインデックスが範囲を超えています (-1)", "リストのインデックスが範囲を超えています (-1)"},
        {"Done.", "Done."},
        {"Susie Plugins could not decode", "Susie Plugins could not decode."},
        {"ends in a dash -", "ends in a dash -"},
        {"ends in a slash /", "ends in a slash /."},
        {"", ""},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

TEST(Application, ShowsAnEscapedErrorInABoxCaptionedWithTheTitleAndGoesOn)
{
    TScriptedBackend backend;
    TApplication app(backend);
    app.SetTitle("Lumora");
    bool after = false;
    app.Guard([] { throw EInvalidGraphic("Susie Plugins could not decode"); });
    // EAbort ends its step without a box, so five guarded calls leave three boxes.
    app.Guard([] { throw EAbort(); });
    app.Guard([] { throw EListError("リストのインデックスが範囲を超えています (-1)"); });
    // A thrown int carries no message, so a fixed text is shown, without an added dot.
    app.Guard([] { throw 42; });
    app.Guard([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(backend.Boxes, (std::vector<TScriptedBackend::Box>{
                                 {"Lumora", "Susie Plugins could not decode.", TMsgBoxIcon::Error},
                                 {"Lumora", "リストのインデックスが範囲を超えています (-1)", TMsgBoxIcon::Error},
                                 {"Lumora", "不明なエラーが発生しました", TMsgBoxIcon::Error},
                             }));
}

LUMORA_EXCEPTION(ETestFatal, Exception);

TEST(Application, FatalBoxNamesTheErrorClassAndMessage)
{
    TScriptedBackend backend;
    TApplication app(backend);
    app.SetTitle("Lumora");
    testing::internal::CaptureStderr();
    app.ShowFatalError(ETestFatal("no GetPluginInfo in x.spi"));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes[0].Caption, "アプリケーション エラー");
    EXPECT_EQ(backend.Boxes[0].Icon, TMsgBoxIcon::Error);
    EXPECT_EQ(backend.Boxes[0].Text, "Exception ETestFatal.\nno GetPluginInfo in x.spi.");
    EXPECT_EQ(err, backend.Boxes[0].Text + "\n");
}

TEST(Application, CommandLineCountsTheArgumentsAfterTheProgram)
{
    TScriptedBackend backend;
    TApplication app(backend);
    EXPECT_EQ(app.ParamCount(), 0);
    app.SetArguments({"lumora", "a b.bmp", "c.bmp"});
    // The program name is not counted, and an index outside the list reads as empty text.
    EXPECT_EQ(app.ParamCount(), 2);
    EXPECT_EQ(app.ParamStr(1), "a b.bmp");
    EXPECT_EQ(app.ParamStr(3), "");
    EXPECT_EQ(app.ParamStr(-1), "");
}
