#pragma once

#include <QString>
#include <QStringList>

namespace krv::test {

// Every entry of the folder, hidden ones too, sorted by name.
QStringList entriesOf(const QString& folder);

// The folder's own mode and time of change, then every entry's with the
// file's content or the link's target: what code that must neither write,
// move, delete nor chmod anything there is checked against, before and
// after.
QStringList stateOf(const QString& folder);

// The file at path as it stands: its bytes, and what tells it from a file
// with the same bytes written anew (a store writes a new file and renames
// it into place); "missing" where nothing has the name.
QString fileState(const QString& path);

// Every file below the folder, hidden ones too, by its path relative to the
// folder, sorted; links are not followed.
QStringList filesBelow(const QString& folder);

// Every entry of the folder and below, hidden ones too, by its path in the
// folder, with its kind, its mode and a file's bytes or a link's target:
// what two runs of the same work leave in folders made alike, for comparing
// them with each other.
QStringList treeOf(const QString& folder);

} // namespace krv::test
