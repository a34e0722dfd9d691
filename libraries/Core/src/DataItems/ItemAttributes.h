#pragma once

#include "Base/CaError.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "krvBase/QtStreamOperators.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <locale>
#include <sstream>
#include <string>

// Typed reads of the attributes of the concrete data items.

// Reads value from the attribute's text with the value's stream extraction
// (a text is one blank-delimited word). An absent or empty attribute gives an
// error with the id DataTreeNode::ATTRIBUTE_NOT_FOUND and leaves value alone.
// A text that does not parse still counts as read, as stored items have
// always been loaded, but it is logged: a damaged file must not pass unseen.
template <typename T>
CaError readItemAttribute(const DataTreeNode* node, const QString& key, T& value)
{
    const QString text = node->getAttribute(key);
    if (text.isEmpty())
        return CaError(DataTreeNode::ATTRIBUTE_NOT_FOUND, "Cannot find attribute: " + key.toStdString(), "", 0,
                       nullptr);
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail())
        KRV_ERROR << "Cannot read attribute " << key << " from '" << text << "'.";
    return CaError::nullError;
}

// One past the highest index i for which the node holds an attribute named
// one of the prefixes followed by i in decimal; 0 when there is none. The
// numbered attributes of an item are read up to a stored count, and the count
// comes from a file: reads beyond this limit cannot find anything.
KRV_CORE_EXPORT int storedIndexLimit(const DataTreeNode* node, const QStringList& prefixes);
