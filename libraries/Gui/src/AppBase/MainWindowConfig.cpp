/*
 * Keeps two layout directions and a quad-view child as a Data item that can be copied, saved and
 * loaded. The factory class registers itself under the class id, so that the Data factory can make
 * an item from its id alone. Setters store the new direction first and announce it afterwards,
 * while saving and loading run the base class's step first and stop at its error.
 */
#include "AppBase/MainWindowConfig.h"

#include "AppBase/ConfigItemSupport.h"
#include "AppBase/QuadViewConfig.h"
#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

namespace {

class MainWindowConfigFactory : public CaFactory<Data>::Factory
{
public:
    MainWindowConfigFactory() { Data::getFactory().registerFactory(MainWindowConfig::classId(), this); }
    Data* createInstance() override { return new MainWindowConfig; }
};

// Saving and loading share these two names, so renaming one makes doLoad miss the value in data
// stored under the old name.
const QString innerAttribute = QStringLiteral("m_innerLayout");
const QString outerAttribute = QStringLiteral("m_outerLayout");

} // namespace

KRV_FACTORY_REGISTRATION(MainWindowConfigFactory)

MainWindowConfig::MainWindowConfig() = default;

MainWindowConfig::MainWindowConfig(const MainWindowConfig& other)
    : Data(other), m_outerLayout(other.m_outerLayout), m_innerLayout(other.m_innerLayout)
{
}

MainWindowConfig& MainWindowConfig::operator=(const MainWindowConfig& other)
{
    if (&other != this) {
        m_outerLayout = other.m_outerLayout;
        m_innerLayout = other.m_innerLayout;
        // Announces the change, now that all of it is in place.
        Data::operator=(other);
    }
    return *this;
}

MainWindowConfig::~MainWindowConfig() = default;

_krv::StringMixer MainWindowConfig::classId()
{
    return "MainWindowConfig";
}

_krv::StringMixer MainWindowConfig::getClassId() const
{
    return classId();
}

bool MainWindowConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

// The number is stored as given, without a check against the range 0 to 3.
void MainWindowConfig::setInnerLayoutDirection(LayoutDirections direction)
{
    m_innerLayout = direction;
    krv::config::announceContentChange(*this);
}

void MainWindowConfig::setOuterLayoutDirection(LayoutDirections direction)
{
    m_outerLayout = direction;
    krv::config::announceContentChange(*this);
}

DataPointer<QuadViewConfig> MainWindowConfig::quadViewConfig()
{
    return krv::config::childOnDemand<QuadViewConfig>(*this, QStringLiteral("QuadViewConfig"));
}

CaError MainWindowConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->writeAttribute(innerAttribute, static_cast<int>(m_innerLayout));
    node->writeAttribute(outerAttribute, static_cast<int>(m_outerLayout));
    return CaError::nullError;
}

CaError MainWindowConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    // When the base class fails to load, both directions stay as they were.
    const CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // With a count of 4 the numbers 0 to 3 are taken; a stored 7 leaves the direction unchanged.
    krv::config::readEnumeration(*node, innerAttribute, m_innerLayout, layoutDirectionCount);
    krv::config::readEnumeration(*node, outerAttribute, m_outerLayout, layoutDirectionCount);
    return CaError::nullError;
}
