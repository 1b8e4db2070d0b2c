// A picture loaded as the viewer's picture loads it: a file by its name
// through the picture-format registry, or "-", standard input, through the
// plug-in bitmap's LoadFromStream.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"

class TInputPicture {
public:
    // OnProgress gets every report the picture receives. Raises what the
    // load raises; a file that cannot be opened raises EFOpenError first.
    TInputPicture(const std::string &Input, const TProgressEvent &OnProgress);
    // Loads the whole of Stream through the plug-in bitmap, unnamed.
    TInputPicture(TStream &Stream, const TProgressEvent &OnProgress);
    ~TInputPicture();
    TInputPicture(const TInputPicture &) = delete;
    TInputPicture &operator=(const TInputPicture &) = delete;

    TGraphic &Graphic() const;
    // The data read from standard input, or none for a file.
    TStream *Stream() const { return input_.get(); }
    // The picture as a bitmap (an icon's the entry it shows); EToolError for
    // a graphic of another kind.
    TBitmap &Bitmap() const;

private:
    void LoadFromStream(TStream &Stream, const TProgressEvent &OnProgress);

    std::unique_ptr<TStream> input_;
    std::unique_ptr<TPicture> picture_;
    std::unique_ptr<TBitmap> bitmap_;
};

// The whole of standard input, at most what a decode can address with its
// signed 32-bit size. A terminal is refused with EUsageError rather than
// waited on.
std::unique_ptr<TStream> ReadStandardInput();
