/*
 * Holds a list of quad-view layouts, four sizes each, and stores it as numbered attributes. Every
 * change of the list's length goes through resize(), which bounds it and fills new places with the
 * even layout; readers and writers of a single layout check their index against the current
 * length. Loading sets the length first and then reads the sizes into the places that exist.
 */
#include "AppBase/ModuleConfig.h"

#include "AppBase/ConfigItemSupport.h"
#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

#include <algorithm>

namespace {

class ModuleConfigFactory : public CaFactory<Data>::Factory
{
public:
    ModuleConfigFactory() { Data::getFactory().registerFactory(ModuleConfig::classId(), this); }
    Data* createInstance() override { return new ModuleConfig; }
};

const QString countAttribute = QStringLiteral("NoSizes");

// Builds the attribute name that doSave and doLoad share: part "SizeW", set 2 and size 3 give
// "SizeW_2_3".
QString sizeAttribute(const char* part, int set, int size)
{
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(part)).arg(set).arg(size);
}

// Fills the sets of a new item as well as those that resize() appends.
const ModuleConfig::DimensionSet evenLayout = {QSize(500, 500), QSize(500, 500), QSize(500, 500),
                                               QSize(500, 500)};

} // namespace

KRV_FACTORY_REGISTRATION(ModuleConfigFactory)

ModuleConfig::ModuleConfig()
    : m_dimensionSets(defaultDimensionSets, evenLayout)
{
}

ModuleConfig::ModuleConfig(const ModuleConfig& other)
    : Data(other), m_dimensionSets(other.m_dimensionSets)
{
}

ModuleConfig& ModuleConfig::operator=(const ModuleConfig& other)
{
    if (&other != this) {
        m_dimensionSets = other.m_dimensionSets;
        // Announces the change, now that all of it is in place.
        Data::operator=(other);
    }
    return *this;
}

ModuleConfig::~ModuleConfig() = default;

_krv::StringMixer ModuleConfig::classId()
{
    return "ModuleConfig";
}

_krv::StringMixer ModuleConfig::getClassId() const
{
    return classId();
}

bool ModuleConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

int ModuleConfig::noDimensionSets() const
{
    return static_cast<int>(m_dimensionSets.size());
}

void ModuleConfig::setNoDimensionSets(int count)
{
    if (count >= 0)
        resize(count);
    krv::config::announceContentChange(*this);
}

// The clamp has to come before the cast, since a negative count would turn into a huge unsigned
// one. A count of 12 gives 10 sets. Going from 5 to 3 drops the last two for good: growing back to
// 5 appends even layouts, not the former ones.
void ModuleConfig::resize(int count)
{
    m_dimensionSets.resize(static_cast<size_t>(std::clamp(count, 0, maxDimensionSets)), evenLayout);
}

void ModuleConfig::resourceDimensions(int index, QSize& s0, QSize& s1, QSize& s2, QSize& s3) const
{
    // The check on the signed index comes before the cast, so that -1 is refused too.
    if (index < 0 || index >= noDimensionSets())
        return;
    const DimensionSet& set = m_dimensionSets[static_cast<size_t>(index)];
    s0 = set[0];
    s1 = set[1];
    s2 = set[2];
    s3 = set[3];
}

void ModuleConfig::setResourceDimensions(int index, const QSize& s0, const QSize& s1, const QSize& s2,
                                         const QSize& s3)
{
    if (index < 0 || index >= noDimensionSets())
        return;
    m_dimensionSets[static_cast<size_t>(index)] = {s0, s1, s2, s3};
    krv::config::announceContentChange(*this);
}

CaError ModuleConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->writeAttribute(countAttribute, noDimensionSets());
    for (int set = 0; set < noDimensionSets(); ++set) {
        for (int size = 0; size < 4; ++size) {
            const QSize& dimensions = m_dimensionSets[static_cast<size_t>(set)][static_cast<size_t>(size)];
            node->writeAttribute(sizeAttribute("SizeW", set, size), dimensions.width());
            node->writeAttribute(sizeAttribute("SizeH", set, size), dimensions.height());
        }
    }
    return CaError::nullError;
}

CaError ModuleConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // A missing count keeps the present number of sets. A stored one is clamped, so 40 loads as 10
    // and, unlike in setNoDimensionSets, a negative one empties the list.
    int count = noDimensionSets();
    if (node->readAttribute(countAttribute, count))
        resize(count);
    for (int set = 0; set < noDimensionSets(); ++set) {
        for (int size = 0; size < 4; ++size) {
            QSize& dimensions = m_dimensionSets[static_cast<size_t>(set)][static_cast<size_t>(size)];
            // Both locals start with the present values, so width and height fall back separately:
            // a 500 x 500 size with only a stored width of 300 becomes 300 x 500.
            int width = dimensions.width();
            int height = dimensions.height();
            node->readAttribute(sizeAttribute("SizeW", set, size), width);
            node->readAttribute(sizeAttribute("SizeH", set, size), height);
            dimensions = QSize(width, height);
        }
    }
    return CaError::nullError;
}
