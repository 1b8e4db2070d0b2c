/*
 * Decides from the first argument whether the program prints text and ends or opens its window,
 * and builds the help and version texts, the latter from VersionRecord.
 */
#include "app/CommandLine.h"

#include "app/Version.h"

TCommandLineAction CommandLineAction(const std::vector<std::string> &Arguments)
{
    // Also covers an empty vector, so index 1 below exists.
    if (Arguments.size() < 2)
        return TCommandLineAction::clRun;
    const std::string &first = Arguments[1];
    if (first == "--help" || first == "-h")
        return TCommandLineAction::clHelp;
    if (first == "--version")
        return TCommandLineAction::clVersion;
    // An unknown option such as "--foo" lands here too and is later treated as a path.
    return TCommandLineAction::clRun;
}

std::string HelpText()
{
    return "使い方: lumora [画像ファイル | フォルダー]\n"
           "画像を一枚ずつ表示し、そのフォルダーの画像を順に見ます。\n"
           "フォルダーを指定すると、その最初の画像を開きます。\n"
           "\n"
           "  -h, --help   この説明を表示して終了します\n"
           "  --version    バージョンを表示して終了します\n"
           "\n"
           "環境変数 LUMORA_NO_ORIENT=1 を設定して起動すると、写真を EXIF や TIFF の向きの\n"
           "情報で回転せず、ファイルに保存されたとおりに表示します。\n"
           "\n"
           "キー操作の一覧はメニューの ファイル > 操作方法 にあります。\n";
}

std::string VersionText()
{
    return std::string(VersionRecord.ProductName) + " " + VersionRecord.ProductVersion + " (" +
           VersionRecord.FileDescription + "、ファイル バージョン " + VersionRecord.FileVersion + ")\n";
}
