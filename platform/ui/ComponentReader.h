// Reads a form's stored description, a text in the form the class library's
// designer writes:
//
//   object Form1: TForm1
//     Caption = 'Lumora'
//     OnCreate = FormCreate
//     object Image1: TImage
//       Picture.Data = <START>
//     end
//   end
//
// Parts are created by class name with the form as owner, take their
// properties in order, and once all are read each one's Loaded runs, in the
// order of creation. Values: integers, identifiers, 'quoted' texts (with ''
// and #nnn), [sets], {hex bytes} and <NAME> for a resource of the program.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"

class TComponent;
class TForm;

using TComponentFactory = std::function<TComponent *(TComponent *Owner, TForm &Root)>;
using TComponentClasses = std::map<std::string, TComponentFactory, std::less<>>;
// The bytes of a named resource, or none.
using TResourceLookup = std::function<std::optional<std::string>(const std::string &Name)>;

// The platform's classes that a form description may name.
TComponentClasses StandardComponentClasses();

// Raises EReadError for a text it cannot read; the parts made so far stay
// owned by Root.
void ReadComponentResource(TForm &Root, std::string_view Text, const TComponentClasses &Classes,
                           const TResourceLookup &Resources);
