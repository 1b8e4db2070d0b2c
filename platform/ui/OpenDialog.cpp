/*
 * Copies the dialog's properties into a parameter block, lets the backend run the dialog on it,
 * and takes back the file name alone, and only on success. The filter text is first split at its
 * bars and paired up.
 */
#include "platform/ui/OpenDialog.h"

#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"

TOpenDialog::TOpenDialog(TComponent *AOwner, TBackend &Backend) : TComponent(AOwner), backend_(Backend) {}

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string &Filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= a trailing bar still yields a last, empty part: "a|" gives "a" and "". After the
    // last part, end + 1 is past the size and ends the loop.
    while (start <= Filter.size()) {
        size_t end = Filter.find('|', start);
        if (end == std::string::npos)
            end = Filter.size();
        parts.push_back(Filter.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> result;
    // The test on i + 1 leaves out an unpaired last part: three parts give one pair.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        result.emplace_back(parts[i], parts[i + 1]);
    return result;
}

bool TOpenDialog::Execute()
{
    TOpenDialogParams params;
    params.Filters = ParseFilter(Filter);
    params.FilterIndex = FilterIndex;
    params.Title = Title;
    params.InitialDir = InitialDir;
    params.FileName = FileName;
    if (!backend_.ExecuteOpenDialog(params))
        return false;
    FileName = params.FileName;
    return true;
}

const TPropertyTable &TOpenDialog::Properties() const
{
    static const TPropertyTable table = PropertiesOf<TOpenDialog>(
        TComponent::Properties(),
        {
            {"FileName", TStringText(), &TOpenDialog::FileName},
            {"Filter", TStringText(), &TOpenDialog::Filter},
            {"FilterIndex", TIntegerText<int>{0, 1000}, &TOpenDialog::FilterIndex},
            {"InitialDir", TStringText(), &TOpenDialog::InitialDir},
            {"Title", TStringText(), &TOpenDialog::Title},
        });
    return table;
}
