/*
 * Gives the result class its id and registers a factory under that id, so that the data registry
 * can create an instance from the id alone.
 */
#include "SampleResult.h"

#include "Base/CaFactory.h"

namespace {

class SampleResultFactory : public CaFactory<Data>::Factory
{
public:
    SampleResultFactory() { Data::getFactory().registerFactory(SampleResult::classId(), this); }
    Data* createInstance() override { return new SampleResult; }
};

int createSampleResultFactory();

KRV_FACTORY_REGISTRATION(SampleResultFactory)

} // namespace

SampleResult::SampleResult(const QString& id)
{
    setId(id);
}

_krv::StringMixer SampleResult::classId()
{
    return "SampleResult";
}

_krv::StringMixer SampleResult::getClassId() const
{
    return classId();
}

bool SampleResult::isA(const _krv::StringMixer& id) const
{
    // Asking the base as well keeps the ids that ProcessData accepts valid.
    return id == classId() || ProcessData::isA(id);
}
