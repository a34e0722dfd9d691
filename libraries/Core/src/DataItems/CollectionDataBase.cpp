/*
 * Defines the special members of the collections' Qt base, all defaulted, since the class adds
 * signals but no data.
 */
#include "DataItems/CollectionDataBase.h"

namespace krv {

CollectionDataBase::CollectionDataBase() = default;
CollectionDataBase::CollectionDataBase(const CollectionDataBase& other) = default;
CollectionDataBase& CollectionDataBase::operator=(const CollectionDataBase& other) = default;
CollectionDataBase::~CollectionDataBase() = default;

} // namespace krv
