/*
 * Decodes pictures through the plug-in host and writes each out as BMP or PNG. RunConvert sets up
 * the collection, then converts its one input or lets ConvertBatch walk the list; both use
 * Convert, which loads, writes and commits one file. Each conversion has its own TAttemptLog, so
 * the lines printed after a failure cover that input alone. A single failure is passed on to the
 * caller, while a batch reports it, goes on and ends with exit code 1.
 */
#include "tools/ConvertCommand.h"

#include <cstdio>
#include <map>

#include "platform/kernel/Files.h"
#include "platform/kernel/Terminal.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/kernel/Environment.h"
#include "tools/AttemptLog.h"
#include "tools/BmpWriter.h"
#include "tools/DamageReport.h"
#include "tools/InputPicture.h"
#include "tools/Lines.h"
#include "tools/OutputFile.h"
#include "tools/PngWriter.h"
#include "tools/ProgressBar.h"
#include "tools/ToolError.h"

namespace {

void PrintProgress(TObject *, TProgressStage Stage, uint8_t PercentDone, bool, const TRect &, const std::string &Msg)
{
    Put(stderr, ProgressLine(Stage, PercentDone, Msg));
}

void Convert(TSPIs &SPIs, const std::string &Input, const std::string &Output, TOutputFormat Format, bool Progress)
{
    // The picture is loaded before TOutputFile exists, so a failed or empty decode never reaches
    // the output. It must stay in scope while info and bits are used, as both come from its
    // bitmap.
    TInputPicture picture(Input, Progress ? TProgressEvent(PrintProgress) : TProgressEvent());
    TBitmap &bitmap = picture.Bitmap();
    const BITMAPINFO *info = bitmap.BitmapInfo();
    const void *bits = bitmap.Bits();
    if (info == nullptr || bits == nullptr)
        throw EToolError("The picture is empty");
    TOutputFile out(Output);
    if (Format == TOutputFormat::ofPng)
        WritePng(*info, bits, out);
    else
        WriteBmp(*info, bits, out);
    out.Commit();
    // Comes after Commit, so a damaged picture is still written; the message does not make the
    // conversion a failure.
    if (PluginFoundDamage(SPIs, Input, picture.Stream()))
        Put(stderr, Field(Input) + ": damaged: written as far as it could be decoded, the rest filled in\n");
}

void Report(const std::string &Input, const std::exception &E)
{
    Put(stderr, Field(Input) + ": " + Field(E.what()) + "\n");
}

// A conversion whose decode failed says first what each attempt came to,
// each line after Prefix.
void TellAttempts(const TAttemptLog &Log, const std::string &Prefix)
{
    // After a successful decode the error lies elsewhere, as in writing the output, and the
    // attempts would not explain it.
    if (!Log.Decoded())
        Put(stderr, Log.Messages(Prefix));
}

int ConvertBatch(TSPIs &SPIs, const TConvertOptions &Options)
{
    const std::string &folder = *Options.Folder;
    if (!DirectoryExists(folder))
        throw EToolError(Format("The output folder \"%s\" does not exist", folder.c_str()));
    const TOutputFormat format = Options.Format.value_or(TOutputFormat::ofBmp);
    const int total = static_cast<int>(Options.Inputs.size());
    TProgressBar bar(stderr, total, total > 1 && !Options.Progress && IsTerminal(stderr));
    std::map<std::string, std::string> written;  // output -> the input it came from
    int failed = 0;
    for (int i = 0; i < total; ++i) {
        const std::string &input = Options.Inputs[static_cast<size_t>(i)];
        const std::string output = BatchOutputName(folder, input, format);
        bar.Show(i, input);
        // Declared outside the try so that the handler can still read it, and inside the loop so
        // that each input starts a new log.
        const TAttemptLog log(SPIs);
        try {
            // a/x.jpg and b/x.gif both become x.bmp in the folder; the second is refused instead
            // of overwriting the first. An output enters the map only after Convert returns, so a
            // failed input does not block a later one of the same name.
            auto earlier = written.find(output);
            if (earlier != written.end())
                throw EToolError(Format("%s was already written from %s", output.c_str(), earlier->second.c_str()));
            Convert(SPIs, input, output, format, Options.Progress);
            written.emplace(output, input);
        } catch (const std::exception &e) {
            // One file's failure, whatever it is, must not cost the others.
            bar.Clear();
            TellAttempts(log, Field(input) + ": ");
            Report(input, e);
            ++failed;
        }
    }
    bar.Show(total, "");
    return failed == 0 ? 0 : 1;
}

} // namespace

std::string BatchOutputName(const std::string &Folder, const std::string &Input, TOutputFormat Format)
{
    std::string name = ExtractFileName(Input);
    // For photo.jpg the extension is 4 of 9 characters, and the 5 that stay give photo.bmp.
    const std::string ext = ExtractFileExt(name);
    // A name that is all extension (".hidden") keeps it.
    if (!ext.empty() && ext.size() < name.size())
        name.resize(name.size() - ext.size());
    return IncludeTrailingPathDelimiter(Folder) + name + "." + FormatName(Format);
}

int RunConvert(THost &Host, const TConvertOptions &Options)
{
    if (!Options.Folder && Options.Output == "-" && IsTerminal(stdout))
        throw EUsageError("standard output is a terminal: name an OUTPUT file, or redirect it");
    // Before the search, so that a plug-in runner started for it has it too.
    if (!Options.Orient)
        SetEnvironmentVariable("LUMORA_NO_ORIENT", "1");
    Host.Search("*.spi");
    TSPIs &spis = Host.SPIs();
    spis.MacBinary = Options.MacBinary;
    spis.GraphicPreview = Options.Preview;
    // Has to follow the search, since only a loaded plug-in can be found by name.
    if (Options.Forced)
        spis.GraphicForcedLoader = &Host.FindImportPlugin(*Options.Forced);

    if (Options.Folder)
        return ConvertBatch(spis, Options);
    const TAttemptLog log(spis);
    try {
        Convert(spis, Options.Inputs.front(), Options.Output, *Options.Format, Options.Progress);
    } catch (...) {
        TellAttempts(log, "");
        throw;
    }
    return 0;
}
