// The program entry's backend on Linux: Qt.
#include "app/ViewerBackend.h"
#include "platform/qt/QtBackend.h"

std::unique_ptr<TBackend> MakeViewerBackend(const char *ProgramName)
{
    return std::make_unique<TQtBackend>(ProgramName);
}
