#pragma once

#include <QString>

class QIODevice;
class QTextStream;

// Whether a tree file holds its whole document, told without reading it
// whole: from the start tag of its root element, which follows the head
// comment, and from its last bytes, which close that element. A file cut
// short (a full disk, a copy or a program ended while writing it) mostly
// keeps its head, so that reading the head alone takes it for whole.
//
// The codec writes the root's end tag at the start of the last line, after
// the nested elements' end tags, which are indented (or, for a root that
// holds nothing, a start tag that closes itself): a file that ends with the
// end tag of an element inside the root, indented deeper than the root's
// start, ends too early, and so does one that ends after its head. Where
// the start and the end do not show this much (a document on one line, an
// encoding that does not write tags in ASCII, something else than an
// element after the head) the file counts as whole: the reading of the
// whole tree finds what is wrong with it.
namespace krv::treeFileEnd {

// in: the file's text past its head comment (headComment::readLines), rest:
// what followed the comment's closing mark on its line, file: the device
// that in reads, whose position this moves.
bool isWhole(QTextStream& in, const QString& rest, QIODevice& file);

} // namespace krv::treeFileEnd
