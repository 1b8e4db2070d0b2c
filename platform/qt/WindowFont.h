// A window's font. The form names a Windows font ("ＭＳ Ｐゴシック"), seldom
// installed here; for a missing family Qt finds a substitute, and then the
// fonts for the glyphs the substitute lacks, each through a fallback sort of
// every installed font before the first text is measured. A window whose
// named family is missing is given the family fontconfig prefers for
// Japanese instead, which has every glyph of the Japanese texts itself.
#pragma once

#include <string>

#include <QFont>
#include <QString>

#include <fontconfig/fontconfig.h>

// Empty when the family fontconfig prefers does not cover Japanese, as when
// no Japanese font is installed. Config null is the current configuration.
std::string PreferredJapaneseFamily(FcConfig *Config = nullptr);

// Family where Qt has it, else Japanese unless that is empty; PixelHeight
// when positive.
QFont WindowFont(const QString &Family, int PixelHeight, const std::string &Japanese);
