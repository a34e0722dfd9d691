#pragma once

#include <QMap>
#include <QString>

class Data;

namespace krv {

// Lets go of an item that a load produced but that its reader does not
// attach (a member node of an unexpected class). While nobody holds it, it
// is deleted; first every entry of the load that names it or an item below
// it is forgotten, so that a later reference to one of them loads that node
// afresh instead of reaching a deleted item.
void releaseUnclaimedItem(Data* item, QMap<QString, Data*>& loadedItems);

} // namespace krv
