/*
 * Opens a plug-in library as an object of the class that fits it and forwards calls to its module.
 * CreateSPI first builds a plain TSPI as a probe, looks up the class for the API version it
 * reports and has that class build the object it returns. The TSPI constructor does the shared
 * work: it loads the module, checks the required exports and reads the plug-in's information,
 * raising when a step fails. Later plug-in calls check their export first and then go to module_.
 */
#include "plugin/SPI.h"

#include <array>
#include <iterator>

#include "platform/rtl/Text.h"

namespace {

using enum TSPIExport;

// The exports each class's check requires, in the order it reports them.
constexpr TSPIExport kSPIRequired[] = {seGetPluginInfo};
constexpr TSPIExport kInSPIRequired[] = {seGetPluginInfo, seIsSupported, seGetPictureInfo, seGetPicture};
constexpr TSPIExport kAmSPIRequired[] = {seGetPluginInfo, seIsSupported, seGetArchiveInfo, seGetFileInfo,
                                         seGetFile};

// Gives the file-name constructors of all classes one function type, so that a TSPIClassInfo can
// hold any of them.
template <class T> std::unique_ptr<TSPI> Construct(const std::string &FileName)
{
    return std::make_unique<T>(FileName);
}

template <class T> TSPIClass ClassReference(std::span<const TSPIExport> Required)
{
    // There is one static object per T, so a class keeps the same address for the whole run and
    // can be passed about as a pointer. Required counts only in the first call for a T; every call
    // for that T must therefore pass the same list.
    static const TSPIClassInfo info{T::ClassInfo(), Required, &Construct<T>};
    return &info;
}

} // namespace

TSPI::TSPI(const std::string &FileName) : TSPI(FileName, TSPI::SPIClass()) {}

TSPI::TSPI(const std::string &FileName, TSPIClass Class) : TSPI(FileName, Class, nullptr) {}

TSPI::TSPI(const std::string &FileName, const TSPIProbeClasses &Next) : TSPI(FileName, TSPI::SPIClass(), &Next) {}

// Every other constructor ends up here, and Next is null except for a probe. When the body raises,
// the destructor does not run, but module_ and the other members are still destroyed.
TSPI::TSPI(const std::string &FileName, TSPIClass Class, const TSPIProbeClasses *Next)
    : class_(Class), module_(LoadSPIModule(FileName, Class->Required, Next))
{
    // The module looked the nine exports up as it loaded the library.
    if (!module_)
        throw ESPIFOpenErrorSPI(Format("%s:Susie Pluginがロードできませんでした", FileName.c_str()));

    // The loader's path is taken whole: cutting it at 255 bytes, as the
    // Windows buffer would, names a different file.
    fileName_ = module_->FileName();
    // A module that reports no path leaves the name the caller gave, so error texts still name a
    // file.
    if (fileName_.empty())
        fileName_ = FileName;

    // Has to follow the setting of fileName_, which its error text names. It also precedes
    // ReadInformation, so a missing export is reported by its own name and not as a failed load.
    CheckAPI();
    // A plug-in lost while it tells about itself is a library that cannot be
    // loaded, like one the loader refuses.
    std::optional<TSPIInformation> information = module_->ReadInformation();
    if (!information)
        throw ESPIFOpenErrorSPI(Format("%s:Susie Pluginがロードできませんでした", FileName.c_str()));
    apiVersion_ = std::move(information->APIVersion);
    title_ = std::move(information->Title);
    extensions_ = std::make_unique<TStringList>();
    descriptions_ = std::make_unique<TStringList>();
    // Entry i of one list belongs to entry i of the other. The loop runs by the size of
    // Extensions, so Descriptions must not be shorter.
    for (size_t i = 0; i < information->Extensions.size(); ++i) {
        extensions_->Add(information->Extensions[i]);
        descriptions_->Add(information->Descriptions[i]);
    }
}

TSPI::~TSPI()
{
    extensions_.reset();
    descriptions_.reset();
}

TSPIClass TSPI::SPIClass()
{
    return ClassReference<TSPI>(kSPIRequired);
}

HMODULE TSPI::Handle() const
{
    return module_ ? module_->Handle() : nullptr;
}

void *TSPI::GetProc(const char *Name) const
{
    return module_ ? module_->GetProc(Name) : nullptr;
}

void TSPI::CheckProc(const void *Entry, const char *Name) const
{
    if (Entry == nullptr)
        throw ESPIInvalidAPI(Format("%sは[%s]では使えないSusie Plugin APIです", Name, fileName_.c_str()));
}

void TSPI::CheckExport(TSPIExport Export) const
{
    // Any address stands for a present export; only none is checked.
    CheckProc(module_->Has(Export) ? this : nullptr, SPIExportName(Export));
}

void TSPI::CheckAPI() const
{
    // The first missing export raises, so the list order decides which one is named. A picture
    // plug-in without seIsSupported and seGetPicture is reported for seIsSupported.
    for (const TSPIExport e : class_->Required)
        CheckExport(e);
}

int32_t TSPI::GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) const
{
    CheckExport(seGetPluginInfo);
    return module_->GetPluginInfo(InfoNo, Buf, BufLen);
}

TLoaderSPI::TLoaderSPI(const std::string &FileName, TSPIClass Class) : TSPI(FileName, Class) {}

int32_t TLoaderSPI::IsSupported(const char *FileName, const void *Head) const
{
    CheckExport(seIsSupported);
    return module_->IsSupported(FileName, Head);
}

TInSPI::TInSPI(const std::string &FileName) : TLoaderSPI(FileName, TInSPI::SPIClass()) {}

TSPIClass TInSPI::SPIClass()
{
    return ClassReference<TInSPI>(kInSPIRequired);
}

int32_t TInSPI::GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) const
{
    CheckExport(seGetPictureInfo);
    return module_->GetPictureInfo(Buf, Len, Flag, Info);
}

int32_t TInSPI::GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                           SPI_PROGRESS Callback, intptr_t UserData) const
{
    CheckExport(seGetPicture);
    return module_->GetPicture(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
}

int32_t TInSPI::GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                           SPI_PROGRESS Callback, intptr_t UserData) const
{
    // seGetPreview is not in kInSPIRequired, so a plug-in without it is still constructed as a
    // TInSPI and this call then raises ESPIInvalidAPI.
    CheckExport(seGetPreview);
    return module_->GetPreview(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
}

TAmSPI::TAmSPI(const std::string &FileName) : TLoaderSPI(FileName, TAmSPI::SPIClass()) {}

TSPIClass TAmSPI::SPIClass()
{
    return ClassReference<TAmSPI>(kAmSPIRequired);
}

TXnSPI::TXnSPI(const std::string &FileName) : TSPI(FileName, TXnSPI::SPIClass()) {}

// Requires no more than TSPI does, yet has a TSPIClassInfo of its own because ClassReference keeps
// one per type. The two classes can thus be told apart by pointer.
TSPIClass TXnSPI::SPIClass()
{
    return ClassReference<TXnSPI>(kSPIRequired);
}

namespace {

// The class each API version names; every other version is a TSPI.
struct TVersionClass {
    const char *APIVersion;
    // A function and not a finished reference, because the class object is made only when first
    // asked for, while this table is constexpr.
    TSPIClass (*Class)();
};
// Both SPIClassOf and ProbeClasses go through this table, so a version added here reaches the
// final choice and the probe alike.
constexpr TVersionClass kVersionClasses[] = {
    {"00IN", &TInSPI::SPIClass}, {"00AM", &TAmSPI::SPIClass}, {"00XN", &TXnSPI::SPIClass}};

// The same, as the exports a probe's next step requires.
const TSPIProbeClasses &ProbeClasses()
{
    // Filled once, in the order of the version table. Both statics last until the program ends, so
    // the returned reference stays valid after the call.
    static const auto classes = [] {
        std::array<TSPIClassRequirement, std::size(kVersionClasses)> list{};
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = {kVersionClasses[i].APIVersion, kVersionClasses[i].Class()->Required};
        return list;
    }();
    static const TSPIProbeClasses probe{classes, TSPI::SPIClass()->Required};
    return probe;
}

} // namespace

TSPIClass SPIClassOf(const std::string &APIVersion)
{
    // The whole string must match: "00IN" gives TInSPI, while "00in" or "00IN " falls through to
    // plain TSPI.
    for (const TVersionClass &c : kVersionClasses)
        if (APIVersion == c.APIVersion)
            return c.Class();
    return TSPI::SPIClass();
}

std::unique_ptr<TSPI> CreateSPI(const std::string &FileName)
{
    // Only the two exception types caught below become a null result; any other passes on to the
    // caller.
    try {
        // The probe keeps the library loaded while the real module is built.
        const TSPI probe(FileName, ProbeClasses());
        // The chosen class opens the file again and checks its own list. A library that reports
        // "00AM" but lacks seGetFile gets through the probe, which requires only seGetPluginInfo,
        // and raises here.
        return SPIClassOf(probe.APIVersion())->Create(FileName);
    } catch (const ESPIFOpenErrorSPI &) {
        return nullptr;
    } catch (const ESPIInvalidSPI &) {
        return nullptr;
    }
}
