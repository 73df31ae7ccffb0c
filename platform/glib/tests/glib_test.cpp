#include <gtest/gtest.h>

#include "platform/glib/glib.hpp"

namespace vx::platform::glib {
namespace {

// Counts how often an object was finalised, through a weak reference.
void count_finalised(gpointer counter, GObject*) { ++*static_cast<int*>(counter); }

TEST(Owners, ReleaseExactlyTheReferencesTheyHold) {
    int finalised = 0;
    {
        auto object = adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        g_object_weak_ref(object.get(), count_finalised, &finalised);
        auto second = retain(object.get());
        object.reset();
        EXPECT_EQ(finalised, 0) << "the retained reference keeps the object";
    }
    EXPECT_EQ(finalised, 1);
    EXPECT_EQ(retain<GObject>(nullptr), nullptr);
}

TEST(Owners, ListsReleaseTheirItemsWithTheirLinks) {
    int finalised = 0;
    {
        ObjectList objects;
        for (int i = 0; i < 3; ++i) {
            auto* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
            g_object_weak_ref(object, count_finalised, &finalised);
            objects.reset(g_list_prepend(objects.release(), object));
        }
        List lent(g_list_copy(objects.get()));
        lent.reset();
        EXPECT_EQ(finalised, 0) << "a list of lent items leaves them alone";
    }
    EXPECT_EQ(finalised, 3);
}

TEST(Owners, SinkOwnsAFloatingVariantAndKeepsAnOwnedOne) {
    auto fresh = sink(g_variant_new_int32(4));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(g_variant_is_floating(fresh.get()));
    auto kept = sink(g_variant_ref(fresh.get()));
    EXPECT_EQ(kept.get(), fresh.get());
    EXPECT_EQ(sink(nullptr), nullptr);
}

TEST(Owners, ErrorOutFillsTheOwnerOnlyWhenTheCallFails) {
    Error error;
    Variant good(g_variant_parse(nullptr, "1", nullptr, nullptr, out(error)));
    EXPECT_TRUE(good);
    EXPECT_FALSE(error);
    Variant bad(g_variant_parse(nullptr, "[1,", nullptr, nullptr, out(error)));
    EXPECT_FALSE(bad);
    ASSERT_TRUE(error);
    EXPECT_FALSE(message(error).empty());
    EXPECT_EQ(message(Error()), "unknown error");
}

TEST(Handover, AValueGivenToACallbackIsEndedOnce) {
    auto alive = std::make_shared<int>(7);
    std::weak_ptr<int> watch = alive;
    gpointer data = give(std::make_unique<std::shared_ptr<int>>(std::move(alive)));
    EXPECT_FALSE(watch.expired());
    destroy<std::shared_ptr<int>>(data);
    EXPECT_TRUE(watch.expired());
}

TEST(Handover, IdleTaskRunsOnceOnTheLoopAndIsThenReleased) {
    int runs = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    run_idle([&runs, token = std::move(token)] { ++runs; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(watch.expired()) << "the task was released after it ran";
}

}  // namespace
}  // namespace vx::platform::glib
