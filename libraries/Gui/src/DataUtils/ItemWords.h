#pragma once

#include "IO/ItemDigests.h"
#include "krvGuiExport.h"

#include <QString>
#include <QStringList>

#include <vector>

class Data;

// How the window names the items of a patient when it tells the user what
// is lost: in the words of its tabs and dialogs ("the segmentation
// "Segment_1" of the scan "Scan_1""), not by class. The registry of those
// words is filled by the code that adds a class to the program; a study
// and the patient's own data are named without it, and an item of a class
// it does not know is "the item" of its id.
class KRV_GUI_EXPORT ItemWords
{
public:
    // Names the items of the class with noun ("scan"); contents, when not
    // empty, says what such an item holds that the user made ("its layers
    // and any corrections made by hand"). Replaces earlier words of the
    // class.
    static void name(const QString& classId, const QString& noun, const QString& contents = QString());

    // One change as the window says it: "the new study "Local"", "the
    // changes to the segmentation "Segment_1" of the scan "Scan_1" (its
    // layers and any corrections made by hand)", "the removal of the item
    // "Notes" in the study "Study_0"".
    static QString describe(const krv::ItemDigests::Change& change);
    static QStringList describe(const std::vector<krv::ItemDigests::Change>& changes);

    // The class the window names item by: the class it was stored as for
    // an item of a class this program does not know (UnknownData keeps it),
    // else its own.
    static QString classOf(const Data& item);

    ItemWords() = delete;

private:
    // The item with its noun and id, what it names as members or where it
    // is, and what it holds; without article.
    static QString itemPhrase(const krv::ItemDigests::Change& change);
    static QString nounOf(const QString& classId);
};
