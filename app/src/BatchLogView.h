#pragma once

#include <QColor>
#include <QTextEdit>

namespace krv::oct {

// The batch module's read-only log: one paragraph per line, black for
// progress and summaries, red for errors and duplicates, dark green for
// what was added or succeeded.
class BatchLogView : public QTextEdit
{
    Q_OBJECT

public:
    explicit BatchLogView(QWidget* parent = nullptr);

    void progress(const QString& line);
    void error(const QString& line);
    void success(const QString& line);
    // One black "." at the text cursor: a sign of life from a long run.
    void mark();

private:
    void appendIn(const QColor& colour, const QString& line);
};

} // namespace krv::oct
