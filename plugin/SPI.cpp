#include "plugin/SPI.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/rtl/Text.h"

namespace {

using enum TSPIExport;

// The exports each class's check requires, in the order it reports them.
constexpr TSPIExport kSPIRequired[] = {seGetPluginInfo};
constexpr TSPIExport kInSPIRequired[] = {seGetPluginInfo, seIsSupported, seGetPictureInfo, seGetPicture};
constexpr TSPIExport kAmSPIRequired[] = {seGetPluginInfo, seIsSupported, seGetArchiveInfo, seGetFileInfo,
                                         seGetFile};

constexpr std::array<const char *, SPIExportCount> kExportNames = {
    "GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture",      "GetPreview",
    "GetArchiveInfo", "GetFileInfo", "GetFile",       "ConfigurationDlg"};

constexpr size_t kInfoBufferSize = 256;
constexpr int32_t kInfoBufferLen = 255;
// A plug-in that answers every information number would otherwise keep the
// pair loop going until memory runs out; no real plug-in comes near this.
constexpr int32_t kMaxExtensionPairs = 4096;

// Room behind the announced length for plug-ins that ignore it.
constexpr size_t kInfoSpareRoom = 64 * 1024;

using TInfoBuffer = std::array<char, kInfoBufferSize>;

// The text up to the first NUL, never past the buffer, even when the plug-in
// filled all of it.
std::string TextOf(const TInfoBuffer &Buffer)
{
    return std::string(Buffer.data(), ::strnlen(Buffer.data(), Buffer.size()));
}

template <class T> std::unique_ptr<TSPI> Construct(const std::string &FileName)
{
    return std::make_unique<T>(FileName);
}

template <class T> TSPIClass ClassReference(std::span<const TSPIExport> Required)
{
    static const TSPIClassInfo info{T::ClassInfo(), Required, &Construct<T>};
    return &info;
}

} // namespace

const char *SPIExportName(TSPIExport Export)
{
    return kExportNames[static_cast<size_t>(Export)];
}

TSPI::TSPI(const std::string &FileName) : TSPI(FileName, TSPI::SPIClass()) {}

TSPI::TSPI(const std::string &FileName, TSPIClass Class) : class_(Class), library_(LoadLibrary(FileName))
{
    if (!library_)
        throw ESPIFOpenErrorSPI(Format("%s:Susie Pluginがロードできませんでした", FileName.c_str()));

    // The loader's path is taken whole: cutting it at 255 bytes, as the
    // Windows buffer would, names a different file.
    fileName_ = GetModuleFileName(library_.Handle());
    if (fileName_.empty())
        fileName_ = FileName;

    getPluginInfo_ = reinterpret_cast<SPI_GetPluginInfo>(GetProc("GetPluginInfo"));
    configurationDlg_ = GetProc("ConfigurationDlg");
    isSupported_ = reinterpret_cast<SPI_IsSupported>(GetProc("IsSupported"));
    getPictureInfo_ = reinterpret_cast<SPI_GetPictureInfo>(GetProc("GetPictureInfo"));
    getPicture_ = reinterpret_cast<SPI_GetPicture>(GetProc("GetPicture"));
    getPreview_ = reinterpret_cast<SPI_GetPreview>(GetProc("GetPreview"));
    getArchiveInfo_ = GetProc("GetArchiveInfo");
    getFileInfo_ = GetProc("GetFileInfo");
    getFile_ = GetProc("GetFile");

    CheckAPI();
    ReadInformation();
}

void TSPI::ReadInformation()
{
    TInfoBuffer first{};
    TInfoBuffer second{};
    if (GetPluginInfo(0, first.data(), kInfoBufferLen) > 0)
        apiVersion_ = TextOf(first);
    first.fill(0);
    if (GetPluginInfo(1, first.data(), kInfoBufferLen) > 0)
        title_ = TextOf(first);

    extensions_ = std::make_unique<TStringList>();
    descriptions_ = std::make_unique<TStringList>();
    for (int32_t pair = 0; pair < kMaxExtensionPairs; ++pair) {
        const int32_t n = 2 + 2 * pair;
        first.fill(0);
        if (GetPluginInfo(n, first.data(), kInfoBufferLen) <= 0)
            break;
        second.fill(0);
        if (GetPluginInfo(n + 1, second.data(), kInfoBufferLen) <= 0)
            break;
        extensions_->Add(TextOf(first));
        descriptions_->Add(TextOf(second));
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
    return library_.Handle();
}

void *TSPI::GetProc(const char *Name) const
{
    return GetProcAddress(library_.Handle(), Name);
}

void TSPI::CheckProc(const void *Entry, const char *Name) const
{
    if (Entry == nullptr)
        throw ESPIInvalidAPI(Format("%sは[%s]では使えないSusie Plugin APIです", Name, fileName_.c_str()));
}

const void *TSPI::Entry(TSPIExport Export) const
{
    switch (Export) {
    case seGetPluginInfo: return reinterpret_cast<const void *>(getPluginInfo_);
    case seIsSupported: return reinterpret_cast<const void *>(isSupported_);
    case seGetPictureInfo: return reinterpret_cast<const void *>(getPictureInfo_);
    case seGetPicture: return reinterpret_cast<const void *>(getPicture_);
    case seGetPreview: return reinterpret_cast<const void *>(getPreview_);
    case seGetArchiveInfo: return getArchiveInfo_;
    case seGetFileInfo: return getFileInfo_;
    case seGetFile: return getFile_;
    case seConfigurationDlg: return configurationDlg_;
    }
    return nullptr;
}

void TSPI::CheckAPI() const
{
    for (const TSPIExport e : class_->Required)
        CheckProc(Entry(e), SPIExportName(e));
}

int32_t TSPI::GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) const
{
    CheckProc(reinterpret_cast<const void *>(getPluginInfo_), "GetPluginInfo");
    // Sloppy old plug-ins strcpy their texts whatever BufLen says: they get
    // the announced length and a roomy buffer behind it, and Buf receives at
    // most BufLen bytes of what they wrote.
    const size_t announced = static_cast<size_t>(std::max<int32_t>(BufLen, 0));
    const auto spacious = std::make_unique_for_overwrite<char[]>(announced + kInfoSpareRoom);
    std::memset(spacious.get(), 0, announced + 1);
    const int32_t result = getPluginInfo_(InfoNo, spacious.get(), BufLen);
    if (announced > 0) {
        const size_t length = ::strnlen(spacious.get(), announced);
        std::memcpy(Buf, spacious.get(), length);
        if (length < announced)
            Buf[length] = '\0';
    }
    return result;
}

TLoaderSPI::TLoaderSPI(const std::string &FileName, TSPIClass Class) : TSPI(FileName, Class) {}

int32_t TLoaderSPI::IsSupported(const char *FileName, const void *Head) const
{
    CheckProc(reinterpret_cast<const void *>(isSupported_), "IsSupported");
    return isSupported_(FileName, Head);
}

TInSPI::TInSPI(const std::string &FileName) : TLoaderSPI(FileName, TInSPI::SPIClass()) {}

TSPIClass TInSPI::SPIClass()
{
    return ClassReference<TInSPI>(kInSPIRequired);
}

int32_t TInSPI::GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) const
{
    CheckProc(reinterpret_cast<const void *>(getPictureInfo_), "GetPictureInfo");
    return getPictureInfo_(Buf, Len, Flag, Info);
}

int32_t TInSPI::GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                           SPI_PROGRESS Callback, intptr_t UserData) const
{
    CheckProc(reinterpret_cast<const void *>(getPicture_), "GetPicture");
    return getPicture_(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
}

int32_t TInSPI::GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                           SPI_PROGRESS Callback, intptr_t UserData) const
{
    CheckProc(reinterpret_cast<const void *>(getPreview_), "GetPreview");
    return getPreview_(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
}

TAmSPI::TAmSPI(const std::string &FileName) : TLoaderSPI(FileName, TAmSPI::SPIClass()) {}

TSPIClass TAmSPI::SPIClass()
{
    return ClassReference<TAmSPI>(kAmSPIRequired);
}

TXnSPI::TXnSPI(const std::string &FileName) : TSPI(FileName, TXnSPI::SPIClass()) {}

TSPIClass TXnSPI::SPIClass()
{
    return ClassReference<TXnSPI>(kSPIRequired);
}

TSPIClass SPIClassOf(const std::string &APIVersion)
{
    if (APIVersion == "00IN")
        return TInSPI::SPIClass();
    if (APIVersion == "00AM")
        return TAmSPI::SPIClass();
    if (APIVersion == "00XN")
        return TXnSPI::SPIClass();
    return TSPI::SPIClass();
}

std::unique_ptr<TSPI> CreateSPI(const std::string &FileName)
{
    try {
        // The probe keeps the library loaded while the real module is built.
        const TSPI probe(FileName);
        return SPIClassOf(probe.APIVersion())->Create(FileName);
    } catch (const ESPIFOpenErrorSPI &) {
        return nullptr;
    } catch (const ESPIInvalidSPI &) {
        return nullptr;
    }
}
