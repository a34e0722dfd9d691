#pragma once

#include "krvGuiExport.h"

#include <QGroupBox>
#include <QList>
#include <QPixmap>

#include <vector>

class QLabel;

// A count shown as a row of square frames: the first frames, as many as the
// count, are filled, the rest are dark grey. The fill colour is that of the
// highest level at or below the count that has a colour, so a row can turn
// from green to yellow to red as the count grows.
class KRV_GUI_EXPORT QtCounterWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit QtCounterWidget(const int& count, QWidget* parent = nullptr);
    // Frames of width x height pixels.
    QtCounterWidget(const int& count, const int& width, const int& height, QWidget* parent = nullptr);
    ~QtCounterWidget() override;

    // The colour from level number on (1 to the number of frames; other
    // numbers are ignored). Shown from the next change of the count.
    void setFrameColor(const QColor& color, const int& number);
    // Limited to the number of frames; without a colour at or below the
    // count, or for a count of 0 or less, the row is cleared.
    void setCurrentFrameNumber(const int& number);
    int getCurrentFrameNumber() const { return m_currentFrameNumber; }
    // Every frame dark grey, count 0.
    void clear();

signals:
    void counterChangedSIG(int number);

private:
    QPixmap emptyPicture() const;
    void removeFrames();

    int m_currentFrameNumber = 0;
    std::vector<QPixmap> m_levelPictures;
    QList<QLabel*> m_frames;
    int m_frameWidth;
    int m_frameHeight;
};
