/*
 * Asks fontconfig for its best Japanese family and builds a QFont that falls back to such a name
 * when Qt lacks the requested one; the two functions share no state, so the caller carries the
 * name between them.
 */
#include "platform/qt/WindowFont.h"

#include <memory>

#include <QFontDatabase>

namespace {

struct TPatternFree {
    void operator()(FcPattern *Pattern) const { FcPatternDestroy(Pattern); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternFree>;

} // namespace

std::string PreferredJapaneseFamily(FcConfig *Config)
{
    TPattern pattern(FcNameParse(reinterpret_cast<const FcChar8 *>(":lang=ja")));
    if (!pattern || !FcConfigSubstitute(Config, pattern.get(), FcMatchPattern))
        return {};
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // Matching yields the nearest font even when none covers Japanese, hence the language check
    // below.
    TPattern match(FcFontMatch(Config, pattern.get(), &result));
    FcChar8 *family = nullptr;
    FcLangSet *languages = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>("ja")) != FcLangEqual)
        return {};
    // The text belongs to match, so it is copied out before match is destroyed.
    return reinterpret_cast<const char *>(family);
}

QFont WindowFont(const QString &Family, int PixelHeight, const std::string &Japanese)
{
    const bool substitute = !Japanese.empty() && !QFontDatabase::hasFamily(Family);
    QFont font(substitute ? QString::fromStdString(Japanese) : Family);
    // Qt refuses a pixel size of zero or less, so the font then keeps its default size.
    if (PixelHeight > 0)
        font.setPixelSize(PixelHeight);
    return font;
}
