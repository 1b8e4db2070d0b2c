/*
 * Holds the plug-in collection and searches it for the commands. The constructor turns automatic
 * searching off, so Search has to load the plug-ins before FindImportPlugin can find one. The
 * collection belongs to root_, so references handed out here must not be used after the host is
 * gone.
 */
#include "tools/Host.h"

#include "platform/kernel/Files.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "tools/ToolError.h"

THost::THost() : root_(std::make_unique<TComponent>(nullptr)), spis_(new TSPIs(root_.get()))
{
    spis_->SetName("SPIs1");
    spis_->AutoSearch = false;
    spis_->SearchOptions = SearchOption(spsSusieDir) | SearchOption(spsAppDir);
    spis_->GraphicPreview = false;
}

THost::~THost() = default;

std::vector<TPicture::TFileFormat> THost::Search(const std::string &Mask)
{
    const size_t before = TPicture::FileFormats().size();
    spis_->Search(Mask);
    const auto &after = TPicture::FileFormats();
    if (after.size() <= before)
        return {};
    // Relies on new registrations being added at the end: with 5 before and 8 after, entries 5 to
    // 7 are returned.
    return {after.begin() + static_cast<std::ptrdiff_t>(before), after.end()};
}

TInSPI &THost::FindImportPlugin(const std::string &Name) const
{
    const bool byPath = Name.find_first_of(PathDelimiters) != std::string::npos;
    const std::string wanted = byPath ? ExpandFileName(Name) : Name;
    for (int i = 0; i < spis_->Count(); ++i) {
        TSPI *spi = spis_->Items(i);
        if (!SameFileName(byPath ? spi->FileName() : ExtractFileName(spi->FileName()), wanted))
            continue;
        // The first name match decides: if it is another kind of plug-in, the search ends with an
        // error. This test is also what makes the static_cast valid.
        if (!spi->InheritsFrom(TInSPI::ClassInfo()))
            throw EToolError(Format("%s is not an import plug-in", spi->FileName().c_str()));
        return static_cast<TInSPI &>(*spi);
    }
    throw EToolError(Format("No plug-in named %s is loaded", Name.c_str()));
}
