#include "platform/ui/OpenDialog.h"

#include "platform/rtl/Text.h"
#include "platform/ui/PropertyText.h"

TOpenDialog::TOpenDialog(TComponent *AOwner, TBackend &Backend) : TComponent(AOwner), backend_(Backend) {}

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string &Filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= Filter.size()) {
        size_t end = Filter.find('|', start);
        if (end == std::string::npos)
            end = Filter.size();
        parts.push_back(Filter.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> result;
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

bool TOpenDialog::WriteProperty(const std::string &Property, const std::string &Value)
{
    if (SameText(Property, "Filter")) {
        Filter = Value;
        return true;
    }
    if (SameText(Property, "FileName")) {
        FileName = Value;
        return true;
    }
    if (SameText(Property, "InitialDir")) {
        InitialDir = Value;
        return true;
    }
    if (SameText(Property, "Title")) {
        Title = Value;
        return true;
    }
    if (SameText(Property, "FilterIndex")) {
        std::optional<int64_t> n = PropertyInteger(Value);
        if (!n || *n < 0 || *n > 1000)
            return false;
        FilterIndex = static_cast<int>(*n);
        return true;
    }
    return TComponent::WriteProperty(Property, Value);
}

std::optional<std::string> TOpenDialog::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "Filter"))
        return Filter;
    if (SameText(Property, "FileName"))
        return FileName;
    return TComponent::ReadProperty(Property);
}

std::vector<std::string> TOpenDialog::PublishedProperties() const
{
    std::vector<std::string> names = TComponent::PublishedProperties();
    names.insert(names.end(), {"FileName", "Filter", "FilterIndex", "InitialDir", "Title"});
    return names;
}
