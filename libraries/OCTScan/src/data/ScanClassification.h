#pragma once

#include "data/AnatomicalTarget.h"
#include "data/OCTScanPattern.h"

#include <QSharedPointer>
#include <QString>

namespace krv::oct {

// The pattern and eye objects that a decoder's texts stand for: exact,
// case-sensitive matches of the names; anything else is the unknown kind.
QSharedPointer<OCTScanPattern> scanPatternFromText(const QString& text);
QSharedPointer<AnatomicalTarget> anatomicalTargetFromText(const QString& text);

} // namespace krv::oct
