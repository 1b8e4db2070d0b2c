// lumora-spi run as a process, against folders of fixture plug-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "Pictures.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

// The build passes these paths in as macros: the tool, the local memory library and plug-in runner
// that belong beside it, the scripted plug-in, and the folder of the other fixtures.
const std::string Tool = LUMORA_SPI;
const std::string LocalMemory = LUMORA_LOCALMEM;
const std::string Runner = LUMORA_RUNNER;
const std::string Scripted = LUMORA_SCRIPTED_SPI;
const std::string FixtureFolder = LUMORA_FIXTURE_SPI_DIR;

// Splits at line feeds. A final line feed adds no empty line, so empty text gives an empty list,
// and a carriage return would stay at the end of its line.
std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> lines;
    std::istringstream s(Text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// A fresh folder per test, an environment that reads no user's registry, and
// plug-in folders that hold exactly what the test puts there.
class LumoraSpi : public ::testing::Test {
protected:
    // Gives the test its folder and environment. Suite and test name together make the folder's
    // name, so tests running side by side in the same working folder do not share files. A "/" in
    // a parameterised name becomes "_", as it would otherwise start a subfolder.
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        // The tests compare paths in the tool's output as text, so links and dots are resolved
        // here. The weak form accepts a folder that does not exist yet.
        dir_ = fs::weakly_canonical(fs::current_path() / "tools-work" / name);
        // Clearing happens before the test and not after it, so nothing from an earlier run leaks
        // in and the files of the last run stay for inspection.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        // HOME, the configuration folder and the registry file point into the test's folder. PATH
        // is tested for null first, because a string cannot be built from a null pointer.
        env_ = {{"HOME", dir_.string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"LUMORA_HKCU", (dir_ / "HKCU.reg").string()},
                {"LANG", "C.UTF-8"},
                {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
        // A sanitizer build of the tool reports as the tests do.
        for (const char *option : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *value = std::getenv(option))
                env_[option] = value;
    }

    // Names a file in the test's folder. The tool is started with the same folder, so a relative
    // "a.bmp" in its arguments and Path("a.bmp") in a check mean the same file.
    std::string Path(const std::string &Name) const { return (dir_ / Name).string(); }

    // Copies plug-ins into a folder of the test; returns the folder.
    std::string PluginFolder(const std::string &Name, const std::vector<std::string> &Plugins)
    {
        // The folder is not emptied first, so a second call with the same name adds to it, and a
        // plug-in with the same file name replaces the earlier copy.
        fs::path folder = dir_ / Name;
        fs::create_directories(folder);
        for (const std::string &p : Plugins)
            fs::copy_file(p, folder / fs::path(p).filename(), fs::copy_options::overwrite_existing);
        return folder.string();
    }

    static std::string Fixture(const std::string &Name) { return FixtureFolder + "/" + Name + ".spi"; }

    // Susie's plug-in folder, as the registry names it.
    void SetSusieFolder(const std::string &Folder)
    {
        // The whole registry file is written anew, so a later call in the same test replaces the
        // earlier folder.
        WriteFile(Path("HKCU.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n\"Path\"=\"" +
                                        Folder + "\"\n");
    }

    // A copy of the tool in a folder of its own, so that its program folder
    // holds only the given plug-ins.
    std::string IsolatedTool(const std::vector<std::string> &Plugins)
    {
        // The tool cannot be copied alone: the local memory library and the runner go into the
        // same folder. An empty list gives a program folder without plug-ins, which keeps those
        // beside the built tool out of the results.
        std::string folder = PluginFolder("app", Plugins);
        fs::copy_file(Tool, fs::path(folder) / "lumora-spi", fs::copy_options::overwrite_existing);
        fs::copy_file(LocalMemory, fs::path(folder) / fs::path(LocalMemory).filename(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(Runner, fs::path(folder) / fs::path(Runner).filename(), fs::copy_options::overwrite_existing);
        // Later calls of Run start this copy, so a test has to isolate the tool before its first
        // run.
        program_ = folder + "/lumora-spi";
        return folder;
    }

    // Runs the tool in the test's folder and waits for its result. The program and environment are
    // read at the time of the call, so a test may change env_ or program_ between two runs. Input
    // is what the tool finds on standard input; by default it is empty.
    TToolResult Run(const std::vector<std::string> &Args, const std::string &Input = "")
    {
        return RunTool({program_, Args, env_, Input, dir_.string()});
    }

    // As Run, but with error output on a terminal, which is what makes the tool draw its progress
    // bar.
    TToolResult RunOnTerminal(const std::vector<std::string> &Args)
    {
        return RunTool({program_, Args, env_, "", dir_.string(), true});
    }

    // The test's folder, in resolved form; it is also the working folder of the tool.
    fs::path dir_;
    // The variables handed to the tool. SetUp assigns the map as a whole, so a derived fixture may
    // add its own just after that.
    std::map<std::string, std::string> env_;
    // The program Run starts: the built tool until IsolatedTool, or a test, names another one.
    std::string program_ = Tool;
};

// The progress of a decode that the scripted plug-in wins at offset 128.
const std::vector<std::string> MacBinaryProgress = {
    "progress\tstarting\t0\tLoading Graphic by Susie Plugin",
    "progress\trunning\t1\tSeeking enabled Susie Plugins",
    "progress\trunning\t1\tLoading by [scripted.spi]",
    "progress\trunning\t1\tLoading by [scripted.spi]",
    "progress\trunning\t2\t",
    "progress\trunning\t26\t",
    "progress\trunning\t99\t",
    "progress\tending\t100\tLoaded Graphic",
};

// The BMP file the tool writes for a 24-bit scripted picture.
std::string ScriptedBmp(int32_t Width, int32_t Height, int Seed)
{
    // Rows of a BMP are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes
    // 12, a width of 5 needs 15 and takes 16.
    const size_t stride = (static_cast<size_t>(Width) * 3 + 3) / 4 * 4;
    return BmpFile(Width, Height, 24, {}, ScriptedBits(stride * static_cast<size_t>(Height), Seed));
}

// Top row first, as a PNG holds it.
std::vector<uint8_t> ScriptedRgb24(uint32_t Width, uint32_t Height, int Seed)
{
    // The same padded row length as in the BMP, needed here to find where a row starts.
    const size_t stride = (Width * 3 + 3) / 4 * 4;
    const std::vector<uint8_t> bits = ScriptedBits(stride * Height, Seed);
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < Height; ++y) {
        // The bits hold the bottom row first, so the top row is the last one stored: with 5x3
        // pixels the stride is 16 and row 0 starts at byte 32.
        const uint8_t *row = bits.data() + (Height - 1 - y) * stride;
        for (uint32_t x = 0; x < Width; ++x) {
            // The bits hold blue, green, red; a PNG holds red, green, blue.
            rgb.push_back(row[3 * x + 2]);
            rgb.push_back(row[3 * x + 1]);
            rgb.push_back(row[3 * x]);
        }
    }
    return rgb;
}

// Compares the complete listing of a folder given by a mask. Import plug-ins are also registered
// by extension, while the other kinds are listed with their filter and register nothing.
TEST_F(LumoraSpi, PluginsListsAFolderOfFixturePluginsExactly)
{
    const std::string folder = PluginFolder(
        "spi", {Fixture("in_multi"), Fixture("in_trailing"), Fixture("am_full"), Fixture("xn"), Fixture("other_version")});
    // This one matches the mask but cannot be loaded. It has no block below and error output must
    // stay empty, so it has to be passed over silently.
    WriteFile(folder + "/broken.spi", "not a library");
    WriteFile(folder + "/readme.txt", "not matched by the mask");

    TToolResult r = Run({"plugins", folder + "/*.spi"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    struct TBlock {
        std::vector<std::string> Lines;
        std::vector<std::string> Registrations;
    };
    // The fields that import plug-ins share, up to the folder. The number in front is missing
    // because it depends on the listing order, which is known only after the run.
    const std::string in = "\tTInSPI\t00IN\tLumora test fixture\t" + folder;
    // The expected output for each file name: its header and filter lines, then its registrations.
    // Within one filter entry the extensions are registered last first, so "*.aaa;*.bbb" gives bbb
    // and then aaa. The trailing separator of "*.jpg;" yields an empty extension, which comes
    // first by the same rule.
    const std::map<std::string, TBlock> blocks = {
        {"in_multi.spi",
         {{in + "/in_multi.spi", "\t*.aaa;*.bbb\tFirst entry", "\t*.ccc\tSecond entry", "\t*.tar.gz;noext\tThird entry"},
          {"register\tbbb\tFirst entry\tTSPIBitmap", "register\taaa\tFirst entry\tTSPIBitmap",
           "register\tccc\tSecond entry\tTSPIBitmap", "register\tnoext\tThird entry\tTSPIBitmap",
           "register\ttar.gz\tThird entry\tTSPIBitmap"}}},
        {"in_trailing.spi",
         {{in + "/in_trailing.spi", "\t*.jpg;\tTrailing separator"},
          {"register\t\tTrailing separator\tTSPIBitmap", "register\tjpg\tTrailing separator\tTSPIBitmap"}}},
        {"am_full.spi", {{"\tTAmSPI\t00AM\tLumora test fixture\t" + folder + "/am_full.spi", "\t*.jpg\tJPG images"}, {}}},
        {"xn.spi", {{"\tTXnSPI\t00XN\tLumora test fixture\t" + folder + "/xn.spi", "\t*.jpg\tJPG images"}, {}}},
        {"other_version.spi",
         {{"\tTSPI\t00ZZ\tLumora test fixture\t" + folder + "/other_version.spi", "\t*.jpg\tJPG images"}, {}}},
    };

    // The collection keeps the order in which the folder lists its files;
    // take that order from the output, then every line must be as expected.
    std::vector<std::string> order;
    // What remains after leaving out tabbed, register and run lines are the plug-in headers, whose
    // last field is the full path. For a header that ends in "/spi/xn.spi" this keeps "xn.spi".
    for (const std::string &line : Lines(r.Out))
        if (!line.empty() && line[0] != '\t' && line.rfind("register\t", 0) != 0 && line.rfind("run\t", 0) != 0)
            order.push_back(fs::path(line.substr(line.rfind('\t') + 1)).filename().string());
    // Counting distinct names catches a missing plug-in, which the comparison below would not, as
    // it builds its expectation from the order found.
    ASSERT_EQ(std::set<std::string>(order.begin(), order.end()).size(), blocks.size()) << r.Out;

    std::vector<std::string> expected, registrations;
    for (size_t i = 0; i < order.size(); ++i) {
        // A name without a block must stop the test here, as at() below would throw for it.
        ASSERT_TRUE(blocks.count(order[i])) << order[i];
        const TBlock &block = blocks.at(order[i]);
        // The position in the output is the number the header must carry, so the numbering is
        // checked as well.
        expected.push_back(std::to_string(i) + block.Lines[0]);
        expected.insert(expected.end(), block.Lines.begin() + 1, block.Lines.end());
        registrations.insert(registrations.end(), block.Registrations.begin(), block.Registrations.end());
    }
    // Registrations come after the last plug-in block, in the same plug-in order.
    expected.insert(expected.end(), registrations.begin(), registrations.end());
    expected.push_back("run\trunner");
    EXPECT_EQ(Lines(r.Out), expected);
}

// The folder from the registry is searched first and the program's own folder second. The scripted
// plug-in lies in one and xn in the other, so the numbers 0 and 1 show the order.
TEST_F(LumoraSpi, PluginsSearchesSusiesFolderThenItsOwn)
{
    const std::string app = IsolatedTool({Fixture("xn")});
    const std::string susie = PluginFolder("susie", {Scripted});
    SetSusieFolder(susie);

    std::vector<std::string> expected = {
        "0\tTInSPI\t00IN\tLumora scripted test plug-in\t" + susie + "/scripted.spi",
        "\t*.sct\tScripted test pictures",
        "1\tTXnSPI\t00XN\tLumora test fixture\t" + app + "/xn.spi",
        "\t*.jpg\tJPG images",
        "register\tsct\tScripted test pictures\tTSPIBitmap",
        "run\tin-process",
    };
    // In process or in the runner, only the last line tells them apart.
    TToolResult r = Run({"plugins", "--in-process"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out), expected);
    // Everything but the line that tells how the plug-ins are run must be the same in both modes.
    expected.back() = "run\trunner";
    r = Run({"plugins"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out), expected);

    // Started through a link, as from an installed bin/, it still searches
    // the folder that holds the binary itself.
    fs::create_directory(Path("bin"));
    fs::create_symlink(program_, Path("bin/lumora-spi"));
    // Run now starts the link. The bin folder holds no plug-in, so finding xn again shows that the
    // link was followed to the real program folder.
    program_ = Path("bin/lumora-spi");
    r = Run({"plugins"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out), expected);
}

// Such a plug-in is an error, unlike a file that is no library at all: the command ends with exit
// code 1, prints no listing, and names the export and the plug-in.
TEST_F(LumoraSpi, APluginThatLacksARequiredExportEndsTheSearch)
{
    struct TCase {
        const char *Plugin;
        const char *Export;
    } cases[] = {{"no_plugininfo", "GetPluginInfo"}, {"in_no_picture", "GetPicture"}, {"am_no_getfile", "GetFile"}};
    for (const TCase &c : cases) {
        // A folder for each case, so that the search meets just this one plug-in.
        const std::string folder = PluginFolder(c.Plugin, {Fixture(c.Plugin)});
        TToolResult r = Run({"plugins", folder + "/*.spi"});
        EXPECT_EQ(r.ExitCode, 1) << c.Plugin;
        EXPECT_EQ(r.Out, "") << c.Plugin;
        EXPECT_EQ(r.Err, std::string(c.Export) + "は[" + folder + "/" + c.Plugin +
                             ".spi]では使えないSusie Plugin APIです\n");
    }

    // Convert searches as the viewer does, and stops as early.
    SetSusieFolder(PluginFolder("bad", {Fixture("no_plugininfo")}));
    // The input is sound, so the failure below can come only from the search for plug-ins.
    WriteFile(Path("a.sct"), ScriptedData("w=1 h=1"));
    TToolResult r = Run({"convert", "a.sct", "a.bmp"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "GetPluginInfoは[" + Path("bad") + "/no_plugininfo.spi]では使えないSusie Plugin APIです\n");
    // The search failed before anything was decoded, so no output file may appear.
    EXPECT_FALSE(fs::exists(Path("a.bmp")));
}

// The scripted data sits behind a MacBinary header of 128 bytes, so the plug-in refuses offset 0
// and accepts offset 128. That gives the two "Loading by" lines in the expected progress. The
// plug-in's own steps 0/4, 1/4 and 4/4 appear as 2, 26 and 99 percent.
TEST_F(LumoraSpi, ConvertReportsTheProgressOfADecodeAtOffset128)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("mac.sct"), MacBinary(ScriptedData("w=3 h=2 seed=5 prog=0/4,1/4,4/4")));

    TToolResult r = Run({"convert", "--progress", "mac.sct", "mac.bmp"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    // Progress goes to error output, which leaves standard output free for a picture.
    EXPECT_EQ(Lines(r.Err), MacBinaryProgress);
    EXPECT_EQ(ReadFile(Path("mac.bmp")), ScriptedBmp(3, 2, 5));
}

// The counterpart of the test before: with the option the data at offset 128 is not looked at, and
// the decode fails.
TEST_F(LumoraSpi, WithoutMacBinaryOnlyOffsetZeroIsTried)
{
    // Without this, plug-ins beside the built tool could add "Loading by" lines of their own to
    // the exact list below.
    IsolatedTool({});
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("mac.sct"), MacBinary(ScriptedData("w=3 h=2")));

    TToolResult r = Run({"convert", "--progress", "--no-macbinary", "mac.sct", "mac.bmp"});
    EXPECT_EQ(r.ExitCode, 1);
    // One "Loading by" line instead of two shows that a single offset was tried. The ending report
    // comes on failure too, ahead of the error message.
    EXPECT_EQ(Lines(r.Err), (std::vector<std::string>{
                                "progress\tstarting\t0\tLoading Graphic by Susie Plugin",
                                "progress\trunning\t1\tSeeking enabled Susie Plugins",
                                "progress\trunning\t1\tLoading by [scripted.spi]",
                                "progress\tending\t100\tLoaded Graphic",
                                "Susie Plugins could not decode",
                            }));
    EXPECT_FALSE(fs::exists(Path("mac.bmp")));
}

// "-" stands for standard input in the first place and for standard output in the second. With no
// file name to go by, the piped picture comes out as BMP.
TEST_F(LumoraSpi, ConvertReadsAPipeAndWritesStandardOutput)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    const std::string data = ScriptedData("w=5 h=3 seed=9");

    TToolResult bmp = Run({"convert", "-", "-"}, data);
    ASSERT_EQ(bmp.ExitCode, 0) << bmp.Err;
    EXPECT_EQ(bmp.Err, "");
    // The picture is compared byte for byte, so a stray message on standard output would fail
    // here.
    EXPECT_EQ(bmp.Out, ScriptedBmp(5, 3, 9));

    // Past a MacBinary header, and as PNG into a file.
    TToolResult png = Run({"convert", "--progress", "-", "pipe.png"}, MacBinary(data));
    ASSERT_EQ(png.ExitCode, 0) << png.Err;
    EXPECT_EQ(Lines(png.Err)[2], "progress\trunning\t1\tLoading by [scripted.spi]");
    EXPECT_EQ(Lines(png.Err)[3], "progress\trunning\t1\tLoading by [scripted.spi]");
    TRgbImage image = ReadPng(ReadFile(Path("pipe.png")));
    EXPECT_EQ(image.Width, 5u);
    EXPECT_EQ(image.Height, 3u);
    EXPECT_FALSE(image.Indexed);
    EXPECT_EQ(image.Rgb, ScriptedRgb24(5, 3, 9));
}

// Two good files stand around one that cannot be decoded and one that does not exist. Both good
// ones must be written, while the exit code still tells of the failures.
TEST_F(LumoraSpi, ABatchGoesOnAfterAFailedFile)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("a.sct"), ScriptedData("w=2 h=2 seed=1"));
    WriteFile(Path("bad.sct"), "this is no picture");
    WriteFile(Path("c.sct"), MacBinary(ScriptedData("w=4 h=1 seed=3")));
    fs::create_directory(Path("out"));

    TToolResult r = Run({"convert", "-o", "out", "--format", "png", "a.sct", "bad.sct", "missing.sct", "c.sct"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    // In a batch each message starts with the file it belongs to, and the messages keep the order
    // of the arguments.
    EXPECT_EQ(Lines(r.Err), (std::vector<std::string>{
                                "bad.sct: Susie Plugins could not decode",
                                "missing.sct: Cannot open file \"missing.sct\". No such file or directory",
                            }));
    EXPECT_EQ(ReadPng(ReadFile(Path("out/a.png"))).Rgb, ScriptedRgb24(2, 2, 1));
    EXPECT_EQ(ReadPng(ReadFile(Path("out/c.png"))).Rgb, ScriptedRgb24(4, 1, 3));
    EXPECT_FALSE(fs::exists(Path("out/bad.png")));
    EXPECT_FALSE(fs::exists(Path("out/missing.png")));
    // Just the two good pictures are in the folder, so no unfinished file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 2);
}

// The bar is drawn before each file with the number of files done, and cleared before a message,
// so that the message starts on an empty line.
TEST_F(LumoraSpi, ABatchDrawsAProgressBarOnlyOnATerminal)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("a.sct"), ScriptedData("w=1 h=1"));
    WriteFile(Path("bad.sct"), "garbage");
    fs::create_directory(Path("out"));
    // A carriage return goes back to the start of the line, and the escape sequence erases from
    // there to its end.
    const std::string clear = "\r\033[K";

    TToolResult r = RunOnTerminal({"convert", "-o", "out", "a.sct", "bad.sct"});
    EXPECT_EQ(r.ExitCode, 1);
    // The terminal ends lines with CR LF.
    EXPECT_EQ(r.Err, clear + "[..............................] 0/2 a.sct" + clear +
                         "[###############...............] 1/2 bad.sct" + clear +
                         "bad.sct: Susie Plugins could not decode\r\n" + clear +
                         "[##############################] 2/2 " + clear);

    // One file, or --progress, draws no bar.
    r = RunOnTerminal({"convert", "-o", "out", "a.sct"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    // Two inputs would draw a bar, so its absence here is due to --progress. The search for "/2 "
    // looks for the counter that a bar of two files would show.
    r = RunOnTerminal({"convert", "--progress", "-o", "out", "a.sct", "a.sct"});
    EXPECT_EQ(r.Err.find("/2 "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("progress\tending\t100\tLoaded Graphic"), std::string::npos) << r.Err;
}

// Binary data on a terminal is refused in both directions. Exit code 2 marks this as a mistake in
// how the tool was called, not as a failed conversion.
TEST_F(LumoraSpi, NoPictureGoesToOrComesFromATerminal)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("a.sct"), ScriptedData("w=1 h=1"));
    // The run is put together by hand because the helpers of the fixture do not offer these two
    // terminal switches.
    TToolRun run{program_, {"convert", "a.sct", "-"}, env_, "", dir_.string()};
    run.OutToTerminal = true;
    TToolResult r = RunTool(run);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "lumora-spi: standard output is a terminal: name an OUTPUT file, or redirect it\n");

    // Only the first list spells out its type: the element type is deduced from it, and a bare
    // inner list would give none.
    for (std::vector<std::string> args : {std::vector<std::string>{"convert", "-", "a.bmp"}, {"identify", "-"}}) {
        TToolRun fromTerminal{program_, args, env_, "", dir_.string()};
        fromTerminal.InFromTerminal = true;
        r = RunTool(fromTerminal);
        EXPECT_EQ(r.ExitCode, 2) << args[0];
        EXPECT_EQ(r.Err, "lumora-spi: standard input is a terminal: name an INPUT file, or pipe one in\n");
    }
    EXPECT_FALSE(fs::exists(Path("a.bmp")));
}

// Both inputs would become out/p.bmp. The second is refused with an error, and the first result
// stays.
TEST_F(LumoraSpi, ABatchNeverWritesOneOutputTwice)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    fs::create_directories(Path("x"));
    fs::create_directories(Path("y"));
    // Different seeds give different pixels, so the check at the end can tell which input the file
    // came from.
    WriteFile(Path("x/p.sct"), ScriptedData("w=1 h=1 seed=1"));
    WriteFile(Path("y/p.sct"), ScriptedData("w=1 h=1 seed=2"));
    fs::create_directory(Path("out"));

    TToolResult r = Run({"convert", "-o", "out", "x/p.sct", "y/p.sct"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "y/p.sct: out/p.bmp was already written from x/p.sct\n");
    EXPECT_EQ(ReadFile(Path("out/p.bmp")), ScriptedBmp(1, 1, 1));
}

// The output is the input's file name with its last extension replaced; a
// name that is all extension keeps it, and dots in a folder's name count not.
TEST_F(LumoraSpi, ABatchNamesEachOutputAfterItsInput)
{
    // Each name is converted in a batch and looked up under the expected output name.
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    fs::create_directories(Path("dir.d"));
    const std::pair<std::string, std::string> cases[] = {
        {"p.sct", "p.bmp"},
        {".sct", ".sct.bmp"},
        {"a.b.sct", "a.b.bmp"},
        {"photo.final.v2.sct", "photo.final.v2.bmp"},
        {"dir.d/pic.sct", "pic.bmp"},
        {"..sct", "..bmp"},
    };
    for (const auto &[input, output] : cases) {
        SCOPED_TRACE(input);
        // A fresh folder for each name, so the count of one file below proves that nothing was
        // written under another name.
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        WriteFile(Path(input), ScriptedData("w=1 h=1 seed=4"));
        TToolResult r = Run({"convert", "-o", "out", input});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadFile(Path("out/" + output)), ScriptedBmp(1, 1, 4));
        EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1);
    }
}

// Each palette depth must reach the PNG as an indexed picture of the same depth, with the colours
// unchanged. The expected pixels are worked out here from the scripted bits and colours.
TEST_F(LumoraSpi, PalettePicturesBecomePalettePngsOfTheirDepth)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        const uint32_t w = 7, h = 3;
        WriteFile(Path("p.sct"), ScriptedData("w=7 h=3 seed=11 bpp=" + std::to_string(bpp)));
        TToolResult r = Run({"convert", "p.sct", "p.png"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;

        // Rows are padded to 32 bits. For a width of 7 this gives 4 bytes at 1 bit (7 bits used),
        // 4 bytes at 4 bits (28 used) and 8 bytes at 8 bits (56 used).
        const size_t stride = (w * static_cast<size_t>(bpp) + 31) / 32 * 4;
        const std::vector<uint8_t> bits = ScriptedBits(stride * h, 11);
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < h; ++y) {
            // The bottom row is stored first, so the picture's top row is read from the end of the
            // bits.
            const uint8_t *row = bits.data() + (h - 1 - y) * stride;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t bit = x * static_cast<size_t>(bpp);
                // Pixels are packed from the high bits down. At 4 bits, pixel 1 starts at bit 4,
                // so the shift is 8 - 4 - 4 = 0 and the mask 15 takes the low half of byte 0. At 8
                // bits the shift is 0 and the mask 255.
                const int index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                uint8_t red, green, blue;
                ScriptedColor(index, red, green, blue);
                expected.insert(expected.end(), {red, green, blue});
            }
        }
        TRgbImage image = ReadPng(ReadFile(Path("p.png")));
        // The colours alone would also match in a true-colour PNG, so the palette and its depth
        // are checked separately.
        EXPECT_TRUE(image.Indexed);
        EXPECT_EQ(image.BitDepth, bpp);
        EXPECT_EQ(image.Rgb, expected);
    }
}

// The fourth byte of a 32-bit pixel is its alpha value, and it has to arrive in the PNG.
TEST_F(LumoraSpi, ThirtyTwoBitPicturesKeepTheirTransparency)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("a.sct"), ScriptedData("w=3 h=2 bpp=32 seed=1"));
    TToolResult r = Run({"convert", "a.sct", "a.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // 3 pixels of 4 bytes in 2 rows. A row takes 12 bytes, which is a multiple of four already, so
    // there is no padding.
    const std::vector<uint8_t> bits = ScriptedBits(3 * 4 * 2, 1);
    std::vector<uint8_t> rgb, alpha;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Row 0 of the picture is the second stored row, so it starts at byte 12.
            const uint8_t *p = bits.data() + (1 - y) * 12 + x * 4;
            // Stored as blue, green, red, alpha.
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
            alpha.push_back(p[3]);
        }
    TRgbImage image = ReadPng(ReadFile(Path("a.png")));
    EXPECT_TRUE(image.HasAlpha);
    EXPECT_EQ(image.Rgb, rgb);
    EXPECT_EQ(image.Alpha, alpha);

    // A fourth byte that is zero everywhere is unused, not transparent.
    std::vector<uint8_t> opaque = {1, 2, 3, 0, 4, 5, 6, 0};
    WriteFile(Path("b.bmp"), BmpFile(1, 2, 32, {}, opaque));
    r = Run({"convert", "b.bmp", "b.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    image = ReadPng(ReadFile(Path("b.png")));
    EXPECT_FALSE(image.HasAlpha);
    // The second stored pixel {4, 5, 6} is the top row, and its bytes turn round to 6, 5, 4; the
    // first follows as 3, 2, 1.
    EXPECT_EQ(image.Rgb, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

// Checks --forced and --preview by their effect on the picture and on the progress lines.
TEST_F(LumoraSpi, TheOptionsReachTheDecode)
{
    IsolatedTool({});
    // in_fx takes .fx files and would be tried first for one, which gives --forced something to
    // override.
    SetSusieFolder(PluginFolder("susie", {Scripted, Fixture("in_fx")}));
    // A picture whose extension no plug-in names, decoded by the forced one.
    WriteFile(Path("pic.xyz"), ScriptedData("w=2 h=1 seed=4"));
    // Forcing a plug-in does not lift the check of the extension: .xyz belongs to no loaded
    // plug-in, so the file is refused.
    TToolResult forced = Run({"convert", "--forced", "scripted.spi", "pic.xyz", "pic.bmp"});
    EXPECT_EQ(forced.ExitCode, 1);
    EXPECT_EQ(forced.Err, "拡張子 .xyz の画像形式は処理できません\n");

    WriteFile(Path("pic.fx"), ScriptedData("w=2 h=1 seed=4"));
    // The plug-in may be named by its full path as well as by its file name.
    forced = Run({"convert", "--progress", "--forced", Path("susie/scripted.spi"), "pic.fx", "pic.bmp"});
    ASSERT_EQ(forced.ExitCode, 0) << forced.Err;
    // The first plug-in tried is the forced one, although the extension belongs to in_fx.
    EXPECT_EQ(Lines(forced.Err)[2], "progress\trunning\t1\tLoading by [scripted.spi]");
    EXPECT_EQ(ReadFile(Path("pic.bmp")), ScriptedBmp(2, 1, 4));

    // With --preview the plug-in's preview is the picture.
    WriteFile(Path("prev.sct"), ScriptedData("w=6 h=6 pw=2 ph=3 seed=2"));
    TToolResult preview = Run({"convert", "--preview", "prev.sct", "prev.bmp"});
    ASSERT_EQ(preview.ExitCode, 0) << preview.Err;
    TToolResult full = Run({"identify", "prev.sct"});
    EXPECT_EQ(Lines(full.Out).back(), "picture\t6\t6\t24\t" + Path("susie") + "/scripted.spi");
    // In a BMP file the width and the height are four bytes each, lowest byte first, from offset
    // 18: 14 bytes of file header and 4 of header size come before them. The size is asserted
    // first because substr throws when its start lies beyond the end.
    const std::string bmp = ReadFile(Path("prev.bmp"));
    ASSERT_GE(bmp.size(), 26u);
    EXPECT_EQ(bmp.substr(18, 8), std::string("\x02\0\0\0\x03\0\0\0", 8));
}

// Checks the records of identify. A candidate line gives plug-in, offset and its answer to whether
// it supports the data; an attempt line gives plug-in, offset, result and its meaning; the picture
// line gives width, height, bit count and decoder.
TEST_F(LumoraSpi, IdentifyShowsEveryCandidateAndTheDecoder)
{
    // The scripted plug-in lies in Susie's folder and in_fx in the program's, so the scripted one
    // comes first in the collection. An order that differs from this is due to the file's
    // extension.
    const std::string app = IsolatedTool({Fixture("in_fx")});
    const std::string susie = PluginFolder("susie", {Scripted});
    SetSusieFolder(susie);
    const std::string scripted = susie + "/scripted.spi", fx = app + "/in_fx.spi";
    // A 2x2 picture of 24 bits: 6 bytes a row, padded to 8, make 16 bytes.
    const std::string bmp = BmpFile(2, 2, 24, {}, std::vector<uint8_t>(16, 0x80));
    WriteFile(Path("mac.sct"), MacBinary(ScriptedData("w=3 h=2")));
    WriteFile(Path("pic.fx"), ScriptedData("w=4 h=5 bpp=8"));
    WriteFile(Path("pic.bmp"), bmp);
    WriteFile(Path("bmp.sct"), bmp);

    // The plug-ins that name the file's extension are listed first, then the rest, each with
    // offsets 0 and 128. An answer of 0 means no and leads to no attempt; any other answer, such
    // as 1 or 44, counts as yes. An empty decoder field means that no plug-in made the picture.
    struct TCase {
        std::string Input;
        std::vector<std::string> Lines;
    } cases[] = {
        // The scripted plug-in names .sct and wins at offset 128.
        {"mac.sct",
         {scripted + "\t0\t0", scripted + "\t128\t1", fx + "\t0\t44", fx + "\t128\t44",
          "attempt\t" + scripted + "\t128\t0\tsuccess", "picture\t3\t2\t24\t" + scripted}},
        // in_fx names .fx and says yes to everything, but decodes nothing.
        {"pic.fx",
         {fx + "\t0\t44", fx + "\t128\t44", scripted + "\t0\t1", scripted + "\t128\t0",
          "attempt\t" + fx + "\t0\t42\tunknown result", "attempt\t" + fx + "\t128\t42\tunknown result",
          "attempt\t" + scripted + "\t0\t0\tsuccess", "picture\t4\t5\t8\t" + scripted}},
        // No plug-in names .bmp: the platform's own bitmap reads it first.
        {"pic.bmp", {scripted + "\t0\t0", scripted + "\t128\t0", fx + "\t0\t44", fx + "\t128\t44", "picture\t2\t2\t24\t"}},
        // The plug-ins are tried first and fail; then the bitmap class reads it.
        {"bmp.sct",
         {scripted + "\t0\t0", scripted + "\t128\t0", fx + "\t0\t44", fx + "\t128\t44",
          "attempt\t" + fx + "\t0\t42\tunknown result", "attempt\t" + fx + "\t128\t42\tunknown result",
          "picture\t2\t2\t24\t"}},
    };
    for (const TCase &c : cases) {
        TToolResult r = Run({"identify", c.Input});
        EXPECT_EQ(r.ExitCode, 0) << c.Input << ": " << r.Err;
        EXPECT_EQ(Lines(r.Out), c.Lines) << c.Input;
    }

    // Standard input is an unnamed stream: every import plug-in in collection order.
    TToolResult r = Run({"identify", "-"}, ScriptedData("w=1 h=1"));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // With no extension to go by, the scripted plug-in comes first simply because it is first in
    // the collection. Its success at offset 0 ends the attempts, so in_fx is a candidate but is
    // not called for a picture.
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{scripted + "\t0\t1", scripted + "\t128\t0", fx + "\t0\t44",
                                                       fx + "\t128\t44", "attempt\t" + scripted + "\t0\t0\tsuccess",
                                                       "picture\t1\t1\t24\t" + scripted}));

    // An icon has no DIB to tell its bit count; it converts as the entry shown.
    std::string icon("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0\x30\0\0\0\x16\0\0\0", 22);
    // Without its file header of 14 bytes the BMP is the bare bitmap an icon entry holds. An icon
    // gives its height doubled, to count the mask as well, so 1x2 means one pixel: the first four
    // bytes are its colour and the last four its mask.
    icon += BmpFile(1, 2, 32, {}, {1, 2, 3, 255, 0, 0, 0, 0}).substr(14);
    WriteFile(Path("x.ico"), icon);
    r = Run({"identify", "x.ico"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The bit count is 0 and the decoder is empty.
    EXPECT_EQ(Lines(r.Out).back(), "picture\t1\t1\t0\t");
    r = Run({"convert", "x.ico", "x.png"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    TRgbImage converted = ReadPng(ReadFile(Path("x.png")));
    // The blue, green, red bytes 1, 2, 3 come out as red 3, green 2, blue 1, with 255 as alpha.
    EXPECT_EQ(converted.Rgb, (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(converted.Alpha, (std::vector<uint8_t>{255}));

    // A picture nothing decodes: the candidates and in_fx's attempts, then the error.
    WriteFile(Path("bad.sct"), "garbage");
    r = Run({"identify", "bad.sct"});
    EXPECT_EQ(r.ExitCode, 1);
    // Two plug-ins at two offsets make four candidate lines, and in_fx answers yes at both
    // offsets, which adds two attempts. There is no picture line.
    EXPECT_EQ(Lines(r.Out).size(), 6u);
    EXPECT_EQ(r.Err, "Susie Plugins could not decode\n");
}

// "could not decode" stays the message; before it each plug-in that took
// the head says what its picture call returned.
TEST_F(LumoraSpi, AFailedDecodeTellsEachAttemptsResult)
{
    // Keeps other plug-ins out, as the error output is compared as a whole.
    IsolatedTool({});
    const std::string susie = PluginFolder("susie", {Scripted});
    SetSusieFolder(susie);
    // In the message the offset appears just when it is not 0, as in "at 128"; the record of
    // identify gives it in each case. The last row has a plug-in that reports success, result 0,
    // but whose blocks hold no usable picture, which also counts as a failed attempt.
    struct TCase {
        std::string Data;
        std::string Said;    // by convert, before "Susie Plugins could not decode"
        std::string Record;  // by identify, after the candidates
    } cases[] = {
        {ScriptedData("pic=3"), "scripted.spi: 3 (broken data)", "0\t3\tbroken data"},
        {ScriptedData("pic=4"), "scripted.spi: 4 (out of memory)", "0\t4\tout of memory"},
        {ScriptedData("pic=-1"), "scripted.spi: -1 (not implemented)", "0\t-1\tnot implemented"},
        {ScriptedData("pic=77"), "scripted.spi: 77 (unknown result)", "0\t77\tunknown result"},
        {MacBinary(ScriptedData("pic=2")), "scripted.spi at 128: 2 (unknown format)", "128\t2\tunknown format"},
        {ScriptedData("w=4 h=2 bitssz=3"), "scripted.spi: 0 (no picture in its blocks)",
         "0\t0\tno picture in its blocks"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Said);
        WriteFile(Path("bad.sct"), c.Data);
        TToolResult r = Run({"convert", "bad.sct", "bad.bmp"});
        EXPECT_EQ(r.ExitCode, 1);
        // The attempt's result comes first and the general message stays last.
        EXPECT_EQ(r.Err, c.Said + "\nSusie Plugins could not decode\n");

        fs::create_directories(Path("out"));
        r = Run({"convert", "-o", "out", "bad.sct"});
        EXPECT_EQ(r.ExitCode, 1);
        // In a batch both lines carry the file name, so they can be told apart from those of other
        // files.
        EXPECT_EQ(r.Err, "bad.sct: " + c.Said + "\nbad.sct: Susie Plugins could not decode\n");

        // identify puts the attempt into its records on standard output, so its error output holds
        // just the general message.
        r = Run({"identify", "bad.sct"});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(Lines(r.Out).back(), "attempt\t" + susie + "/scripted.spi\t" + c.Record);
        EXPECT_EQ(r.Err, "Susie Plugins could not decode\n");
    }
    // Data no plug-in takes has no attempt to tell of.
    WriteFile(Path("bad.sct"), "garbage");
    // The plug-in answered no at both offsets, so its picture call was not made and there is no
    // result to show.
    TToolResult r = Run({"convert", "bad.sct", "bad.bmp"});
    EXPECT_EQ(r.Err, "Susie Plugins could not decode\n");
}

// Runs a table of failing command lines and compares the exit code and the complete error text.
// Code 2 stands for a command line that makes no sense, code 1 for a command that was understood
// and then failed.
TEST_F(LumoraSpi, EveryErrorHasItsMessageAndExitCode)
{
    IsolatedTool({});
    // xn is loaded but is no import plug-in, which the case that forces it needs.
    SetSusieFolder(PluginFolder("susie", {Scripted, Fixture("xn")}));
    WriteFile(Path("a.sct"), ScriptedData("w=1 h=1"));
    WriteFile(Path("bad.sct"), "garbage");
    WriteFile(Path("pic.xyz"), "whatever");
    // A folder with a picture's name: it exists, but reading it as a file must fail with a message
    // of its own.
    fs::create_directory(Path("folder.sct"));

    struct TCase {
        std::vector<std::string> Args;
        int ExitCode;
        std::string Err;
    } cases[] = {
        {{}, 2, "lumora-spi: a command is missing (see lumora-spi --help)"},
        {{"frobnicate"}, 2, "lumora-spi: unknown command 'frobnicate' (see lumora-spi --help)"},
        {{"convert", "--bogus", "a.sct", "a.bmp"}, 2,
         "lumora-spi: unknown option '--bogus' (see lumora-spi convert --help)"},
        {{"convert", "a.sct"}, 2,
         "lumora-spi: convert needs INPUT and OUTPUT, or -o FOLDER and one or more INPUTs (see lumora-spi convert "
         "--help)"},
        {{"convert", "a.sct", "a.gif"}, 2,
         "lumora-spi: cannot tell the format of 'a.gif': name it .bmp or .png, or use --format"},
        {{"convert", "--format", "jpg", "a.sct", "a.bmp"}, 2, "lumora-spi: unknown format 'jpg' (bmp or png)"},
        {{"convert", "a.sct", "a.bmp", "--forced"}, 2,
         "lumora-spi: --forced needs a value (see lumora-spi convert --help)"},
        {{"convert", "-o", "out", "-"}, 2,
         "lumora-spi: standard input cannot be converted into a folder (see lumora-spi convert --help)"},
        {{"identify"}, 2, "lumora-spi: an argument is missing (see lumora-spi identify --help)"},
        {{"plugins", "a", "b"}, 2, "lumora-spi: too many arguments (see lumora-spi plugins --help)"},
        {{"convert", "missing.sct", "a.bmp"}, 1, "Cannot open file \"missing.sct\". No such file or directory"},
        {{"convert", "folder.sct", "a.bmp"}, 1, "Cannot open file \"folder.sct\". Is a directory"},
        {{"convert", "pic.xyz", "a.bmp"}, 1, "拡張子 .xyz の画像形式は処理できません"},
        {{"convert", "bad.sct", "a.bmp"}, 1, "Susie Plugins could not decode"},
        {{"convert", "-", "a.bmp"}, 1, "Susie Plugins could not decode"},
        {{"convert", "--forced", "nothing.spi", "a.sct", "a.bmp"}, 1, "No plug-in named nothing.spi is loaded"},
        {{"convert", "--forced", "xn.spi", "a.sct", "a.bmp"}, 1, Path("susie") + "/xn.spi is not an import plug-in"},
        {{"convert", "a.sct", "nowhere/a.bmp"}, 1, "Cannot create file \"nowhere/a.bmp\". No such file or directory"},
        {{"convert", "-o", "nowhere", "a.sct"}, 1, "The output folder \"nowhere\" does not exist"},
        {{"identify", "missing.sct"}, 1, "Cannot open file \"missing.sct\". No such file or directory"},
    };
    for (const TCase &c : cases) {
        TToolResult r = Run(c.Args);
        // The arguments joined into one text, so that a failed check names its command line.
        std::string args;
        for (const std::string &a : c.Args)
            args += " " + a;
        EXPECT_EQ(r.ExitCode, c.ExitCode) << args;
        EXPECT_EQ(r.Err, c.Err + "\n") << args;
        // No case may leave an output file, not even those whose input is sound. As the cases
        // share one folder, a file left by one would also fail the cases after it.
        EXPECT_FALSE(fs::exists(Path("a.bmp"))) << args;
    }
}

// An existing output is replaced only by a finished picture.
TEST_F(LumoraSpi, AFailedConversionLeavesTheOldOutput)
{
    SetSusieFolder(PluginFolder("susie", {Scripted}));
    WriteFile(Path("bad.sct"), "garbage");
    WriteFile(Path("keep.bmp"), "the old picture");
    TToolResult r = Run({"convert", "bad.sct", "keep.bmp"});
    EXPECT_EQ(r.ExitCode, 1);
    // The input could not be decoded, so the old content must be there unchanged.
    EXPECT_EQ(ReadFile(Path("keep.bmp")), "the old picture");

    WriteFile(Path("a.sct"), ScriptedData("w=1 h=1"));
    r = Run({"convert", "a.sct", "keep.bmp"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The data names no seed, which is the same as seed 0.
    EXPECT_EQ(ReadFile(Path("keep.bmp")), ScriptedBmp(1, 1, 0));
    // No ".part" file may stay beside the finished picture.
    EXPECT_FALSE(fs::exists(Path("keep.bmp.part")));
}

// The tool as built, beside Lumora's own plug-ins in the build root.
TEST_F(LumoraSpi, APngRoundTripsThroughLumorasOwnPlugin)
{
    // The plug-in is looked for beside the built tool, so this test runs the tool in place and
    // sets no Susie folder.
    const std::string plugin = (fs::path(Tool).parent_path() / "ifpng.spi").string();
    // Without the plug-in there is nothing to test, so the test counts as skipped and not as
    // failed.
    if (!fs::exists(plugin))
        GTEST_SKIP() << "ifpng.spi is not built";
    // 15 pixels with three different courses of values, so swapped channels or rows would show.
    // The largest values, 14 * 17 = 238 and 14 * 14 = 196, still fit a byte.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 5 * 3; ++i)
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 9),
                               static_cast<uint8_t>(i * i)});
    WriteFile(Path("in.png"), PngFile(5, 3, rgb, false));

    TToolResult r = Run({"identify", "in.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The plug-in is the first candidate and answers yes at offset 0.
    EXPECT_EQ(Lines(r.Out).front(), plugin + "\t0\t1");
    EXPECT_EQ(Lines(r.Out).back(), "picture\t5\t3\t24\t" + plugin);

    r = Run({"convert", "in.png", "out.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    TRgbImage image = ReadPng(ReadFile(Path("out.png")));
    EXPECT_EQ(image.Width, 5u);
    EXPECT_EQ(image.Height, 3u);
    // PNG keeps its samples without loss, so the pixels must be equal and not just close.
    EXPECT_EQ(image.Rgb, rgb);

    r = Run({"convert", "in.png", "-"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<uint8_t> bits;
    // The expected BMP bits: bottom row first, blue before red. 5 pixels take 15 bytes, and one
    // zero byte pads the row to 16.
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) {
            const uint8_t *p = rgb.data() + (y * 5 + x) * 3;
            bits.insert(bits.end(), {p[2], p[1], p[0]});
        }
        bits.insert(bits.end(), {0});
    }
    const std::string bmp = r.Out;
    // 54 bytes are the file header of 14 and the picture header of 40, followed by 3 rows of 16
    // bytes. The size is asserted before the bits behind the headers are cut out.
    ASSERT_EQ(bmp.size(), 54u + bits.size());
    EXPECT_EQ(bmp.substr(54), std::string(bits.begin(), bits.end()));
}

// Plug-ins that crash or hang at different calls are loaded together. The tool must outlive them,
// name the plug-in and the call that failed, and still use the plug-ins that work.
TEST_F(LumoraSpi, PluginsThatCrashOrHangTakeNothingDown)
{
    const std::string plugin = (fs::path(Tool).parent_path() / "ifpng.spi").string();
    if (!fs::exists(plugin))
        GTEST_SKIP() << "ifpng.spi is not built";
    const std::vector<std::string> hostile = {"crash_info", "crash_issupported", "crash_getpicture",
                                              "hang_getpicture"};
    std::vector<std::string> files;
    for (const std::string &name : hostile)
        files.push_back(Fixture(name));
    const std::string susie = PluginFolder("susie", files);
    SetSusieFolder(susie);
    // The limit in seconds for an answer. A short one keeps the hanging plug-in from holding up
    // the test.
    env_["LUMORA_PLUGIN_TIMEOUT"] = "3";

    TToolResult r = Run({"plugins"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // crash_info crashes while it is being loaded, so it cannot be listed. The others load
    // normally and fail at a later call, so they must be in the list.
    for (const std::string &name : hostile)
        EXPECT_EQ(r.Out.find(susie + "/" + name + ".spi") != std::string::npos, name != "crash_info") << name;
    // Signal 11 is a segmentation fault on Linux. It ended the runner, and the tool itself went on
    // to exit code 0.
    EXPECT_NE(r.Err.find(susie + "/crash_info.spi: its load: the runner ended with signal 11"), std::string::npos)
        << r.Err;

    // A PNG named as the hostile plug-ins' own pictures meets them first.
    std::vector<uint8_t> rgb;
    // 24 samples, the largest 23 * 11 = 253, so no value wraps around.
    for (int i = 0; i < 4 * 2 * 3; ++i)
        rgb.push_back(static_cast<uint8_t>(i * 11));
    WriteFile(Path("in.hst"), PngFile(4, 2, rgb, false));
    r = Run({"convert", "in.hst", "out.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The crash is reported, yet the conversion succeeds, because a plug-in that can read PNG is
    // still asked afterwards.
    EXPECT_NE(r.Err.find(susie + "/crash_issupported.spi: IsSupported: the runner ended with signal 11"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(ReadPng(ReadFile(Path("out.png"))).Rgb, rgb);

    // Data the hostile plug-ins accept as their own, so that their picture calls are reached;
    // nothing else can decode it.
    WriteFile(Path("own.hst"), "HOSTILE picture");
    const auto start = std::chrono::steady_clock::now();
    r = Run({"convert", "own.hst", "own.bmp"});
    // The limit is 3 seconds for an answer, so 20 leaves room for starting runners anew and still
    // catches a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.ExitCode, 1);
    const std::vector<std::string> lines = Lines(r.Err);
    ASSERT_FALSE(lines.empty());
    // The reports about the runners come first, and the usual message closes the output.
    EXPECT_EQ(lines.back(), "Susie Plugins could not decode");
    EXPECT_NE(r.Err.find(susie + "/crash_getpicture.spi: GetPicture: the runner ended with signal 11"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find(susie + "/hang_getpicture.spi: GetPicture: the runner did not answer within 3 s"),
              std::string::npos)
        << r.Err;
    // A crash or a timeout in the picture call must not leave an output file.
    EXPECT_FALSE(fs::exists(Path("own.bmp")));
}

// A damaged picture is written with a warning and identified as damaged; an
// oriented one comes out upright unless --no-orient says otherwise, also
// through the plug-in runner, which inherits the switch.
TEST_F(LumoraSpi, DamagedAndOrientedPicturesThroughLumorasOwnPlugin)
{
    const std::string plugin = (fs::path(Tool).parent_path() / "ifpng.spi").string();
    if (!fs::exists(plugin))
        GTEST_SKIP() << "ifpng.spi is not built";
    // Noise hardly compresses, so the file's length is spread evenly over the rows and a cut at 60
    // percent loses about the lower 40 percent of them. The generator has a fixed seed and gives
    // the same picture in each run; its unsigned overflow wraps by definition.
    std::vector<uint8_t> noise(320 * 64 * 3);
    uint32_t seed = 5;
    for (uint8_t &sample : noise)
        sample = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string whole = PngFile(320, 64, noise, false);
    const std::string cut = whole.substr(0, whole.size() * 6 / 10);
    WriteFile(Path("cut.png"), cut);

    // The damage has to be noticed in a named file as well as in piped data.
    for (const std::string input : {"cut.png", "-"}) {
        SCOPED_TRACE(input);
        TToolResult r = Run({"identify", input}, input == "-" ? cut : "");
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // The record of a damaged picture ends with one more field, and the exit code stays 0.
        EXPECT_EQ(Lines(r.Out).back(), "picture\t320\t64\t24\t" + plugin + "\tdamaged");
    }
    TToolResult r = Run({"convert", "cut.png", "out.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "cut.png: damaged: written as far as it could be decoded, the rest filled in\n");
    TRgbImage image = ReadPng(ReadFile(Path("out.png")));
    // The comparison below reads from both buffers by position, so their sizes must agree first.
    ASSERT_EQ(image.Rgb.size(), noise.size());
    // The first ten rows lie well before the cut and must be exact; the last sample lies behind it
    // and holds the fill value.
    EXPECT_TRUE(std::equal(noise.begin(), noise.begin() + 320 * 3 * 10, image.Rgb.begin())) << "the top rows";
    EXPECT_EQ(image.Rgb.back(), 128) << "the fill";

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 5 * 3 * 3; ++i)
        rgb.push_back(static_cast<uint8_t>(i * 5));
    // EXIF orientation 6 asks for a quarter turn clockwise, so the stored 5x3 pixels are shown as
    // 3x5.
    WriteFile(Path("turned.png"), WithExifOrientation(PngFile(5, 3, rgb, false), 6));
    r = Run({"identify", "turned.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // identify reports the size after turning, as convert would write it.
    EXPECT_EQ(Lines(r.Out).back(), "picture\t3\t5\t24\t" + plugin);
    r = Run({"convert", "turned.png", "upright.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    image = ReadPng(ReadFile(Path("upright.png")));
    EXPECT_EQ(image.Width, 3u);
    EXPECT_EQ(image.Height, 5u);
    // Turned clockwise: the stored bottom-left pixel is now the top-left.
    EXPECT_TRUE(std::equal(image.Rgb.begin(), image.Rgb.begin() + 3, rgb.begin() + 2 * 5 * 3));
    // With the switch the pixels come out as they are stored, in size and in order.
    r = Run({"convert", "--no-orient", "turned.png", "stored.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    image = ReadPng(ReadFile(Path("stored.png")));
    EXPECT_EQ(image.Width, 5u);
    EXPECT_EQ(image.Rgb, rgb);
}

// A PNG picture inside a BMP file and an icon's PNG entry reach Lumora's own
// plug-in through the picture-format registry.
TEST_F(LumoraSpi, PngInsideABmpOrAnIconDecodesThroughLumorasOwnPlugin)
{
    const std::string plugin = (fs::path(Tool).parent_path() / "ifpng.spi").string();
    if (!fs::exists(plugin))
        GTEST_SKIP() << "ifpng.spi is not built";
    // 12 pixels, every third of them fully transparent and the rest opaque.
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4 * 3; ++i)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 20), static_cast<uint8_t>(200 - i * 9),
                                 static_cast<uint8_t>(i * i), static_cast<uint8_t>(i % 3 == 0 ? 0 : 255)});
    const std::string png = PngFile(4, 3, rgba, true);
    // The colours and the alpha values are split up, because the image that is read back holds
    // them apart.
    std::vector<uint8_t> rgb, alpha;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 3);
        alpha.push_back(rgba[i + 3]);
    }

    // A 40-byte header, its image size the PNG file's, with BI_PNG.
    std::string bmp = BmpFile(4, 3, 0, {}, std::vector<uint8_t>(png.begin(), png.end()));
    // The compression field lies 16 bytes into the picture header, which follows 14 bytes of file
    // header. It is stored lowest byte first, so setting this one byte is enough.
    bmp[14 + 16] = 5;
    WriteFile(Path("inside.bmp"), bmp);
    const auto size = static_cast<uint32_t>(png.size());
    // An icon whose only entry is the PNG file.
    std::string ico("\0\0\1\0\1\0\4\3\0\0\1\0\x20\0", 14);
    // The last two fields of the icon entry, lowest byte first: the length of the PNG data and its
    // offset. The 14 bytes so far and these 8 make 22, which is where the PNG file begins.
    for (uint32_t v : {size, 22u})
        for (int i = 0; i < 4; ++i)
            ico.push_back(static_cast<char>(v >> (8 * i)));
    WriteFile(Path("entry.ico"), ico + png);

    // Both inputs hold the same PNG file, so one set of expectations serves for both.
    for (const char *input : {"inside.bmp", "entry.ico"}) {
        TToolResult r = Run({"convert", input, "out.png"});
        ASSERT_EQ(r.ExitCode, 0) << input << ": " << r.Err;
        TRgbImage image = ReadPng(ReadFile(Path("out.png")));
        EXPECT_EQ(image.Width, 4u) << input;
        EXPECT_EQ(image.Height, 3u) << input;
        EXPECT_EQ(image.Alpha, alpha) << input;
        // Where a pixel is transparent only its alpha counts.
        for (size_t i = 0; i < alpha.size(); ++i) {
            if (alpha[i] == 0)
                continue;
            // Three colour bytes for each alpha value, so pixel 2 starts at byte 6.
            const auto at = static_cast<long>(3 * i);
            EXPECT_EQ(std::vector<uint8_t>(image.Rgb.begin() + at, image.Rgb.begin() + at + 3),
                      std::vector<uint8_t>(rgb.begin() + at, rgb.begin() + at + 3))
                << input << " pixel " << i;
        }
    }
}

// Help that was asked for is a result: it goes to standard output with exit code 0, while a wrong
// command line reports on error output with code 2.
TEST_F(LumoraSpi, HelpGoesToStandardOutput)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"plugins", "--help"},
                                          {"convert", "--help"}, {"identify", "--help"}}) {
        TToolResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(r.Err, "");
        // A search limited to position 0 gives 0 only if the text starts with the usage line.
        // General help shows COMMAND where the others show the command's name.
        EXPECT_EQ(r.Out.rfind("Usage: lumora-spi " + (args.size() > 1 ? args[0] : std::string("COMMAND")), 0), 0u)
            << r.Out;
    }
}


// Windows DLL plug-ins: the scripted fixture cross-built from the same source
// (i686 *.spi, x86-64 *.sph), run by the Windows runners under Wine.
class WindowsPlugins : public LumoraSpi {
protected:
    // Skips the test when the Windows fixtures or Wine are absent; a skip in SetUp keeps the test
    // body from running. The base SetUp has to come first, as it assigns env_ anew and would drop
    // the cache folder added at the end.
    void SetUp() override
    {
        LumoraSpi::SetUp();
        if (std::string(LUMORA_WINDOWS_FIXTURE_DIR).empty() || !fs::exists(WindowsFixture("scripted.spi")))
            GTEST_SKIP() << "the Windows runners are not built (no mingw-w64)";
        if (!HasWine())
            GTEST_SKIP() << "Wine is not installed";
        // One Lumora prefix for every test: making one takes seconds.
        env_["XDG_CACHE_HOME"] = LUMORA_TEST_WINE_CACHE;
    }

    // Looks for an entry named "wine" in the folders of PATH without starting anything. Empty
    // entries are passed over, and an unset PATH counts as an empty one.
    static bool HasWine()
    {
        const char *path = std::getenv("PATH");
        std::istringstream folders(path != nullptr ? path : "");
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty() && fs::exists(fs::path(folder) / "wine"))
                return true;
        return false;
    }

    // The path of a plug-in built for Windows; the caller gives the ending, since it tells the
    // 32-bit from the 64-bit build.
    static std::string WindowsFixture(const std::string &Name)
    {
        return std::string(LUMORA_WINDOWS_FIXTURE_DIR) + "/" + Name;
    }

    // The tool beside the runners of every kind, or without the Windows ones.
    enum class TRunners : uint8_t { rAll, rLinuxOnly };
    // Sets up the isolated tool with or without the Windows runners. A test may call it again to
    // change that: files are overwritten, and removing a runner that is not there is no error.
    void ToolWith(TRunners Runners)
    {
        IsolatedTool({});
        const fs::path folder = fs::path(program_).parent_path();
        for (const char *runner : {"lumora-plugin-runner-i686.exe", "lumora-plugin-runner-x86_64.exe"}) {
            if (Runners == TRunners::rAll)
                fs::copy_file(fs::path(Runner).parent_path() / runner, folder / runner,
                              fs::copy_options::overwrite_existing);
            else
                fs::remove(folder / runner);
        }
    }
};

// Windows plug-ins have to look in the listing just like ELF ones, with the same types, filters
// and registrations.
TEST_F(WindowsPlugins, PluginsListsThemAsElfPlugins)
{
    ToolWith(TRunners::rAll);
    const std::string susie =
        PluginFolder("susie", {WindowsFixture("scripted.spi"), WindowsFixture("scripted.sph"),
                               WindowsFixture("scripted_japanese.spi")});
    SetSusieFolder(susie);

    TToolResult r = Run({"plugins"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The *.spi as the folder lists them, then the *.sph beside them. The
    // Japanese title arrives from code page 932 as UTF-8.
    std::vector<std::string> lines = Lines(r.Out);
    // Three plug-ins with two lines each, three registrations and the run line make ten. The fixed
    // positions used below depend on this count.
    ASSERT_EQ(lines.size(), 10u) << r.Out;
    const std::string in = "\tTInSPI\t00IN\t";
    // The first character is the number. It is cut off because the folder decides which of the two
    // *.spi comes first, and the set ignores their order.
    std::set<std::string> spis = {lines[0].substr(1), lines[2].substr(1)};
    EXPECT_EQ(spis, (std::set<std::string>{in + "Lumora scripted test plug-in\t" + susie + "/scripted.spi",
                                           in + "写真テスト プラグイン\t" + susie + "/scripted_japanese.spi"}));
    // The *.sph is listed after both *.spi, so its number is known to be 2.
    EXPECT_EQ(lines[4], "2" + in + "Lumora scripted test plug-in\t" + susie + "/scripted.sph");
    for (size_t i : {1, 3, 5})
        EXPECT_EQ(lines[i], "\t*.sct\tScripted test pictures");
    for (size_t i : {6, 7, 8})
        EXPECT_EQ(lines[i], "register\tsct\tScripted test pictures\tTSPIBitmap");
    EXPECT_EQ(lines[9], "run\trunner");
}

// The ELF build of the plug-in sets the reference, and both Windows builds must match its progress
// reports and its pixels.
TEST_F(WindowsPlugins, ConvertGivesTheReportsAndPixelsOfTheElfBuild)
{
    ToolWith(TRunners::rAll);
    // Named in Japanese, in a name code page 932 holds, and in one it cannot
    // hold, which the plug-in gets by its short name or as memory.
    const std::string data = ScriptedData("w=37 h=23 seed=11 prog=0/8,3/8,8/8");
    // This file has a MacBinary header and the next one has none. Both hold the same picture, so
    // one reference serves for both.
    WriteFile(Path("写真.sct"), MacBinary(data));
    WriteFile(Path("smile😀.sct"), data);

    SetSusieFolder(PluginFolder("elf", {Scripted}));
    TToolResult elf = Run({"convert", "--progress", "写真.sct", "elf.bmp"});
    ASSERT_EQ(elf.ExitCode, 0) << elf.Err;
    const std::string elfBmp = ReadFile(Path("elf.bmp"));
    // Checks the reference itself, so that two equally wrong results could not pass as equal.
    EXPECT_EQ(elfBmp, ScriptedBmp(37, 23, 11));

    for (const char *plugin : {"scripted.spi", "scripted.sph"}) {
        SCOPED_TRACE(plugin);
        // A folder of its own for each build, so that just one plug-in is loaded at a time.
        SetSusieFolder(PluginFolder(std::string("win-") + plugin, {WindowsFixture(plugin)}));
        TToolResult r = Run({"convert", "--progress", "写真.sct", "win.bmp"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        std::string expected = elf.Err;
        // Only the plug-in's file name in the "Loading by" reports differs.
        const std::string elfName = "[scripted.spi]";
        // Each occurrence is replaced. The new name is as long as the old one, so moving on by
        // that length continues right behind it.
        for (size_t at = 0; (at = expected.find(elfName, at)) != std::string::npos; at += elfName.size())
            expected.replace(at, elfName.size(), std::string("[") + plugin + "]");
        EXPECT_EQ(r.Err, expected);
        EXPECT_EQ(ReadFile(Path("win.bmp")), elfBmp);

        r = Run({"convert", "smile😀.sct", "smile.bmp"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadFile(Path("smile.bmp")), elfBmp);

        // Memory (Flag 1) travels inline to a Windows runner.
        r = Run({"convert", "-", "-"}, data);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out, elfBmp);
    }
}

// A crash inside a Windows plug-in ends its runner. The tool has to report that as a failed decode
// and keep going with the other files of a batch.
TEST_F(WindowsPlugins, ACrashFailsTheCallCleanly)
{
    ToolWith(TRunners::rAll);
    const std::string susie = PluginFolder("susie", {WindowsFixture("scripted.spi")});
    SetSusieFolder(susie);
    WriteFile(Path("crash.sct"), ScriptedData("w=2 h=2 crash=1"));
    WriteFile(Path("fine.sct"), ScriptedData("w=2 h=2 seed=4"));

    TToolResult r = Run({"convert", "crash.sct", "crash.bmp"});
    EXPECT_EQ(r.ExitCode, 1);
    const std::vector<std::string> err = Lines(r.Err);
    // Three lines: the runner's end, the attempt's result and the general message. For the first
    // just the beginning is compared, as the way the runner ended is left open.
    ASSERT_EQ(err.size(), 3u) << r.Err;
    EXPECT_EQ(err[0].rfind("plug-in runner: " + susie + "/scripted.spi: GetPicture: the runner ended with ", 0), 0u)
        << err[0];
    // The lost call counts as an attempt with result 8.
    EXPECT_EQ(err[1], "scripted.spi: 8 (internal error)");
    EXPECT_EQ(err[2], "Susie Plugins could not decode");
    EXPECT_FALSE(fs::exists(Path("crash.bmp")));

    // A batch goes on with a new runner after the crash, also one that had
    // made its blocks in shared files: none of them is left behind.
    WriteFile(Path("late.sct"), ScriptedData("w=300 h=300 crash=2"));
    fs::create_directory(Path("out"));
    r = Run({"convert", "-o", "out", "crash.sct", "late.sct", "fine.sct"});
    EXPECT_EQ(r.ExitCode, 1);
    // The sound file comes last, so it can be written only if a runner was started after both
    // crashes.
    EXPECT_EQ(ReadFile(Path("out/fine.bmp")), ScriptedBmp(2, 2, 4));
    // Other programs and other running tests use this folder too, so just the entries named after
    // Lumora are looked at.
    for (const auto &entry : fs::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lumora-", 0) != 0)
            continue;
        // A process's own folder of blocks goes with it: blocks left in the
        // folder of one that ended were leaked. Those of running ones are in use.
        const int pid = std::atoi(name.c_str() + 7);
        if (pid > 0 && !fs::exists("/proc/" + std::to_string(pid)) && fs::is_directory(entry.path())) {
            EXPECT_TRUE(fs::is_empty(entry.path())) << name;
        }
    }
}

// A picture call that does not return is ended after the limit set here, and the conversion then
// fails like any other.
TEST_F(WindowsPlugins, AHangIsEndedAtTheTimeLimit)
{
    ToolWith(TRunners::rAll);
    const std::string susie = PluginFolder("susie", {WindowsFixture("scripted.sph")});
    SetSusieFolder(susie);
    WriteFile(Path("hang.sct"), ScriptedData("w=2 h=2 hang=1"));
    // Three seconds, which the message below has to repeat.
    env_["LUMORA_PLUGIN_TIMEOUT"] = "3";

    TToolResult r = Run({"convert", "hang.sct", "hang.bmp"});
    EXPECT_EQ(r.ExitCode, 1);
    const std::vector<std::string> err = Lines(r.Err);
    // Asserted first, because the lines are then read by position.
    ASSERT_EQ(err.size(), 3u) << r.Err;
    EXPECT_EQ(err[0], "plug-in runner: " + susie + "/scripted.sph: GetPicture: the runner did not answer within 3 s "
                      "and was stopped");
    EXPECT_EQ(err[2], "Susie Plugins could not decode");
}

// What the first listing learns about a plug-in is kept. Taking the Windows runners away
// afterwards shows whether a later listing still needs them.
TEST_F(WindowsPlugins, AnUnchangedPluginIsListedFromTheCacheWithoutWine)
{
    ToolWith(TRunners::rAll);
    const std::string susie = PluginFolder("susie", {WindowsFixture("scripted.spi"), WindowsFixture("scripted.sph")});
    SetSusieFolder(susie);
    TToolResult first = Run({"plugins"});
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    // Two plug-ins with two lines each, two registrations and the run line.
    ASSERT_EQ(Lines(first.Out).size(), 7u) << first.Out;

    // No runner could start now: the search needs none.
    ToolWith(TRunners::rLinuxOnly);
    TToolResult cached = Run({"plugins"});
    ASSERT_EQ(cached.ExitCode, 0) << cached.Err;
    EXPECT_EQ(cached.Err, "");
    // The complete output must be the same, so the cache has to hold titles, filters and
    // registrations alike.
    EXPECT_EQ(cached.Out, first.Out);

    // A changed plug-in is read again: without its runner it does not load.
    fs::copy_file(WindowsFixture("scripted_japanese.spi"), susie + "/scripted.spi",
                  fs::copy_options::overwrite_existing);
    TToolResult changed = Run({"plugins"});
    ASSERT_EQ(changed.ExitCode, 0) << changed.Err;
    // The changed *.spi is missing from the list, so the unchanged *.sph, still known from the
    // cache, moves up to number 0.
    EXPECT_EQ(Lines(changed.Out)[0], "0\tTInSPI\t00IN\tLumora scripted test plug-in\t" + susie + "/scripted.sph");

    ToolWith(TRunners::rAll);
    changed = Run({"plugins"});
    ASSERT_EQ(changed.ExitCode, 0) << changed.Err;
    // With the runner back, the new title shows that the file was really read again. The failed
    // try before must not have been kept as a result.
    EXPECT_EQ(Lines(changed.Out)[0], "0\tTInSPI\t00IN\t写真テスト プラグイン\t" + susie + "/scripted.spi");
}

// Without Wine the Windows plug-in is left out and the ELF plug-in beside it still loads, so the
// command succeeds.
TEST_F(WindowsPlugins, WithoutWineTheyAreSkippedWithOneLineSayingWhatToInstall)
{
    ToolWith(TRunners::rAll);
    // Names a Wine program that does not exist, which hides the installed one from the tool.
    env_["LUMORA_WINE"] = Path("no-such-wine");
    // Both plug-ins have the same file name, so the ELF copy, coming second, replaces the Windows
    // one. After it is renamed, the Windows plug-in is copied in again.
    SetSusieFolder(PluginFolder("susie", {WindowsFixture("scripted.spi"), Scripted}));
    // The ELF one under another name, so that both could be listed.
    fs::rename(Path("susie/scripted.spi"), Path("susie/elf.spi"));
    fs::copy_file(WindowsFixture("scripted.spi"), Path("susie/scripted.spi"));

    TToolResult r = Run({"plugins"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out)[0], "0\tTInSPI\t00IN\tLumora scripted test plug-in\t" + Path("susie") + "/elf.spi");
    // The ELF plug-in's header and filter, its registration and the run line.
    EXPECT_EQ(Lines(r.Out).size(), 4u) << r.Out;
    const std::vector<std::string> err = Lines(r.Err);
    ASSERT_EQ(err.size(), 1u) << r.Err;
    // Just this part of the hint is compared, so the rest of its wording may change.
    EXPECT_NE(err[0].find("install Wine"), std::string::npos) << err[0];
}

} // namespace
