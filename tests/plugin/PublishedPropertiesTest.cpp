// Every component class a stored description can name, in one table: what
// a description writes into a published property reads back, and a text
// that is not a value of it is refused and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/OpenDialog.h"
#include "platform/ui/ScriptedBackend.h"
#include "plugin/SPIs.h"

namespace {

// Pairs a class name, as the tables below write it, with the class record it must resolve to.
struct TPartClass {
    const char *Name;
    TClass Class;
};
// The coverage test walks this table. A class added here also needs a maker in TParts::Make, whose
// at() throws for an unknown name.
const auto kClasses = std::to_array<TPartClass>({
    {"TComponent", TComponent::ClassInfo()},
    {"TControl", TControl::ClassInfo()},
    {"TFileListBox", TFileListBox::ClassInfo()},
    {"TForm", TForm::ClassInfo()},
    {"TImage", TImage::ClassInfo()},
    {"TMainMenu", TMainMenu::ClassInfo()},
    {"TMenuItem", TMenuItem::ClassInfo()},
    {"TOpenDialog", TOpenDialog::ClassInfo()},
    {"TSPIs", TSPIs::ClassInfo()},
});

// Searches by exact name; a name outside kClasses gives nullptr.
TClass ClassNamed(const std::string &Name)
{
    for (const TPartClass &c : kClasses)
        if (Name == c.Name)
            return c.Class;
    return nullptr;
}

// The parts are made free-standing: the form only lends its application.
struct TParts {
    // Declared first because app is built from it; members are destroyed in reverse, so it also
    // outlives app.
    TScriptedBackend backend;
    TApplication app{backend};

    // Builds only the part asked for: the map holds functions, not objects, and the one found
    // under Class is run. The caller owns the result and should let go of it before this TParts,
    // because TForm and TOpenDialog are constructed from app and backend.
    std::unique_ptr<TComponent> Make(const std::string &Class)
    {
        const std::map<std::string, std::function<TComponent *()>> make = {
            {"TComponent", [] { return new TComponent(nullptr); }},
            {"TControl", [] { return new TControl(nullptr); }},
            {"TFileListBox", [] { return new TFileListBox(nullptr); }},
            {"TForm", [this] { return new TForm(nullptr, app); }},
            {"TImage", [] { return new TImage(nullptr); }},
            {"TMainMenu", [] { return new TMainMenu(nullptr); }},
            {"TMenuItem", [] { return new TMenuItem(nullptr); }},
            {"TOpenDialog", [this] { return new TOpenDialog(nullptr, backend); }},
            {"TSPIs", [] { return new TSPIs(nullptr); }},
        };
        std::unique_ptr<TComponent> part(make.at(Class)());
        // Catches a maker and a kClasses entry that disagree about the name.
        EXPECT_EQ(part->ClassType(), ClassNamed(Class));
        return part;
    }
};

// A 1 x 1 picture, one blue pixel: a BMP file image as the designer stores it.
const std::string kPicture("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0"
                           "\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                           "\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0"
                           "\xFF\0\0\0",
                           58);

// One write and the text expected back. Leaving Read out means the text returns unchanged.
struct RoundTrip {
    const char *Class;
    const char *Property;
    std::string Written;
    // The value's own text when it differs from the text written.
    std::optional<std::string> Read = std::nullopt;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoundTrip. A failing row is then named by class and property.
void PrintTo(const RoundTrip &C, std::ostream *Os) { *Os << C.Class << "." << C.Property; }

// Rows with a fourth text show what a write normalises. Words may ignore case ("BSDIALOG" reads
// "bsDialog"), sets come back in a fixed order without spaces, and some numbers are clamped: a
// Width of -5 becomes 0, a ClientWidth of 20000 becomes 16384. Colours are 32-bit patterns, so
// 4294967295 reads as -1, and -2147483633 is 0x8000000F, which reads as clBtnFace.
const RoundTrip kRoundTrips[] = {
    {"TComponent", "Name", "Part1"},
    {"TComponent", "name", "Part1"},
    {"TControl", "Enabled", "False"},
    {"TControl", "Enabled", "true", "True"},
    {"TControl", "Height", "33"},
    {"TControl", "Left", "-16"},
    {"TControl", "TabOrder", "3"},
    {"TControl", "Top", "24"},
    {"TControl", "Visible", "False"},
    {"TControl", "Width", "145"},
    {"TControl", "Width", "-5", "0"},
    {"TFileListBox", "ItemHeight", "12"},
    {"TFileListBox", "Mask", "*.bmp;*.jpg"},
    {"TForm", "AutoSize", "True"},
    {"TForm", "BorderStyle", "bsSingle"},
    {"TForm", "BorderStyle", "BSDIALOG", "bsDialog"},
    {"TForm", "Caption", "Lumora"},
    {"TForm", "ClientHeight", "200"},
    {"TForm", "ClientWidth", "300"},
    {"TForm", "ClientWidth", "20000", "16384"},
    {"TForm", "Color", "clBtnFace"},
    {"TForm", "Color", "255"},
    {"TForm", "Color", "4294967295", "-1"},
    {"TForm", "Color", "-2147483633", "clBtnFace"},
    {"TForm", "Font.Charset", "SHIFTJIS_CHARSET"},
    {"TForm", "Font.Charset", "2"},
    {"TForm", "Font.Charset", "0", "ANSI_CHARSET"},
    {"TForm", "Font.Color", "clWindowText"},
    {"TForm", "Font.Height", "-12"},
    {"TForm", "Font.Name", "ＭＳ Ｐゴシック"},
    {"TForm", "Font.Style", "[]"},
    {"TForm", "Font.Style", "[fsUnderline, fsBold]", "[fsBold,fsUnderline]"},
    {"TForm", "Left", "192"},
    {"TForm", "Menu", "MainMenu1"},
    {"TForm", "OldCreateOrder", "False"},
    {"TForm", "PixelsPerInch", "120"},
    {"TForm", "TextHeight", "12"},
    {"TForm", "Top", "133"},
    {"TImage", "AutoSize", "True"},
    {"TImage", "Picture.Data", kPicture},
    {"TMainMenu", "Name", "MainMenu1"},
    {"TMenuItem", "Caption", "ファイル"},
    {"TMenuItem", "Enabled", "False"},
    {"TMenuItem", "ShortCut", "16460"},
    {"TMenuItem", "Visible", "False"},
    {"TOpenDialog", "FileName", "/pictures/a.bmp"},
    {"TOpenDialog", "Filter", "画像データ|*.bmp"},
    {"TOpenDialog", "FilterIndex", "2"},
    {"TOpenDialog", "InitialDir", "/pictures"},
    {"TOpenDialog", "Title", "開く"},
    {"TSPIs", "AutoSearch", "False"},
    {"TSPIs", "GraphicForcedLoader", ""},
    {"TSPIs", "GraphicPreview", "True"},
    {"TSPIs", "MacBinary", "False"},
    {"TSPIs", "OnPictureRegister", ""},
    {"TSPIs", "OnSearch", ""},
    {"TSPIs", "OnSearching", ""},
    {"TSPIs", "SearchOptions", "[spsSusieDir, spsAppDir]", "[spsSusieDir,spsAppDir]"},
    {"TSPIs", "SearchOptions", "[]"},
};

class PublishedPropertyRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PublishedPropertyRoundTrip, ReadsBackWhatADescriptionWrote)
{
    const RoundTrip &c = GetParam();
    TParts parts;
    std::unique_ptr<TComponent> part = parts.Make(c.Class);
    // A refused write ends the test here, since the value read next would say nothing about the
    // text written.
    ASSERT_TRUE(part->WriteProperty(c.Property, c.Written));
    // ReadProperty gives an optional, so a property that cannot be read fails too instead of
    // passing as empty text.
    EXPECT_EQ(part->ReadProperty(c.Property), c.Read.value_or(c.Written));
}

// Each row becomes a test of its own, with a fresh part.
INSTANTIATE_TEST_SUITE_P(Table, PublishedPropertyRoundTrip, testing::ValuesIn(kRoundTrips));

// A property a class publishes, whether its own or inherited, and a name it
// does not know.
TEST(PublishedProperties, EachHasARoundTripAndNoOtherNameIsTaken)
{
    TParts parts;
    for (const TPartClass &c : kClasses) {
        const char *name = c.Name;
        std::unique_ptr<TComponent> part = parts.Make(name);
        for (const std::string &property : part->PublishedProperties()) {
            // A row counts for the class it names and for classes derived from it: all parts are
            // TComponents, so the "Name" row of TComponent covers that property everywhere. The
            // comparison is exact, so a row must spell the property as PublishedProperties gives
            // it.
            const bool covered = std::any_of(std::begin(kRoundTrips), std::end(kRoundTrips), [&](const RoundTrip &r) {
                return r.Property == property && part->InheritsFrom(ClassNamed(r.Class));
            });
            // A property newly published without a row in kRoundTrips fails here.
            EXPECT_TRUE(covered) << name << "." << property << " has no round trip";
        }
        EXPECT_FALSE(part->WriteProperty("NoSuchProperty", "True")) << name;
        // nullopt marks an unknown name; a known property with an empty value gives an empty
        // string.
        EXPECT_EQ(part->ReadProperty("NoSuchProperty"), std::nullopt) << name;
    }
}

struct Refusal {
    const char *Class;
    const char *Property;
    const char *Written;
};
void PrintTo(const Refusal &C, std::ostream *Os) { *Os << C.Class << "." << C.Property << "=" << C.Written; }

class PublishedPropertyRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PublishedPropertyRefusal, LeavesTheValueAsItWas)
{
    const Refusal &c = GetParam();
    TParts parts;
    std::unique_ptr<TComponent> part = parts.Make(c.Class);
    // The value of a fresh part. A write that gave up halfway, say after the first element of a
    // set, would show as a difference from it.
    const std::optional<std::string> before = part->ReadProperty(c.Property);
    EXPECT_FALSE(part->WriteProperty(c.Property, c.Written));
    EXPECT_EQ(part->ReadProperty(c.Property), before);
}

// Several rows sit one step past a limit: 2147483648 is one above the largest signed 32-bit
// number, 4294967296 one above the 4294967295 that Color accepts, 256 and 65536 one above what 8
// and 16 bits hold. Others break the syntax: a set without brackets, a comma with nothing after
// it, a number with a unit. OnSearch and GraphicForcedLoader take the empty text in kRoundTrips
// but not these names.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishedPropertyRefusal,
    testing::Values(Refusal{"TControl", "Left", "12px"}, Refusal{"TControl", "Width", "2147483648"},
                    Refusal{"TControl", "Visible", "Yes"}, Refusal{"TFileListBox", "ItemHeight", "4097"},
                    Refusal{"TForm", "BorderStyle", "bsWide"}, Refusal{"TForm", "Color", "4294967296"},
                    Refusal{"TForm", "Font.Charset", "256"}, Refusal{"TForm", "Font.Style", "[fsHeavy]"},
                    Refusal{"TForm", "Font.Style", "fsBold"}, Refusal{"TForm", "PixelsPerInch", "0"},
                    Refusal{"TForm", "TextHeight", ""}, Refusal{"TMenuItem", "ShortCut", "65536"},
                    Refusal{"TMenuItem", "ShortCut", "-1"}, Refusal{"TOpenDialog", "FilterIndex", "1001"},
                    Refusal{"TSPIs", "OnSearch", "SPIs1Search"}, Refusal{"TSPIs", "GraphicForcedLoader", "ifjpeg.spi"},
                    Refusal{"TSPIs", "SearchOptions", "[spsSusieDir,]"}));

} // namespace
