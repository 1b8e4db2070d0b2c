/*
 * Feeds form descriptions as text to ReadComponentResource and checks the components, settings and
 * event links that come out, or the reason given for a rejected text. Fixture supplies the form,
 * the application around it and a resource lookup that knows one picture. TTestForm binds the
 * click event by name, so a simulated key press can show that the link from description to handler
 * works.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Stream.h"
#include "platform/ui/Application.h"
#include "platform/ui/ComponentReader.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/OpenDialog.h"
#include "platform/ui/ScriptedBackend.h"
#include "tests/ui/TestFolder.h"

namespace {

// A form whose one handler is "Clicked"; it remembers the order of Loaded.
class TTestForm : public TForm {
    // The class name matters to the reader: a description of another class, such as TOther, is
    // refused.
    LUMORA_CLASS(TTestForm, TForm)
public:
    using TForm::TForm;
    bool BindEvent(TComponent &Component, const std::string &Event, const std::string &Method) override
    {
        auto *item = dynamic_cast<TMenuItem *>(&Component);
        // Other events, other method names and components that are not menu items are refused by
        // returning false.
        if (item == nullptr || Event != "OnClick" || Method != "Clicked")
            return false;
        item->OnClick = [this](TObject *Sender) { clicked = static_cast<TComponent *>(Sender)->Name(); };
        return true;
    }
    std::string clicked;
};

// Members are destroyed in reverse order, so the form goes before the application it refers to,
// and the application before its backend.
struct Fixture {
    TCurrentDirGuard cwd;
    TScriptedBackend backend;
    TApplication app{backend};
    TTestForm form{nullptr, app};
    void Read(const std::string &Text)
    {
        TResourceLookup resources = [](const std::string &Name) -> std::optional<std::string> {
            if (Name == "PIC")
                return BmpBytes(3, 2, 0x00FF00);
            // An unknown name gives no value, which the reader turns into its "resource NONE not
            // found" error.
            return std::nullopt;
        };
        ReadComponentResource(form, Text, StandardComponentClasses(), resources);
    }
};

} // namespace

TEST(ComponentReader, CreatesThePartsWithTheirSettingsAndEvents)
{
    Fixture f;
    // Menu names MainMenu1 before that object appears, so the reference can be settled only after
    // the later parts are read.
    f.Read(R"(object Form1: TTestForm
  Caption = 'It''s '#27'x'
  ClientWidth = 30
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Height = -12
  Font.Charset = SHIFTJIS_CHARSET
  Font.Style = []
  Menu = MainMenu1
  object Image1: TImage
    AutoSize = True
    Picture.Data = <PIC>
  end
  object FileListBox1: TFileListBox
    Mask = {2A2E626D70}
  end
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = 'ファイル'
      object N1: TMenuItem
        ShortCut = 16460
        OnClick = Clicked
      end
    end
  end
  object OpenDialog1: TOpenDialog
    Filter = '画像データ|*.bmp'
  end
end
)");
    EXPECT_EQ(f.form.Name(), "Form1");
    // A doubled quote stands for one quote, and #27 is the character with code 27, written \x1b
    // here.
    EXPECT_EQ(f.form.Caption(), "It's \x1bx");
    EXPECT_EQ(f.form.ClientWidth(), 30);
    EXPECT_EQ(f.form.Font.Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(f.form.Font.Height, -12);
    EXPECT_EQ(f.form.Font.Charset, 128);
    auto *list = dynamic_cast<TFileListBox *>(f.form.FindComponent("FileListBox1"));
    ASSERT_NE(list, nullptr);
    // The mask was given as hexadecimal bytes: 2A is the asterisk, 2E the dot, and 62 6D 70 the
    // letters bmp.
    EXPECT_EQ(list->Mask(), "*.bmp");
    ASSERT_NE(f.form.Menu(), nullptr);
    EXPECT_EQ(f.form.Menu()->Name(), "MainMenu1");
    auto *image = dynamic_cast<TImage *>(f.form.FindComponent("Image1"));
    ASSERT_NE(image, nullptr);
    // AutoSize takes the size from the 3 by 2 picture that the lookup returns for PIC; the
    // description gives no bounds.
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->Parent(), &f.form);
    auto *dialog = dynamic_cast<TOpenDialog *>(f.form.FindComponent("OpenDialog1"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Filter, "画像データ|*.bmp");
    // ShortCut 16460 is 16384 for Ctrl plus 76, the code of L. The key reaches N1 inside the File1
    // submenu, and its handler stores the name.
    EXPECT_TRUE(f.form.WindowKeyDown('L', ssCtrl));
    EXPECT_EQ(f.form.clicked, "N1");
    EXPECT_EQ(f.form.Menu()->Items().Items(0)->Caption, "ファイル");
}

TEST(ComponentReader, ReadsQuotedTextsAndCodes)
{
    Fixture f;
    // Quoted pieces and codes join without a gap: It's, then #32 as a space, then ok, then #10 as
    // a line feed.
    f.Read("object F: TTestForm\n  Caption = 'It''s'#32'ok'#10\nend\n");
    EXPECT_EQ(f.form.Caption(), "It's ok\n");
}

TEST(ComponentReader, RejectsWhatItCannotReadWithItsReason)
{
    // A value of the wrong kind gives the same message as an unknown property. #300 fails because
    // a code must fit in one byte, and {4} because a byte takes two digits. The last text lacks
    // its end, so the reader is still looking for a name when the text runs out.
    const std::pair<const char *, const char *> cases[] = {
        {"object F: TOther\nend\n", "the description is of TOther, not of TTestForm"},
        {"object F: TTestForm\n  Nonsense = 1\nend\n", "F.Nonsense: no such property, or not a value of it"},
        {"object F: TTestForm\n  ClientWidth = 'wide'\nend\n", "F.ClientWidth: no such property, or not a value of it"},
        {"object F: TTestForm\n  object X: TUnknown\n  end\nend\n", "class TUnknown not found"},
        {"object F: TTestForm\n  Caption = 'open\nend\n", "unterminated text"},
        {"object F: TTestForm\n  object I: TImage\n    Picture.Data = <NONE>\n  end\nend\n", "resource NONE not found"},
        {"object F: TTestForm\n  object M: TMenuItem\n  end\nend\n", "menu item M outside a menu"},
        {"object F: TTestForm\n  object I: TImage\n    Picture.Data = {4}\n  end\nend\n", "an odd number of hexadecimal digits"},
        {"object F: TTestForm\n  Caption = #300\nend\n", "a character code from 0 to 255 expected"},
        {"object F: TTestForm\nend\nend\n", "text after the final end"},
        {"object F: TTestForm\n", "a name expected"},
    };
    for (const auto &[text, reason] : cases) {
        // Each text gets a fresh form, so nothing a failed read left behind can affect the next
        // case.
        Fixture f;
        try {
            f.Read(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const EReadError &e) {
            // Only a part of the message has to match, so the reader may put other details around
            // the reason.
            EXPECT_NE(e.Message().find(reason), std::string::npos) << e.Message();
        }
    }
}
