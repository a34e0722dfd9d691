#pragma once

#include <QString>
#include <QStringList>

class MetaInformation;
class QTextStream;

// The meta information at the head of a stored tree file, as one XML
// comment:
//
//   <!--MetaInformation <class id>
//   <key>: <value>
//   ...
//   -->
//
// so that a repository can list its items by reading the first lines of each
// file. Class id, keys and values are written as they are unless they hold
// something the comment or its lines cannot carry ("%", control characters,
// "--", characters XML forbids; in keys and values also ":" and blanks at
// either end, as the reader splits and trims them): those characters are
// percent-escaped, "%XX" below U+0100 and "%uXXXX" above, so that every text
// reads back as it was written and the file stays well-formed. On reading, a
// "%" that starts no escape stands for itself, so heads without escapes read
// as they always did.
namespace krv::headComment {

// The comment's text, ending with a line feed so that "-->" opens a line.
QString text(const MetaInformation& meta);

// Reads from the start of a file up to the line that closes the comment and
// returns the comment's lines without its opening mark; lines after the first
// are decoded in the encoding that the first line declares (UTF-8 when it
// declares none). False when the file ends before the closing line; a file
// that ends with it holds no tree, which its reader finds. rest, when given,
// gets what follows the closing mark on its line, where the document goes
// on.
bool readLines(QTextStream& in, QStringList& lines, QString* rest = nullptr);

// Fills meta from the lines of readLines. False when they are not a head
// comment; meta may then be cleared and partly filled.
bool parse(const QStringList& lines, MetaInformation& meta);

} // namespace krv::headComment
