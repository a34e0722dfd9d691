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

// Whether layers can be segmented on scans of the pattern: volumes, single
// B-scans and circular B-scans (by name). A null pattern is none of them.
bool isSegmentablePattern(const QSharedPointer<OCTScanPattern>& pattern);

} // namespace krv::oct
