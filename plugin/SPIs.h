// TSPIs: the one collection of loaded plug-ins. It searches the configured
// folders, owns the modules, registers every import plug-in's extensions in
// the picture-format registry and chooses the candidates for a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Component.h"
#include "plugin/SPI.h"

LUMORA_EXCEPTION(ESPIDupCreateSPIs, Exception);

enum TSPISearchOption : uint8_t { spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir };
// A set of TSPISearchOption, one byte wide, bit n for ordinal n.
using TSPISearchOptions = uint8_t;
constexpr TSPISearchOptions SearchOption(TSPISearchOption O) { return static_cast<TSPISearchOptions>(1u << O); }

using TSPISearchEvent = std::function<void(TObject *Sender, TSPI *ASPI, bool &Accept)>;
using TSPISearchingEvent = std::function<void(TObject *Sender, std::string FileName, bool &Accept)>;
using TSPIPictureRegisterEvent = std::function<void(TObject *Sender, TInSPI *ASPI, const std::string &AExtension,
                                                    const std::string &ADescription, TGraphicClass &AGraphicClass)>;

// What one attempt of a decode came to: the plug-in and the offset, whether
// its IsSupported took the head, and the result of its last picture call.
struct TSPIAttempt {
    const TInSPI *ASPI = nullptr;
    int Offset = 0;
    bool Supported = false;
    int32_t Result = 0; // GetPicture's, or GetPreview's when that gave the picture
    bool Decoded = false; // the blocks hold the picture
};
using TSPIAttemptEvent = std::function<void(TObject *Sender, const TSPIAttempt &Attempt)>;

class TSPIs : public TComponent {
    LUMORA_CLASS(TSPIs, TComponent)
public:
    // Fails with ESPIDupCreateSPIs when a live instance exists (unless designing).
    explicit TSPIs(TComponent *AOwner);
    ~TSPIs() override;

    int Count() const;
    TSPI *Items(int Index) const;
    // Takes ASPI over only once it is in the list: after an index error the
    // caller still owns it.
    void Add(std::unique_ptr<TSPI> &&ASPI);
    void Insert(int Index, std::unique_ptr<TSPI> &&ASPI);
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string &FileName) const;
    void Search(const std::string &Mask);
    // Appends to List: the plug-ins of the given classes that name the file's
    // extension (the latest first), then all the others in collection order.
    void GetSupportedSPIs(const std::vector<TClass> &Classes, const std::string &FileName,
                          std::vector<TSPI *> &List) const;

    static void SetDefaultGraphicClass(TGraphicClass AGraphicClass);
    static TGraphicClass DefaultGraphicClass();

    TSPISearchOptions SearchOptions = SearchOption(spsSusieDir) | SearchOption(spsAppDir);
    TSPISearchEvent OnSearch;
    TSPISearchingEvent OnSearching;
    TSPIPictureRegisterEvent OnPictureRegister;
    bool AutoSearch = true;
    bool MacBinary = true;
    bool GraphicPreview = false;
    // Not owned; set back to none when its plug-in leaves the collection.
    TInSPI *GraphicForcedLoader = nullptr;
    // Told of every attempt of every decode, in order, for those who show
    // more than "could not decode"; the decode goes on as it would without
    // it. Not a stored property.
    TSPIAttemptEvent OnAttempt;

    const TPropertyTable &Properties() const override;

protected:
    void Loaded() override;

private:
    void ScanFolder(const std::string &Folder, const std::string &Mask);
    void Register(TInSPI &ASPI);
    // Removes and frees ASPI when it is still in the list.
    void Discard(const TSPI *ASPI);

    // The collection owns its modules; the list itself needs no owner of its
    // own, since a failed construction never reaches the destructor.
    std::vector<std::unique_ptr<TSPI>> list_;
};

// The live instance, or none.
TSPIs *GlobalSPIs();
