/*
 * Decodes pictures from files and streams through scripted plug-ins named A and B, then compares
 * what can be observed: the reports sent to OnProgress, the plug-ins' journal of calls, and the
 * blocks the source holds afterwards. The picture data is itself a script that sets the sizes,
 * progress steps and result codes a plug-in gives, so many cases differ only in that text.
 * Settings live in the collection SPIs() and are changed before Decode runs. Environment variables
 * that steer a plug-in are set before AddPlugin loads it.
 */
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ScriptedPlugins.h"
#include "decode/InSPIAbleFromFile.h"
#include "decode/InSPIAbleFromStream.h"
#include "decode/SPIGraphic.h"
#include "platform/kernel/Environment.h"
#include "platform/rtl/Exception.h"
#include "tests/common/AdvisoryLock.h"
#include "tests/common/LocalBlocks.h"

namespace {

// These texts frame a decode: the first two are expected before a plug-in is tried, the last after
// the attempts, even when no picture came out.
const std::string Starting = "Loading Graphic by Susie Plugin";
const std::string Seeking = "Seeking enabled Susie Plugins";
const std::string Ending = "Loaded Graphic by Susie Plugin";

// 128 bytes of a MacBinary header, then the picture.
std::string MacBinary(const std::string &Picture)
{
    // 8 letters and 120 fillers make 128 bytes, so Picture starts at offset 128. The header holds
    // no zero byte, which lets the tests expect a nonzero count equal to the whole size.
    return "MACBIN00" + std::string(120, 'm') + Picture;
}

// Sources are locals of the test bodies and hold a pointer to graphic_; as a member of the fixture
// it outlives them.
class DecodeSourceTest : public ScriptedTest {
protected:
    // Reports are expected to name this graphic as their sender, not the source that decodes.
    TSPIGraphic graphic_;
    // Stays empty unless a test hands log_.Handler() to a source or calls it from its own handler.
    TReportLog log_;
};

struct MacBinaryCase {
    bool MacBinary;
    std::vector<std::string> Messages;
    // Shortened lines: plug-in letter, head and nonzero count. The test puts in the file's path,
    // which is not known until it runs.
    std::vector<std::string> Journal;
};

class ReportSequenceTest : public DecodeSourceTest, public ::testing::WithParamInterface<MacBinaryCase> {};

// The file is 8 + 120 + 8 + 50 = 186 bytes, with a different mark at offsets 0 and 128, so the
// journal shows which offset a plug-in was offered: from 128 on, 58 bytes are left.
TEST_P(ReportSequenceTest, TwoFailingCandidates)
{
    AddPlugin("A");
    AddPlugin("B");
    SPIs().MacBinary = GetParam().MacBinary;
    // Neither plug-in knows this data at either offset.
    const std::string path =
        WriteFile("pic.dat", "HEAD0000" + std::string(120, '-') + "HEAD0128" + std::string(50, '-'));

    TInSPIAbleFromFile source(&graphic_, path);
    source.OnProgress = log_.Handler();
    source.Decode();

    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(log_.Messages(), GetParam().Messages);
    std::vector<std::string> journal;
    // The first two characters are the plug-in letter and a space. "A HEAD0000 nonzero=186"
    // becomes "A IsSupported name=", the path, " head=" and then "HEAD0000 nonzero=186".
    for (const std::string &line : GetParam().Journal)
        journal.push_back(line.substr(0, 2) + "IsSupported name=" + path + " head=" + line.substr(2));
    EXPECT_EQ(TakeJournal(), journal);

    ASSERT_FALSE(log_.Reports.empty());
    // Reports are compared in full here: percent 0 for the start, then 1 while plug-ins are sought
    // and the first one is tried.
    EXPECT_EQ(log_.Reports.front(), (TReport{&graphic_, TProgressStage::psStarting, 0, false, {}, Starting}));
    EXPECT_EQ(log_.Reports[1], (TReport{&graphic_, TProgressStage::psRunning, 1, false, {}, Seeking}));
    EXPECT_EQ(log_.Reports[2], (TReport{&graphic_, TProgressStage::psRunning, 1, false, {}, "Loading by [A.spi]"}));
    // Both plug-ins refused, yet the closing report still says 100 percent and asks for a redraw.
    EXPECT_EQ(log_.Reports.back(), (TReport{&graphic_, TProgressStage::psEnding, 100, true, {}, Ending}));
}

// With the setting on, a plug-in is tried at 0 and at 128 before the next one gets its turn, and
// the loading message is repeated for the second offset. With it off, only offset 0 is tried.
INSTANTIATE_TEST_SUITE_P(
    MacBinarySetting, ReportSequenceTest,
    ::testing::Values(
        MacBinaryCase{true,
                      {Starting, Seeking, "Loading by [A.spi]", "Loading by [A.spi]", "Loading by [B.spi]",
                       "Loading by [B.spi]", Ending},
                      // The head holds the 186-byte file and zeros after it.
                      {"A HEAD0000 nonzero=186", "A HEAD0128 nonzero=58", "B HEAD0000 nonzero=186",
                       "B HEAD0128 nonzero=58"}},
        MacBinaryCase{false,
                      {Starting, Seeking, "Loading by [A.spi]", "Loading by [B.spi]", Ending},
                      {"A HEAD0000 nonzero=186", "B HEAD0000 nonzero=186"}}));

// A file that cannot be read does not end the decode: the plug-in still gets the name, with a head
// of zeros, which the journal shows as dots. The two equal lines are the attempts at offsets 0 and
// 128.
TEST_F(DecodeSourceTest, UnreadableFileStillGoesToThePluginsByName)
{
    AddPlugin("A");
    const std::string path = TempPath("missing.sct");
    TInSPIAbleFromFile source(&graphic_, path);
    source.Decode();
    EXPECT_TRUE(source.IsEmpty());
    const std::string line = "A IsSupported name=" + path + " head=........ nonzero=0";
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{line, line}));
}

// One file and what is expected of it; Content is also the source of the expected head and nonzero
// count.
struct HeadCase {
    const char *Name;
    std::string Content;
    TLockKind HeldLock; // what another program holds on the file
    bool Decodes;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const HeadCase &C, std::ostream *Os) { *Os << C.Name; }

class HeadTest : public DecodeSourceTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeadTest, IsTheFileFollowedByZeros)
{
    const HeadCase &c = GetParam();
    AddPlugin("A");
    SPIs().MacBinary = false;
    // The skip comes before the file is written and the lock is tried, since the lock's
    // constructor throws when it cannot hold the lock.
    if (c.HeldLock != TLockKind::None && !TAdvisoryLock::Supported())
        GTEST_SKIP() << "no advisory locks on this system";
    const std::string path = WriteFile("pic.sct", c.Content);
    // The lock type cannot be copied, so emplace builds it in place, and only for the cases that
    // want one.
    std::optional<TAdvisoryLock> other;
    if (c.HeldLock != TLockKind::None)
        other.emplace(path, c.HeldLock);

    TInSPIAbleFromFile source(&graphic_, path);
    source.Decode();
    // The lock is held across the whole decode; releasing it earlier would let a source that waits
    // for locks pass.
    other.reset();

    EXPECT_EQ(source.IsEmpty(), !c.Decodes);
    // An empty file has no first eight characters to compare, so the eight zeros are expected in
    // the journal's dotted form.
    const std::string head = c.Content.empty() ? "........" : c.Content.substr(0, 8);
    const std::vector<std::string> journal = TakeJournal();
    ASSERT_FALSE(journal.empty());
    // Only the first line is compared, because the cases that decode go on to log picture calls.
    // The script text has no zero bytes, so its size is the nonzero count.
    EXPECT_EQ(journal.front(), "A IsSupported name=" + path + " head=" + head +
                                   " nonzero=" + std::to_string(c.Content.size()));
}

// Both kinds of lock are expected to leave the decode unharmed. The last argument turns the case
// names into test names, which GoogleTest accepts only without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Files, HeadTest,
                         ::testing::Values(HeadCase{"ZeroBytes", "", TLockKind::None, false},
                                           HeadCase{"HeldShared", Script("w=3 h=2"), TLockKind::Shared, true},
                                           HeadCase{"HeldExclusive", Script("w=3 h=2"), TLockKind::Exclusive, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The collection hears of every attempt, in the loop's order; the reports
// stay those of a decode without a listener.
TEST_F(DecodeSourceTest, OnAttemptTellsEachAttemptAndItsResult)
{
    // The pointers are kept so that the listener can turn the plug-in of an attempt back into a
    // letter; another plug-in would show up as "?".
    TInSPI *a = AddPlugin("A");
    TInSPI *b = AddPlugin("B");
    std::vector<std::string> heard;
    // An attempt is written as letter, offset and outcome. "A@0 3" means A accepted the data at
    // offset 0 and its result was 3, "A@128 -" that it refused the data at 128, and " decoded" is
    // added when a picture came out.
    SPIs().OnAttempt = [&](TObject *Sender, const TSPIAttempt &Attempt) {
        EXPECT_EQ(Sender, &SPIs());
        heard.push_back(std::string(Attempt.ASPI == a ? "A" : Attempt.ASPI == b ? "B" : "?") + "@" +
                        std::to_string(Attempt.Offset) + (Attempt.Supported ? " " + std::to_string(Attempt.Result) : " -") +
                        (Attempt.Decoded ? " decoded" : ""));
    };
    // Both plug-ins recognise the script at offset 0 but fail with 3, so the loop runs through
    // both offsets of both plug-ins: four attempts and four loading messages.
    TInSPIAbleFromFile failing(&graphic_, WriteFile("bad.dat", Script("pic=3")));
    failing.OnProgress = log_.Handler();
    failing.Decode();
    EXPECT_EQ(heard, (std::vector<std::string>{"A@0 3", "A@128 -", "B@0 3", "B@128 -"}));
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{Starting, Seeking, "Loading by [A.spi]", "Loading by [A.spi]",
                                                          "Loading by [B.spi]", "Loading by [B.spi]", Ending}));

    // Clearing keeps the first decode's attempts out of the next comparison. Now A refuses the
    // header at 0 and decodes at 128, which ends the loop before B is asked.
    heard.clear();
    TInSPIAbleFromFile decoding(&graphic_, WriteFile("good.dat", MacBinary(Script("w=2 h=2"))));
    decoding.Decode();
    EXPECT_EQ(heard, (std::vector<std::string>{"A@0 -", "A@128 0 decoded"}));
    // The listener refers to local variables of this test, so it is taken off the collection
    // before they go out of scope.
    SPIs().OnAttempt = nullptr;
}

// No plug-in is added here. The opening and closing reports still come, with no loading message
// between them, and the source ends up empty rather than throwing.
TEST_F(DecodeSourceTest, NoCollectionReportsAndStaysEmpty)
{
    TInSPIAbleFromFile source(&graphic_, WriteFile("x.sct", Script("")));
    source.OnProgress = log_.Handler();
    source.Decode();
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{Starting, Seeking, Ending}));
}

enum class Source { File, Stream };

class MacBinaryOffsetTest : public DecodeSourceTest, public ::testing::WithParamInterface<Source> {};

// The same bytes go through both kinds of source, so the expectations differ only in the name and
// in how the data is handed to the plug-in.
TEST_P(MacBinaryOffsetTest, DecodesPast128ByteHeader)
{
    AddPlugin("A");
    const std::string data = MacBinary(Script("w=3 h=2"));
    const std::string path = WriteFile("mac.sct", data);
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));

    // Declared after the stream, so it is destroyed first; the stream source works on a stream it
    // was given by reference.
    std::unique_ptr<TInSPIAbleData> source;
    if (GetParam() == Source::File)
        source = std::make_unique<TInSPIAbleFromFile>(&graphic_, path);
    else
        source = std::make_unique<TInSPIAbleFromStream>(&graphic_, stream, "mac.sct");
    source->Decode();

    ASSERT_FALSE(source->IsEmpty());
    EXPECT_EQ(source->BitmapInfo()->bmiHeader.biWidth, 3);
    // A file source passes on the full path, a stream source just the name it was constructed
    // with.
    const std::string name = GetParam() == Source::File ? path : "mac.sct";
    // The meaning of len depends on flag. With flag=0 the plug-in opens the file itself and len is
    // the offset of the picture, here 128. With flag=1 it gets memory that already starts at the
    // picture, and len is the number of bytes left after the header.
    const std::string call = GetParam() == Source::File
                                 ? "flag=0 len=128 data=SCRIPTED"
                                 : "flag=1 len=" + std::to_string(data.size() - 128) + " data=SCRIPTED";
    // The first question offers the whole data and is refused because of the header; the second
    // starts 128 bytes further on, and only then do the picture calls follow.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                                 "A IsSupported name=" + name + " head=MACBIN00 nonzero=" +
                                     std::to_string(data.size()),
                                 "A IsSupported name=" + name + " head=SCRIPTED nonzero=" +
                                     std::to_string(data.size() - 128),
                                 "A GetPictureInfo " + call,
                                 "A GetPicture " + call,
                                 "A GetPicture returned 0",
                             }));
}

INSTANTIATE_TEST_SUITE_P(FileAndStream, MacBinaryOffsetTest, ::testing::Values(Source::File, Source::Stream));

// A comes first in the loading order and would recognise the script too, so a result from B alone
// shows that the forced loader replaces the list of candidates instead of merely leading it.
TEST_F(DecodeSourceTest, ForcedLoaderIsTheOnlyCandidate)
{
    AddPlugin("A");
    TInSPI *b = AddPlugin("B");
    SPIs().GraphicForcedLoader = b;
    // Neither plug-in lists ".xyz".
    TInSPIAbleFromFile source(&graphic_, WriteFile("pic.xyz", Script("")));
    source.OnProgress = log_.Handler();
    source.Decode();
    EXPECT_FALSE(source.IsEmpty());
    for (const std::string &line : TakeJournal())
        EXPECT_EQ(line.substr(0, 2), "B ") << line;
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{Starting, Seeking, "Loading by [B.spi]", Ending}));
}

TEST_F(DecodeSourceTest, PluginsNamingTheExtensionComeFirst)
{
    // Set before the first plug-in loads: a runner takes the environment it
    // was started with.
    SetEnvironmentVariable("LUMORA_SCRIPTED_EXT_B", "*.png");
    AddPlugin("A");
    AddPlugin("B");
    SetEnvironmentVariable("LUMORA_SCRIPTED_EXT_B", "");
    SPIs().MacBinary = false;

    // The stream stays empty so that both plug-ins refuse it; a successful first plug-in would end
    // the loop and hide the order. Without a file name no extension matches and the loading order
    // stands.
    for (const auto &[name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"pic.png", "Loading by [B.spi]|Loading by [A.spi]"},
             {"", "Loading by [A.spi]|Loading by [B.spi]"}}) {
        TMemoryStream stream;
        TInSPIAbleFromStream source(&graphic_, stream, name);
        // A log of its own for this round, so that the second name is not compared with reports of
        // the first.
        TReportLog log;
        source.OnProgress = log.Handler();
        source.Decode();
        const std::vector<std::string> messages = log.Messages();
        // Start, search, two loading messages and end make five; the assertion also guards the two
        // indexed reads that follow.
        ASSERT_EQ(messages.size(), 5u);
        EXPECT_EQ(messages[2] + "|" + messages[3], expected) << "file name \"" << name << "\"";
    }
    TakeJournal();
}

// Width tells which picture was kept: the scripts give the preview a width of 2 and the full
// picture a width of 6.
struct PreviewCase {
    TPreviewExport Export;
    std::string Keys;
    int Width;
    std::vector<std::string> Calls;
};

class PreviewTest : public DecodeSourceTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewTest, PreviewBeforePicture)
{
    AddPlugin("A", GetParam().Export);
    SPIs().GraphicPreview = true;
    SPIs().MacBinary = false;
    const std::string data = Script(GetParam().Keys);
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    TInSPIAbleFromStream source(&graphic_, stream, "");
    source.Decode();

    ASSERT_FALSE(source.IsEmpty());
    EXPECT_EQ(source.BitmapInfo()->bmiHeader.biWidth, GetParam().Width);
    std::vector<std::string> calls;
    // Only the lines with results are kept, which is enough to show which function was called, in
    // what order and with what outcome.
    for (const std::string &line : TakeJournal())
        if (line.find("returned") != std::string::npos)
            calls.push_back(line);
    EXPECT_EQ(calls, GetParam().Calls);
}

// A good preview saves the call for the full picture. When the preview fails, here with 2, or the
// plug-in does not export it, the full picture is fetched instead.
INSTANTIATE_TEST_SUITE_P(
    WithAndWithoutGetPreview, PreviewTest,
    ::testing::Values(PreviewCase{TPreviewExport::pePreview, "w=6 pw=2", 2, {"A GetPreview returned 0"}},
                      PreviewCase{TPreviewExport::pePreview, "w=6 prev=2", 6,
                                  {"A GetPreview returned 2", "A GetPicture returned 0"}},
                      // A preview that does not fit its blocks does not stand in for the picture.
                      PreviewCase{TPreviewExport::pePreview, "w=6 pw=2 pbitssz=6", 6,
                                  {"A GetPreview returned 0", "A GetPicture returned 0"}},
                      PreviewCase{TPreviewExport::peNoPreview, "w=6 pw=2", 6, {"A GetPicture returned 0"}}));

struct PercentCase {
    int Num, Denom, Percent;
};

// Apart from the zero denominator, the expected values fit 2 + 97 * Num / Denom, rounded and kept
// in one byte: 1/3 gives 34.3 and so 34, 1/2 gives 50.5 and so 51, and 300/100 gives 293, which
// leaves 37 after 256 is taken off. A zero denominator is expected to give 1 instead of dividing.
TEST_F(DecodeSourceTest, ProgressPercentages)
{
    const std::vector<PercentCase> cases = {
        {0, 10, 2}, {10, 10, 99}, {1, 2, 51}, {1, 3, 34}, {5, 0, 1}, {300, 100, 37}, {-2, 97, 0},
    };
    // Joins the cases into one script value, "0/10,10/10,1/2" and so on, so a single GetPicture
    // call reports them all in order.
    std::string steps;
    for (const PercentCase &c : cases)
        steps += (steps.empty() ? "" : ",") + std::to_string(c.Num) + "/" + std::to_string(c.Denom);
    AddPlugin("A");
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.sct", Script("prog=" + steps)));
    source.OnProgress = log_.Handler();
    source.Decode();

    std::vector<int> percents;
    // An empty message marks a report that comes from the plug-in's progress; those about the
    // stages of the decode carry a text.
    for (const TReport &r : log_.Reports)
        if (r.Msg.empty()) {
            EXPECT_EQ(r.Stage, TProgressStage::psRunning);
            EXPECT_EQ(r.Sender, &graphic_);
            EXPECT_FALSE(r.RedrawNow);
            percents.push_back(r.Percent);
        }
    std::vector<int> expected;
    for (const PercentCase &c : cases)
        expected.push_back(c.Percent);
    EXPECT_EQ(percents, expected);
    TakeJournal();
}

// Without a handler the plug-in still has a callback, which tells it to go on
// at every report, in process and in a runner alike.
TEST_F(DecodeSourceTest, WithoutAHandlerEveryReportIsAnsweredGoOn)
{
    AddPlugin("A");
    SPIs().MacBinary = false;
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.dat", Script("prog=0/3,1/3,3/3 w=2 h=2")));
    source.Decode();
    EXPECT_FALSE(source.IsEmpty());
    std::vector<std::string> calls;
    // The blank after GetPicture keeps GetPictureInfo out, and lines with flag= are the requests;
    // what remains is the progress answers and the result. Tests that compare progress lines take
    // the journal with true.
    for (const std::string &line : TakeJournal(true))
        if (line.find("A GetPicture ") == 0 && line.find("flag=") == std::string::npos)
            calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"A GetPicture progress 0/3 answered 0",
                                               "A GetPicture progress 1/3 answered 0",
                                               "A GetPicture progress 3/3 answered 0", "A GetPicture returned 0"}));
}

// The callback gets its source as an integer. It has to answer 0, meaning go on, both when that
// integer is 0 and when the source has no handler; no plug-in takes part.
TEST(ProgressCallbackTest, AnswersZeroWithoutSourceOrHandler)
{
    EXPECT_EQ(ProgressCallback(1, 2, 0), 0);
    TInSPIAbleFromFile source(nullptr, "none");
    EXPECT_EQ(ProgressCallback(1, 2, reinterpret_cast<intptr_t>(&source)), 0);
}

struct AbortCase {
    std::string Keys;
    std::vector<std::string> Journal;
};

class AbortTest : public DecodeSourceTest, public ::testing::WithParamInterface<AbortCase> {};

// EAbort from the handler is not an error to the caller: it becomes the answer 1 to the plug-in,
// Decode returns normally, and the next report is answered with 0 again.
TEST_P(AbortTest, AbortStopsOnlyTheRunningCall)
{
    AddPlugin("A");
    AddPlugin("B");
    SPIs().MacBinary = false;
    int aborts = 0;
    auto source = std::make_unique<TInSPIAbleFromFile>(&graphic_, WriteFile("p.dat", Script(GetParam().Keys)));
    source->OnProgress = [&](TObject *, TProgressStage, uint8_t, bool, const TRect &, const std::string &Msg) {
        // Reports with a message are passed over before the counter moves, so the exception is
        // thrown at the first progress report of the whole decode and not at the opening one.
        if (Msg.empty() && aborts++ == 0)
            throw EAbort();
    };
    source->Decode();
    EXPECT_FALSE(source->IsEmpty());
    std::vector<std::string> calls;
    for (const std::string &line : TakeJournal(true))
        if (line.find("GetPicture ") != std::string::npos && line.find("flag=") == std::string::npos)
            calls.push_back(line);
    EXPECT_EQ(calls, GetParam().Journal);
}

// A plug-in that obeys returns 1 and the loop moves on to B, whose report is answered 0. One that
// ignores the answer and returns 0 has its picture kept, and B is not called.
INSTANTIATE_TEST_SUITE_P(
    PluginDecides, AbortTest,
    ::testing::Values(AbortCase{"prog=1/2",
                                {"A GetPicture progress 1/2 answered 1", "A GetPicture returned 1",
                                 "B GetPicture progress 1/2 answered 0", "B GetPicture returned 0"}},
                      AbortCase{"prog=1/2 ignoreabort=1",
                                {"A GetPicture progress 1/2 answered 1", "A GetPicture returned 0"}}));

// A handler may call plug-ins while the plug-in that reports waits for it:
// ask another one about a file, have it decode a picture that reports
// progress of its own, or load a plug-in and free it again.
enum class TNestedCall { ncIsSupported, ncGetPicture, ncCreateSPI };

// Result is the text CallFromHandler builds. Nested lists the journal lines the inner call adds,
// with {q} in place of the path of the second file.
struct NestedCase {
    TNestedCall Call;
    std::string Result;
    std::vector<std::string> Nested;
};

void PrintTo(const NestedCase &Case, std::ostream *Out)
{
    *Out << "call " << static_cast<int>(Case.Call) << " giving " << Case.Result;
}

class NestedCallTest : public DecodeSourceTest, public ::testing::WithParamInterface<NestedCase> {
protected:
    // Serves as the progress callback of the nested picture call. UserData carries the address of
    // the caller's counter, so that variable must live until the call returns; 0 tells the plug-in
    // to go on.
    static int32_t SPI_CALL Count(int32_t, int32_t, intptr_t UserData)
    {
        ++*reinterpret_cast<int *>(UserData);
        return 0;
    }

    // Runs in the progress handler while plug-in A is still inside GetPicture, and turns the
    // outcome of the inner call into a text the case can compare.
    std::string CallFromHandler(TInSPI &Other, const std::string &Picture)
    {
        switch (GetParam().Call) {
        case TNestedCall::ncIsSupported: {
            // The buffer is zeroed first, so the script is followed by zeros like the head of a
            // short file; the journal line of this case counts just the script's 10 bytes.
            std::vector<char> head(2048, '\0');
            const std::string script = Script("");
            std::copy(script.begin(), script.end(), head.begin());
            return std::to_string(Other.IsSupported(Picture.c_str(), head.data()));
        }
        case TNestedCall::ncGetPicture: {
            HLOCAL info = nullptr;
            HLOCAL bits = nullptr;
            int reports = 0;
            // Calling the plug-in directly, without a source around it, leaves both returned
            // blocks to this function, which measures them and then frees them.
            const int32_t result = Other.GetPicture(Picture.c_str(), 0, 0, &info, &bits, &Count,
                                                    reinterpret_cast<intptr_t>(&reports));
            const bool blocks = LocalSize(info) != 0 && LocalSize(bits) != 0;
            LocalFree(info);
            LocalFree(bits);
            return std::to_string(result) + (blocks ? " with blocks, " : " without blocks, ") +
                   std::to_string(reports) + " reports";
        }
        // A further object is created from B's file and destroyed on return, while A still waits.
        // The text is built before that, so it does not depend on the freed plug-in.
        case TNestedCall::ncCreateSPI: {
            const std::unique_ptr<TSPI> spi = CreateSPI(Other.FileName());
            return spi != nullptr ? spi->APIVersion() + " " + spi->Title() : "none";
        }
        }
        return {};
    }
};

TEST_P(NestedCallTest, HandlerCallsAnotherPluginWhileOneWorks)
{
    AddPlugin("A");
    TInSPI *b = AddPlugin("B");
    ASSERT_NE(b, nullptr);
    SPIs().MacBinary = false;
    const std::string other = WriteFile("q.dat", Script("prog=1/3,2/3"));
    std::vector<std::string> results;
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.dat", Script("prog=1/2")));
    source.OnProgress = [&](TObject *, TProgressStage, uint8_t, bool, const TRect &, const std::string &Msg) {
        // The script prog=1/2 reports once, so the handler makes one nested call, and results is
        // compared with a list of one.
        if (Msg.empty())
            results.push_back(CallFromHandler(*b, other));
    };
    source.Decode();
    EXPECT_FALSE(source.IsEmpty());
    EXPECT_EQ(results, std::vector<std::string>{GetParam().Result});
    std::vector<std::string> calls;
    // A's own question about p.dat is dropped as noise, while a question about q.dat is kept
    // because it is the nested call under test.
    for (const std::string &line : TakeJournal(true))
        if (line.find("IsSupported") == std::string::npos || line.find("q.dat") != std::string::npos)
            calls.push_back(line);
    std::vector<std::string> expected{"A GetPictureInfo flag=0 len=0 data=SCRIPTED",
                                      "A GetPicture flag=0 len=0 data=SCRIPTED"};
    for (std::string line : GetParam().Nested) {
        if (const size_t at = line.find("{q}"); at != std::string::npos)
            line.replace(at, 3, other);
        expected.push_back(line);
    }
    // A's progress line includes the answer, so it is written only after the handler has returned.
    // The nested lines therefore stand between A's request and this line.
    expected.insert(expected.end(), {"A GetPicture progress 1/2 answered 0", "A GetPicture returned 0"});
    EXPECT_EQ(calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NestedCallTest,
    ::testing::Values(
        NestedCase{TNestedCall::ncIsSupported, "1", {"B IsSupported name={q} head=SCRIPTED nonzero=10"}},
        NestedCase{TNestedCall::ncGetPicture,
                   "0 with blocks, 2 reports",
                   {"B GetPicture flag=0 len=0 data=SCRIPTED", "B GetPicture progress 1/3 answered 0",
                    "B GetPicture progress 2/3 answered 0", "B GetPicture returned 0"}},
        NestedCase{TNestedCall::ncCreateSPI, "00IN Lumora scripted test plug-in", {}}));

TEST_F(DecodeSourceTest, OtherFailureOfTheHandlerReachesTheCallerAfterThePluginReturned)
{
    AddPlugin("A");
    AddPlugin("B");
    int calls = 0;
    const std::string script = Script("prog=1/4,2/4,3/4 ignoreabort=1");
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.dat", script));
    // Reports are logged before the throw, so the log also holds the one that fails and the
    // closing report that comes later.
    source.OnProgress = [&](TObject *Sender, TProgressStage Stage, uint8_t Percent, bool Redraw, const TRect &R,
                            const std::string &Msg) {
        log_.Handler()(Sender, Stage, Percent, Redraw, R, Msg);
        if (Msg.empty()) {
            ++calls;
            throw EInOutError("Disk on fire");
        }
    };
    // Caught by hand because the message is checked too: the exception has to come through the
    // plug-in's call with its text intact.
    try {
        source.Decode();
        FAIL() << "Decode returned";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), "Disk on fire");
    }
    EXPECT_EQ(calls, 1) << "the handler is asked once; the plug-in is then only told to stop";
    // The plug-in finished its call normally; the source keeps what it returned.
    EXPECT_FALSE(source.IsEmpty());
    // All three steps are answered with 1 although the handler ran once. The whole journal is
    // compared, so it also shows that B was not tried after A returned 0.
    EXPECT_EQ(TakeJournal(true), (std::vector<std::string>{
                                     "A IsSupported name=" + TempPath("p.dat") +
                                         " head=SCRIPTED nonzero=" + std::to_string(script.size()),
                                     "A GetPictureInfo flag=0 len=0 data=SCRIPTED",
                                     "A GetPicture flag=0 len=0 data=SCRIPTED",
                                     "A GetPicture progress 1/4 answered 1",
                                     "A GetPicture progress 2/4 answered 1",
                                     "A GetPicture progress 3/4 answered 1",
                                     "A GetPicture returned 0",
                                 }));
    // The closing report is still sent before the exception reaches the caller.
    ASSERT_FALSE(log_.Reports.empty());
    EXPECT_EQ(log_.Reports.back(), (TReport{&graphic_, TProgressStage::psEnding, 100, true, {}, Ending}));
}

// The handler already throws at the opening report. The exception leaves Decode at once: no
// plug-in is asked, and no closing report follows, unlike a failure during a plug-in's call.
TEST_F(DecodeSourceTest, FailingFirstReportEndsWithoutEndingReport)
{
    AddPlugin("A");
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.sct", Script("")));
    int reports = 0;
    source.OnProgress = [&](TObject *, TProgressStage, uint8_t, bool, const TRect &, const std::string &) {
        ++reports;
        throw EInOutError("no");
    };
    EXPECT_THROW(source.Decode(), EInOutError);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(TakeJournal().empty());
}

struct ShortStreamCase {
    size_t Size;
    std::vector<std::string> Calls;
};

class ShortStreamTest : public DecodeSourceTest, public ::testing::WithParamInterface<ShortStreamCase> {};

// The plug-in is made to accept whatever it is offered, so the journal shows the exact lengths
// passed for data that is not a picture.
TEST_P(ShortStreamTest, NeverOffersBeyondTheData)
{
    SetEnvironmentVariable("LUMORA_SCRIPTED_ACCEPT", "any");
    AddPlugin("A");
    const std::string data(GetParam().Size, 'q');
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    TInSPIAbleFromStream source(&graphic_, stream, "");
    source.Decode();
    EXPECT_TRUE(source.IsEmpty());
    std::vector<std::string> calls;
    for (const std::string &line : TakeJournal())
        if (line.find("flag=") != std::string::npos)
            calls.push_back(line);
    EXPECT_EQ(calls, GetParam().Calls);
}

// Offset 128 is tried only if the data reaches that far. With 100 bytes there is one attempt; with
// exactly 128 there is a second one of length 0; an empty stream gets the one at offset 0, also of
// length 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ShortStreamTest,
    ::testing::Values(ShortStreamCase{100, {"A GetPictureInfo flag=1 len=100 data=qqqqqqqq",
                                            "A GetPicture flag=1 len=100 data=qqqqqqqq"}},
                      ShortStreamCase{128, {"A GetPictureInfo flag=1 len=128 data=qqqqqqqq",
                                            "A GetPicture flag=1 len=128 data=qqqqqqqq",
                                            "A GetPictureInfo flag=1 len=0 data=", "A GetPicture flag=1 len=0 data="}},
                      ShortStreamCase{0, {"A GetPictureInfo flag=1 len=0 data=", "A GetPicture flag=1 len=0 data="}}));

class StreamKindTest : public DecodeSourceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamKindTest, DecodesFromTheFirstByteWhateverThePosition)
{
    AddPlugin("A");
    const std::string data = Script("w=7");
    const std::string path = WriteFile("s.sct", data);
    std::unique_ptr<TStream> stream;
    // True takes a memory stream, false a file stream over the same bytes.
    if (GetParam()) {
        auto memory = std::make_unique<TMemoryStream>();
        memory->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        stream = std::move(memory);
    } else {
        stream = std::make_unique<TFileStream>(path, fmOpenRead);
    }
    // A position other than 0 would cut off the start of the script if the source read from where
    // the stream stands.
    stream->SetPosition(5);
    TInSPIAbleFromStream source(&graphic_, *stream, "");
    // The size is that of the whole stream, not of the part after position 5.
    EXPECT_EQ(source.MemorySize(), static_cast<int64_t>(data.size()));
    if (GetParam()) {
        // The source points into the stream's own buffer, so the stream has to stay alive and
        // unchanged while the source uses it.
        EXPECT_EQ(source.Memory(), static_cast<TMemoryStream &>(*stream).Memory()) << "used in place";
    }
    source.Decode();
    ASSERT_FALSE(source.IsEmpty());
    EXPECT_EQ(source.BitmapInfo()->bmiHeader.biWidth, 7);
    TakeJournal();
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamKindTest, ::testing::Bool());

TEST_F(DecodeSourceTest, APictureOfManyPagesComesBackWholeAndBounded)
{
    // Large enough that a runner hands the pixels over as shared memory, and
    // the colour table as bytes: both must be what the plug-in wrote.
    AddPlugin("A");
    TInSPIAbleFromFile source(&graphic_, WriteFile("big.sct", Script("w=300 h=100 bpp=8 seed=5")));
    source.Decode();
    ASSERT_FALSE(source.IsEmpty());
    // 300 pixels of 8 bits take 300 bytes, already a multiple of 4, so the rows need no padding
    // and the picture is 30000 bytes.
    const size_t row = 300;
    ASSERT_EQ(source.BitsBlockSize(), row * 100);
    // A 40-byte header and 256 colours of 4 bytes make 1064. Both sizes are asserted before the
    // blocks are read, so the copies below stay inside them.
    ASSERT_EQ(source.InfoBlockSize(), 40u + 256 * 4);
    const auto *bits = static_cast<const uint8_t *>(source.Bits());
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + row * 100), ScriptedBits(row * 100, 5));
    const auto *colors = reinterpret_cast<const uint8_t *>(source.BitmapInfo()) + 40;
    EXPECT_EQ(std::vector<uint8_t>(colors, colors + 256 * 4), ScriptedColors(256));
    TakeJournal();
}

TEST_F(DecodeSourceTest, SecondDecodeFreesTheFirstResult)
{
    AddPlugin("A");
    // Counted before the source exists, so what it holds later shows up as a difference. Where the
    // system keeps no count, those checks are left out and the rest still runs.
    const std::optional<size_t> before = LiveLocalBlocks();
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.sct", Script("")));
    source.Decode();
    ASSERT_FALSE(source.IsEmpty());
    // Information, pixels and the text handle of the picture information.
    if (before) {
        EXPECT_EQ(*LiveLocalBlocks(), *before + 3);
    }
    // Copied out first: the packed record's handle is not aligned.
    const HLOCAL text = source.GetPictureInfoRecord().hInfo;
    EXPECT_NE(text, nullptr);
    const BITMAPINFO *info = source.BitmapInfo();
    EXPECT_EQ(source.BitmapInfo(), info) << "locked once";
    // This replaces the first result, so the pointer and the handle taken from it above must not
    // be used from here on.
    source.Decode();
    if (before) {
        // Still three blocks more than at the start; had the first result been kept, there would
        // be six.
        EXPECT_EQ(*LiveLocalBlocks(), *before + 3);
    }
    TakeJournal();
}

// The prefix in "A:pic=3" makes the script fail for A only, so B decodes the same file.
TEST_F(DecodeSourceTest, FailedAttemptsFreeWhatTheyGot)
{
    AddPlugin("A");
    AddPlugin("B");
    // A's GetPictureInfo hands out a text handle and then its picture fails.
    TInSPIAbleFromFile source(&graphic_, WriteFile("p.dat", Script("A:pic=3")));
    const std::optional<size_t> before = LiveLocalBlocks();
    source.Decode();
    ASSERT_FALSE(source.IsEmpty());
    if (before) {
        // The three blocks are those of B's result. A text handle left over from A would make the
        // difference larger.
        EXPECT_EQ(*LiveLocalBlocks(), *before + 3);
    }
    TakeJournal();
}

} // namespace
