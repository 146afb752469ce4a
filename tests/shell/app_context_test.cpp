// The compiled-in application context, built on a thread of its own with an 8 MiB stack.

#include "shell/app_context.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/fake/fake_stack_threads.hpp"
#include "shell/windowed_start.hpp"

namespace mercavo {
namespace {

TEST(AppContext, HoldsTheIdentityTheMainWindowTheIconAndThePage) {
  const AppContext context = build_app_context(embedded_ui_assets(), embedded_program_icon_png());
  EXPECT_EQ(context.identity.product_name, "Mercavo Connector");
  EXPECT_EQ(context.identity.version, "0.1.0");
  EXPECT_EQ(context.identity.identifier, "com.norvale.mercavo.connector");
  EXPECT_EQ(context.identity.package_name, "mercavo-connector");
  EXPECT_EQ(context.identity.authors, "Norvale Software");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Mercavo Connector");
  EXPECT_EQ(context.window.width, 480);
  EXPECT_EQ(context.window.height, 760);
  EXPECT_EQ(context.window.min_width, 420);
  EXPECT_EQ(context.window.min_height, 560);
  EXPECT_FALSE(context.window.visible_at_creation);
  ASSERT_TRUE(context.default_icon);
  EXPECT_EQ(context.default_icon->width, 32u);
  EXPECT_EQ(context.assets, &embedded_ui_assets());
}

TEST(AppContext, WithoutAReadableIconTheContextHasNone) {
  const std::uint8_t not_a_picture[] = {1, 2, 3};
  EXPECT_FALSE(build_app_context(embedded_ui_assets(), not_a_picture).default_icon);
}

TEST(ContextThread, IsAskedForAnEightMebibyteStack) {
  platform::FakeStackThreads threads;
  auto context =
      build_context_on_thread(threads, embedded_ui_assets(), embedded_program_icon_png());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(threads.asked(), std::vector<std::size_t>{8388608});
  EXPECT_TRUE(context->default_icon);
}

TEST(ContextThread, AThreadThatCannotBeMadeStopsTheStartWithTheSystemsReason) {
  platform::FakeStackThreads threads;
  threads.fail_with("Resource temporarily unavailable (os error 11)");
  auto context =
      build_context_on_thread(threads, embedded_ui_assets(), embedded_program_icon_png());
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(),
            "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error "
            "11)");
}

TEST(ContextThread, TheRealThreadBuildsTheSameContext) {
  auto context = build_context_on_thread(platform::system_stack_threads(), embedded_ui_assets(),
                                         embedded_program_icon_png());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->default_icon,
            build_app_context(embedded_ui_assets(), embedded_program_icon_png()).default_icon);
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

// GTK sets the whole locale from the environment unless told not to; then a user's language
// would reach number parsing and the OCR engine. Run apart, where GTK is opened for the first
// time, with a locale in the environment that differs from C in every category.
TEST(GtkStart, OpeningGtkLeavesTheProcessLocaleAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        (void)open_gtk_keeping_locale();
        const bool kept = std::string(std::setlocale(LC_NUMERIC, nullptr)) == "C" &&
                          std::string(std::setlocale(LC_CTYPE, nullptr)) == "C";
        std::_Exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mercavo
