#pragma once

#include <QString>

class QIODevice;
class QTextStream;

// Whether a tree file ends as the codec writes it, told without reading it
// whole: from the start tag of its root element, which follows the head
// comment, and from its last bytes, which close that element. Such a file
// holds its whole document. A file cut short (a full disk, a copy or a
// program ended while writing it) mostly keeps its head, so that reading
// the head alone takes it for whole.
//
// The codec writes the root's end tag at the start of the last line, after
// the nested elements' end tags, which are indented (or, for a root that
// holds nothing, a start tag that closes itself): a file that ends with the
// end tag of an element inside the root, indented deeper than the root's
// start, or that ends after its head, does not end as written. Nor does a
// whole document that ends otherwise (a comment or a processing
// instruction after the root, its end tag indented, more blanks after it
// than the bytes looked at): only reading the whole document tells such a
// file from one cut short. Where the start does not show this much (a
// document on one line, an encoding that does not write tags in ASCII,
// something else than an element after the head) the file counts as ending
// as written: the reading of the whole tree finds what is wrong with it.
namespace krv::treeFileEnd {

// in: the file's text past its head comment (headComment::readLines), rest:
// what followed the comment's closing mark on its line, file: the device
// that in reads, whose position this moves.
bool endsAsWritten(QTextStream& in, const QString& rest, QIODevice& file);

} // namespace krv::treeFileEnd
