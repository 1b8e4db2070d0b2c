// The family fontconfig prefers for Japanese, from configurations of one
// font folder each.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/qt/WindowFont.h"
#include "tests/common/TempFolder.h"

namespace {

// Checks which family PreferredJapaneseFamily picks when a configuration holds Japanese fonts,
// only other fonts, or none. FontFolder looks through the installed fonts for a folder of one
// kind, and ConfigOf turns a folder into a configuration that sees nothing else. FontFolder itself
// uses ConfigOf to test its candidates, and the test then builds its three configurations the same
// way. TConfig owns each configuration, and with it the font set read from it.
struct TConfigFree {
    void operator()(FcConfig *Config) const { FcConfigDestroy(Config); }
};
using TConfig = std::unique_ptr<FcConfig, TConfigFree>;

// The system's fonts in Folder alone, cached in Cache.
TConfig ConfigOf(const std::string &Folder, const std::string &Cache)
{
    // Starts from an empty configuration, so the system's own font folders stay out.
    TConfig config(FcConfigCreate());
    const std::string xml = "<?xml version=\"1.0\"?><fontconfig><dir>" + Folder + "</dir><cachedir>" + Cache +
                            "</cachedir></fontconfig>";
    // The folder must be parsed before the fonts are built, since the build scans the folders
    // named so far. A null result stands for any failed step.
    if (!config || !FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8 *>(xml.c_str()),
                                                    FcTrue) ||
        !FcConfigBuildFonts(config.get()))
        return nullptr;
    return config;
}

// The folder of an installed font that does (or does not) cover Japanese;
// empty when there is none.
std::string FontFolder(bool Japanese)
{
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_LANG, nullptr);
    // A null configuration means the current one, and the empty pattern matches every font in it.
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    std::string folder;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && folder.empty(); ++i) {
        FcChar8 *file = nullptr;
        FcLangSet *languages = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages) != FcResultMatch)
            continue;
        // FcLangEqual is zero, so the result has to be compared and cannot serve as a bool.
        const bool covers = FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>("ja")) == FcLangEqual;
        const std::filesystem::path parent = std::filesystem::path(reinterpret_cast<const char *>(file)).parent_path();
        if (covers != Japanese)
            continue;
        // A folder whose every font is of the same kind.
        TTempFolder cache;
        TConfig only = ConfigOf(parent.string(), cache.Path());
        // This set belongs to the configuration and is not destroyed here, unlike the listed one.
        FcFontSet *all = only ? FcConfigGetFonts(only.get(), FcSetSystem) : nullptr;
        // Without the count check, a folder with no fonts would pass the loop below untested.
        bool alike = all != nullptr && all->nfont > 0;
        for (int k = 0; alike && k < all->nfont; ++k) {
            FcLangSet *other = nullptr;
            // One font of the other kind, or one without languages, rejects the folder: three
            // Latin fonts beside a Japanese one suit neither value of Japanese.
            alike = FcPatternGetLangSet(all->fonts[k], FC_LANG, 0, &other) == FcResultMatch &&
                    (FcLangSetHasLang(other, reinterpret_cast<const FcChar8 *>("ja")) == FcLangEqual) == Japanese;
        }
        if (alike)
            folder = parent.string();
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return folder;
}

} // namespace

TEST(WindowFont, PrefersAJapaneseFamilyOnlyWhereOneIsInstalled)
{
    FcInit();
    const std::string japanese = FontFolder(true);
    const std::string latin = FontFolder(false);
    if (japanese.empty() || latin.empty())
        GTEST_SKIP() << "needs a folder of Japanese fonts and one of others";
    // Declared before the configurations, so both folders outlive them.
    TTempFolder cache, empty;
    TConfig withJapanese = ConfigOf(japanese, cache.Path());
    TConfig withoutJapanese = ConfigOf(latin, cache.Path());
    TConfig withNone = ConfigOf(empty.Path(), cache.Path());
    ASSERT_TRUE(withJapanese && withoutJapanese && withNone);

    const std::string family = PreferredJapaneseFamily(withJapanese.get());
    ASSERT_FALSE(family.empty());
    // Language and family must both match, so a family lacking Japanese lists nothing.
    FcPattern *named = FcNameParse(reinterpret_cast<const FcChar8 *>(":lang=ja"));
    FcPatternAddString(named, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *listed = FcFontList(withJapanese.get(), named, objects);
    EXPECT_TRUE(listed != nullptr && listed->nfont > 0) << family << " is not a Japanese family of " << japanese;
    if (listed != nullptr)
        FcFontSetDestroy(listed);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(named);

    // Other fonts being present must not yield a substitute family.
    EXPECT_EQ(PreferredJapaneseFamily(withoutJapanese.get()), "") << latin;
    EXPECT_EQ(PreferredJapaneseFamily(withNone.get()), "");
}
