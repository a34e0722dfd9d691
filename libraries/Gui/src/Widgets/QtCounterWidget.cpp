/*
 * Shows a count by swapping the pixmaps of a row of labels. m_levelPictures runs parallel to
 * m_frames, one slot per frame, and a slot stays null until setFrameColor gives that level a
 * colour. setCurrentFrameNumber looks for the picture to use and repaints the row, falling back on
 * clear when it finds none.
 */
#include "Widgets/QtCounterWidget.h"

#include "Base/LogLine.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

QtCounterWidget::QtCounterWidget(const int& count, QWidget* parent)
    : QtCounterWidget(count, 20, 20, parent)
{
}

QtCounterWidget::QtCounterWidget(const int& count, const int& width, const int& height, QWidget* parent)
    : QGroupBox(parent)
    , m_frameWidth(width)
    , m_frameHeight(height)
{
    auto* grid = new QGridLayout(this);
    grid->setSpacing(3);
    grid->setContentsMargins(3, 3, 3, 3);
    for (int i = 0; i < count; ++i) {
        auto* frame = new QLabel(this);
        frame->setFixedSize(m_frameWidth, m_frameHeight);
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setLineWidth(1);
        grid->addWidget(frame, 0, i);
        m_frames.append(frame);
        m_levelPictures.emplace_back();
    }
}

QtCounterWidget::~QtCounterWidget()
{
    removeFrames();
}

void QtCounterWidget::setFrameColor(const QColor& color, const int& number)
{
    if (number < 1 || number > m_frames.size())
        return;
    QPixmap picture(m_frameWidth, m_frameHeight);
    picture.fill(color);
    m_levelPictures[static_cast<std::size_t>(number - 1)] = picture;
}

void QtCounterWidget::setCurrentFrameNumber(const int& number)
{
    if (number == m_currentFrameNumber)
        return;
    m_currentFrameNumber = std::min(number, static_cast<int>(m_frames.size()));
    emit counterChangedSIG(m_currentFrameNumber);

    const QPixmap* level = nullptr;
    // Walks down from the count to the nearest coloured level: with colours at 1 and 4, a count of
    // 3 takes slot 0 and a count of 5 takes slot 3. For a count of 0 the loop does not run and
    // level stays null.
    for (int i = m_currentFrameNumber - 1; i >= 0 && !level; --i) {
        if (!m_levelPictures[static_cast<std::size_t>(i)].isNull())
            level = &m_levelPictures[static_cast<std::size_t>(i)];
    }
    if (!level) {
        clear();
        return;
    }
    const QPixmap empty = emptyPicture();
    for (int i = 0; i < m_frames.size(); ++i)
        m_frames[i]->setPixmap(i < m_currentFrameNumber ? *level : empty);
}

void QtCounterWidget::clear()
{
    const QPixmap empty = emptyPicture();
    for (QLabel* frame : qAsConst(m_frames))
        frame->setPixmap(empty);
    // Without this reset, setting the former count again would return early and leave the row
    // dark.
    m_currentFrameNumber = 0;
    emit counterChangedSIG(0);
}

QPixmap QtCounterWidget::emptyPicture() const
{
    QPixmap picture(m_frameWidth, m_frameHeight);
    picture.fill(Qt::darkGray);
    return picture;
}

void QtCounterWidget::removeFrames()
{
    if (!layout()) {
        KRV_ERROR << "Layout is not defined.";
        return;
    }
    // The destructor gets here while the layout still exists. A deleted label leaves its parent's
    // child list, so it is not deleted a second time.
    for (QLabel* frame : qAsConst(m_frames)) {
        layout()->removeWidget(frame);
        delete frame;
    }
    m_frames.clear();
    m_currentFrameNumber = 0;
    emit counterChangedSIG(0);
}
