/*
 * Runs the host's plug-in search and prints the plug-ins, their extensions, the registrations the
 * search returned and the module mode as tab-separated records. The records are gathered in one
 * string and written together to standard output, while the hint about Wine goes to standard error
 * and so stays out of them.
 */
#include "tools/PluginsCommand.h"

#include <cstdio>

#include "plugin/SPIModuleLoader.h"
#include "tools/Lines.h"

int RunPlugins(THost &Host, const std::optional<std::string> &Mask)
{
    const auto registrations = Host.Search(Mask.value_or("*.spi"));
    TSPIs &spis = Host.SPIs();
    std::string out;
    for (int i = 0; i < spis.Count(); ++i) {
        const TSPI &spi = *spis.Items(i);
        out += Line({std::to_string(i), spi.ClassName(), spi.APIVersion(), spi.Title(), spi.FileName()});
        const TStringList &extensions = spi.Extensions();
        const TStringList &descriptions = spi.Descriptions();
        // An empty first field marks a record as belonging to the plug-in above it. An extension
        // without a matching description still gets its record, with an empty last field.
        for (int e = 0; e < extensions.Count(); ++e)
            out += Line({"", extensions[e], e < descriptions.Count() ? descriptions[e] : std::string()});
    }
    for (const TPicture::TFileFormat &format : registrations)
        out += Line({"register", format.Extension, format.Description,
                     format.GraphicClass != nullptr ? format.GraphicClass->Name : ""});
    out += Line({"run", SPIModuleModeName(SPIModuleMode())});
    Put(stdout, out);
    if (WindowsPluginsNeedWine())
        Put(stderr, "lumora-spi: Windows plug-ins were skipped: install Wine to load them "
                    "(Debian: dpkg --add-architecture i386, then apt-get install wine wine32:i386 wine64)\n");
    return 0;
}
