/*
 * Puts the offending index into the message and throws it as EListError.
 */
#include "Exception.h"

#include "Text.h"

void RaiseListIndexError(long long Index)
{
    throw EListError(Format("リストのインデックスが範囲を超えています (%lld)", Index));
}
