#pragma once

#include "Data/DataTreeNode.h"

#include <QString>

#include <vector>

namespace krv::test {

// A data tree node and everything below it as one line of text, so that
// trees compare as texts and a failing comparison shows where they differ:
//   Root +Patient{Patient @name="A" +Study{Study} .m{Vec} +r{->/Patient/}}
// "@" attributes, "+" child nodes, "." member nodes, "->" a reference path.
inline QString treeText(const DataTreeNode& node)
{
    QString text = node.isReference() ? "->" + node.getReferencePath() : node.getClassId();
    std::vector<QString> ids;
    node.getAttributesIds(ids);
    for (const QString& id : ids)
        text += " @" + id + "=\"" + node.getAttribute(id) + "\"";
    ids.clear();
    node.getChildrenIds(ids);
    for (const QString& id : ids)
        text += " +" + id + "{" + treeText(*node.getChildNode(id)) + "}";
    ids.clear();
    node.getMembersIds(ids);
    for (const QString& id : ids)
        text += " ." + id + "{" + treeText(*node.getMemberNode(id)) + "}";
    return text;
}

} // namespace krv::test
