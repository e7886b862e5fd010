// The handles give back exactly the references they own: none leaks, none is
// given back twice.
#include "norvale/glib/handles.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

namespace norvale::glib {
namespace {

guint references(gpointer object) { return G_OBJECT(object)->ref_count; }

// Counts finalisations through a weak reference.
struct Watch {
  explicit Watch(GObject* object) {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { ++*static_cast<int*>(data); }, &finalised);
  }
  int finalised = 0;
};

TEST(GlibObject, AdoptTakesOverRetainAddsCopiesShareAndTheLastOneFrees) {
  GObject* raw = G_OBJECT(g_simple_action_new("a", nullptr));
  Watch watch(raw);
  {
    auto adopted = Object<GObject>::adopt(raw);
    EXPECT_EQ(references(raw), 1u);
    auto retained = Object<GObject>::retain(raw);
    EXPECT_EQ(references(raw), 2u);
    Object<GObject> copy = adopted;
    EXPECT_EQ(references(raw), 3u);
    Object<GObject> moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    EXPECT_EQ(references(raw), 3u);
    moved.reset();
    EXPECT_EQ(references(raw), 2u);
    retained = adopted;  // assigning drops the reference it held
    EXPECT_EQ(references(raw), 2u);
  }
  EXPECT_EQ(watch.finalised, 1);
}

TEST(GlibObject, ReleaseHandsTheReferenceOver) {
  GObject* raw = G_OBJECT(g_simple_action_new("a", nullptr));
  Watch watch(raw);
  auto held = Object<GObject>::adopt(raw);
  GObject* handed = held.release();
  EXPECT_FALSE(held);
  EXPECT_EQ(watch.finalised, 0);
  g_object_unref(handed);
  EXPECT_EQ(watch.finalised, 1);
}

TEST(GlibVariant, SinkOwnsFloatingAndFixedValuesAlike) {
  Owned<GVariant> floating = sink(g_variant_new_int32(7));
  ASSERT_TRUE(floating);
  EXPECT_FALSE(g_variant_is_floating(floating.get()));
  EXPECT_EQ(g_variant_get_int32(floating.get()), 7);

  // A value someone else keeps: sinking adds a reference, so both own one.
  GVariant* kept = g_variant_ref_sink(g_variant_new_string("kept"));
  {
    Owned<GVariant> second = sink(kept);
    EXPECT_EQ(second.get(), kept);
  }
  EXPECT_STREQ(g_variant_get_string(kept, nullptr), "kept");
  g_variant_unref(kept);
  EXPECT_FALSE(sink(nullptr));
}

TEST(GlibErrorSlot, HoldsTheErrorOfTheLastCall) {
  ErrorSlot error;
  EXPECT_FALSE(error);
  EXPECT_EQ(error.message(), "unknown error");
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "first");
  EXPECT_EQ(error.message(), "first");
  // A second call with the same slot: the first error is dropped, not leaked.
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "second");
  EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
  EXPECT_EQ(error.message(), "second");
}

TEST(GlibSourceId, RemovesItsSourceUnlessItRanAndWasForgotten) {
  int ran = 0;
  auto count = [](gpointer data) -> gboolean {
    ++*static_cast<int*>(data);
    return G_SOURCE_REMOVE;
  };
  {
    SourceId pending;
    pending.set(g_idle_add(count, &ran));
    EXPECT_TRUE(pending.active());
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, 0);

  SourceId ran_once;
  ran_once.set(g_idle_add(count, &ran));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, 1);
  ran_once.forget();
  EXPECT_FALSE(ran_once.active());
}

}  // namespace
}  // namespace norvale::glib
