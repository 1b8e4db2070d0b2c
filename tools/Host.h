// The plug-in host as the viewer sets it up, without a window: one root
// component that owns the one collection, searched on request so that its
// errors reach the tool's edge.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Picture.h"
#include "platform/rtl/Component.h"
#include "plugin/SPIs.h"

class THost {
public:
    THost();
    ~THost();
    THost(const THost &) = delete;
    THost &operator=(const THost &) = delete;

    TSPIs &SPIs() const { return *spis_; }
    // Search(Mask); returns the picture-format registrations it made, in order.
    std::vector<TPicture::TFileFormat> Search(const std::string &Mask);
    // The first import plug-in whose FileName is Name: the full path when
    // Name holds a "/", else the bare file name. Raises EToolError.
    TInSPI &FindImportPlugin(const std::string &Name) const;

private:
    std::unique_ptr<TComponent> root_;
    TSPIs *spis_;  // owned by root_
};
