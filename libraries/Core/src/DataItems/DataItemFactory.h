#pragma once

#include "Base/CaFactory.h"
#include "Data/Data.h"

// The factory of a concrete data item class: it first runs the create
// function of its base class's factory (createFactory() for items that
// derive directly from Data), so that the base class is known to the
// registry first, then enters itself under the item's class id unless that
// key is taken.
template <class Item, int (*createBaseFactory)()>
class DataItemFactory : public CaFactory<Data>::Factory
{
public:
    DataItemFactory()
    {
        createBaseFactory();
        Data::getFactory().registerFactory(Item::classId(), this);
    }
    Data* createInstance() override { return new Item; }
};
