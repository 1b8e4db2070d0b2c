/*
 * Checks how a dialog's filter text is split, and how a dialog carries its file name from one run
 * to the next. The scripted backend gets its answers before Execute is called, and afterwards
 * holds a record of what each run passed to it.
 */
#include <gtest/gtest.h>

#include "platform/ui/OpenDialog.h"
#include "platform/ui/ScriptedBackend.h"

using Filters = std::vector<std::pair<std::string, std::string>>;

TEST(OpenDialog, ParsesTheFilterIntoNamesAndPatternLists)
{
    const std::pair<const char *, Filters> cases[] = {
        {"画像データ|*.bmp;*.jpg;*.jpeg", {{"画像データ", "*.bmp;*.jpg;*.jpeg"}}},
        {"A|*.a|B|*.b", {{"A", "*.a"}, {"B", "*.b"}}},
        {"A|*.a|B", {{"A", "*.a"}}},
        {"", {}},
        {"A|", {{"A", ""}}},
    };
    for (const auto &[filter, parsed] : cases)
        EXPECT_EQ(ParseFilter(filter), parsed) << filter;
}

TEST(OpenDialog, OffersTheFileChosenLastAndKeepsItOnCancel)
{
    TScriptedBackend backend;
    TOpenDialog dialog(nullptr, backend);
    dialog.Filter = "画像データ|*.bmp";
    backend.AnswerDialog(std::string("/pictures/a.bmp"));
    backend.AnswerDialog(std::nullopt);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/pictures/a.bmp");
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/pictures/a.bmp");
    ASSERT_EQ(backend.Dialogs.size(), 2u);
    EXPECT_EQ(backend.Dialogs[0].FileName, "");
    EXPECT_EQ(backend.Dialogs[1].FileName, "/pictures/a.bmp");
    EXPECT_EQ(backend.Dialogs[1].Filters, (Filters{{"画像データ", "*.bmp"}}));
}
