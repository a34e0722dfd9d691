#include "Base/CaFactory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A product family with its registry, as the core's families have them.
class Shape
{
public:
    explicit Shape(std::string kind) : kind(std::move(kind)) {}
    virtual ~Shape() = default;
    std::string kind;

    static CaFactory<Shape, void>& getFactory()
    {
        static CaFactory<Shape, void> registry;
        return registry;
    }
};

int factoriesMade = 0;
int factoriesDeleted = 0;

// A factory entering itself into a given registry under a given key.
class KeyedFactory : public CaFactory<Shape>::Factory
{
public:
    KeyedFactory(CaFactory<Shape>& registry, const char* key, const char* kind)
        : m_kind(kind)
    {
        ++factoriesMade;
        entered = registry.registerFactory(key, this);
    }
    ~KeyedFactory() override { ++factoriesDeleted; }
    Shape* createInstance() override { return new Shape(m_kind); }

    bool entered = false;

private:
    std::string m_kind;
};

int circleFactoriesMade = 0;
int circleFactoriesDeleted = 0;

// The registration form of a product library.
class CircleFactory : public KeyedFactory
{
public:
    CircleFactory() : KeyedFactory(Shape::getFactory(), "circle", "circle") { ++circleFactoriesMade; }
    ~CircleFactory() override { ++circleFactoriesDeleted; }
};

// A second product that wants the key "circle" as well.
class OtherCircleFactory : public KeyedFactory
{
public:
    OtherCircleFactory() : KeyedFactory(Shape::getFactory(), "circle", "other circle")
    {
        ++circleFactoriesMade;
    }
    ~OtherCircleFactory() override { ++circleFactoriesDeleted; }
};

int createCircleFactory();
int createOtherCircleFactory();

KRV_FACTORY_REGISTRATION(CircleFactory)
KRV_FACTORY_REGISTRATION(OtherCircleFactory)

} // namespace

TEST(CaFactory, CreatesByExactKeyOnly)
{
    CaFactory<Shape> registry;
    KeyedFactory* png = new KeyedFactory(registry, "png", "png");
    ASSERT_TRUE(png->entered);

    const std::unique_ptr<Shape> made = registry.create("png");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->kind, "png");
    EXPECT_TRUE(registry.create(std::string("png")));
    EXPECT_TRUE(registry.create(QString("png")));

    const char* const missing[] = {"", "PNG", "png ", "jpg"};
    for (const char* key : missing)
        EXPECT_FALSE(registry.create(key)) << '"' << key << '"';
}

TEST(CaFactory, FirstRegistrationOfAKeyWinsAndOnlyItIsOwned)
{
    const int deletedBefore = factoriesDeleted;
    std::unique_ptr<KeyedFactory> second;
    {
        CaFactory<Shape> registry;
        auto* first = new KeyedFactory(registry, "k", "first");
        second = std::make_unique<KeyedFactory>(registry, "k", "second");
        EXPECT_TRUE(first->entered);
        EXPECT_FALSE(second->entered);
        EXPECT_TRUE(registry.owns(first));
        EXPECT_FALSE(registry.owns(second.get()));
        EXPECT_EQ(registry.create("k")->kind, "first");

        // An empty key is never entered.
        KeyedFactory unnamed(registry, "", "unnamed");
        EXPECT_FALSE(unnamed.entered);
        EXPECT_FALSE(registry.create(""));
    }
    // The registry deleted the first factory only (and the test the empty one).
    EXPECT_EQ(factoriesDeleted - deletedBefore, 2);
}

TEST(CaFactory, CreateFunctionRegistersOnceWhenTheLibraryLoads)
{
    // The load-time initialisers have run: both factories were made once,
    // the first entered, the second deleted because its key was taken.
    EXPECT_EQ(circleFactoriesMade, 2);
    EXPECT_EQ(circleFactoriesDeleted, 1);
    EXPECT_EQ(Shape::getFactory().create("circle")->kind, "circle");

    EXPECT_EQ(createCircleFactory(), 1);
    EXPECT_EQ(createCircleFactory(), 1);
    EXPECT_EQ(createOtherCircleFactory(), 1);
    EXPECT_EQ(circleFactoriesMade, 2);
    EXPECT_EQ(Shape::getFactory().create("circle")->kind, "circle");
}
