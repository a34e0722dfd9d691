/*
 * Keeps four colours and a hold-down time as an item that can be copied, identified, stored and
 * loaded. A factory registered under the class id creates a default item, which doLoad then fills
 * from the attributes of a tree node. Setters and assignment announce a change once the new values
 * are in place. Saving and loading build their attribute names from the same helpers, so the two
 * must stay in step with each other.
 */
#include "AppBase/QuadViewConfig.h"

#include "AppBase/ConfigItemSupport.h"
#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

#include <algorithm>

namespace {

class QuadViewConfigFactory : public CaFactory<Data>::Factory
{
public:
    // Registers under the same id that getClassId reports, so that an item can be created from its
    // class id alone.
    QuadViewConfigFactory() { Data::getFactory().registerFactory(QuadViewConfig::classId(), this); }
    Data* createInstance() override { return new QuadViewConfig; }
};

QString colourAttribute(const char* part, int position)
{
    // The part "Red" at position 2 gives "Red_2". Stored items are found by these names, so a
    // changed pattern would leave the colours of existing data unread.
    return QStringLiteral("%1_%2").arg(QLatin1String(part)).arg(position);
}

const QString holdDownTimeAttribute = QStringLiteral("m_holdDownTime");

bool isPosition(int position)
{
    // Guards the index into the four-element array, which does no range check of its own.
    return position >= 0 && position < 4;
}

} // namespace

KRV_FACTORY_REGISTRATION(QuadViewConfigFactory)

QuadViewConfig::QuadViewConfig()
    : m_resourceColors{QColor(Qt::yellow), QColor(Qt::green), QColor(Qt::red), QColor(Qt::blue)}
{
}

QuadViewConfig::QuadViewConfig(const QuadViewConfig& other)
    : Data(other), m_holdDownTime(other.m_holdDownTime), m_resourceColors(other.m_resourceColors)
{
}

QuadViewConfig& QuadViewConfig::operator=(const QuadViewConfig& other)
{
    // Assigning an item to itself changes nothing and so announces nothing.
    if (&other != this) {
        m_holdDownTime = other.m_holdDownTime;
        m_resourceColors = other.m_resourceColors;
        // Announces the change, now that all of it is in place.
        Data::operator=(other);
    }
    return *this;
}

QuadViewConfig::~QuadViewConfig() = default;

_krv::StringMixer QuadViewConfig::classId()
{
    return "QuadViewConfig";
}

_krv::StringMixer QuadViewConfig::getClassId() const
{
    return classId();
}

bool QuadViewConfig::isA(const _krv::StringMixer& id) const
{
    // Matches this class first, then asks the base, so that the id of a base class is accepted
    // too.
    return id == classId() || Data::isA(id);
}

void QuadViewConfig::setHoldDownTime(int milliseconds)
{
    // A refused time returns before the announcement, so observers hear only of times that were
    // taken. An equal time is still announced.
    if (milliseconds <= 0)
        return;
    m_holdDownTime = milliseconds;
    krv::config::announceContentChange(*this);
}

QColor QuadViewConfig::resourceColor(int position) const
{
    return isPosition(position) ? m_resourceColors[position] : QColor(Qt::black);
}

void QuadViewConfig::setResourceColor(int position, const QColor& color)
{
    if (!isPosition(position))
        return;
    m_resourceColors[position] = color;
    krv::config::announceContentChange(*this);
}

CaError QuadViewConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    // The base part goes first; if it fails, none of the attributes below are written.
    if (error != CaError::nullError)
        return error;
    for (int position = 0; position < 4; ++position) {
        const QColor& colour = m_resourceColors[position];
        // Only red, green and blue are stored. An alpha value set through setResourceColor is not
        // kept.
        node->writeAttribute(colourAttribute("Red", position), colour.red());
        node->writeAttribute(colourAttribute("Green", position), colour.green());
        node->writeAttribute(colourAttribute("Blue", position), colour.blue());
    }
    node->writeAttribute(holdDownTimeAttribute, m_holdDownTime);
    return CaError::nullError;
}

CaError QuadViewConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = Data::doLoad(node, loadedItems);
    // On a failure of the base part the colours and the time stay as they were.
    if (error != CaError::nullError)
        return error;
    for (int position = 0; position < 4; ++position) {
        QColor& colour = m_resourceColors[position];
        // The locals start with the current parts because the result of readAttribute is not
        // looked at: a part it does not fill in is written back unchanged.
        int red = colour.red();
        int green = colour.green();
        int blue = colour.blue();
        node->readAttribute(colourAttribute("Red", position), red);
        node->readAttribute(colourAttribute("Green", position), green);
        node->readAttribute(colourAttribute("Blue", position), blue);
        // A stored 300 becomes 255 and a stored -5 becomes 0, as QColor takes only parts from 0 to
        // 255. The loaded colour is fully opaque.
        colour = QColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255), 255);
    }
    // Read into a local first, so that a stored time of 0 or below never reaches the member.
    int holdDownTime = m_holdDownTime;
    node->readAttribute(holdDownTimeAttribute, holdDownTime);
    if (holdDownTime > 0)
        m_holdDownTime = holdDownTime;
    return CaError::nullError;
}
