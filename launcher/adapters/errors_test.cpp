/*
 * Checks the mapping from engine sentinels to launcher classes: a table holds one row per
 * sentinel, and separate tests cover precedence, errors that match nothing, and the launcher's own
 * classification of a mapped error.
 */
#include "launcher/adapters/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "launcher/app/core/errors.h"
#include "testing/matchers.h"
#include "updates/client/errors.h"

namespace app {
namespace {

namespace eng = updates::client;
using testing_support::FailsWith;

TEST(MapErrTest, EngineErrorsKeepBothIdentities) {
  // Several engine sentinels share one class, so a row names the expected class instead of relying
  // on equal names.
  struct Case {
    const base::Error* engine;
    const base::Error* cls;
  };
  const Case cases[] = {
      {&base::ErrCanceled, &ErrCanceled},
      {&eng::ErrNoRelease, &ErrNoRelease},
      {&eng::ErrWrongArch, &ErrLauncherArch},
      {&eng::ErrNetwork, &ErrNetwork},
      {&base::ErrDeadlineExceeded, &ErrNetwork},
      {&eng::ErrSignature, &ErrSignature},
      {&eng::ErrDowngrade, &ErrSignature},
      {&eng::ErrExpired, &ErrSignature},
      {&eng::ErrUnsafeURL, &ErrSignature},
      {&eng::ErrWrongChannel, &ErrSignature},
      {&eng::ErrInvalidManifest, &ErrBadData},
      {&eng::ErrMismatch, &ErrBadData},
      {&eng::ErrTooLarge, &ErrBadData},
      {&eng::ErrInUse, &ErrGameRunning},
      {&eng::ErrNoSpace, &ErrNoSpace},
      {&eng::ErrBusy, &ErrUpdateBusy},
      {&eng::ErrDisk, &ErrDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine->text());
    // Wrapping the sentinel in a detail shows that the mapping looks inside an error and does not
    // need the bare sentinel.
    base::Error engine = base::Detail(*c.engine, "detail");
    base::Error mapped = mapErr(engine);
    EXPECT_THAT(mapped, FailsWith(*c.cls));
    EXPECT_THAT(mapped, FailsWith(engine));
    EXPECT_EQ(mapped.text(), c.cls->text() + ": " + engine.text());
  }
}

TEST(MapErrTest, RuleOrderAndNoMatch) {
  EXPECT_FALSE(mapErr(base::Error()));
  // A cancelled download that also failed on the network counts as cancelled.
  base::Error both = base::Both(eng::ErrNetwork, base::ErrCanceled);
  // The network error is given first, so this result comes from the order of the rules and not
  // from the order inside the error.
  EXPECT_THAT(mapErr(both), FailsWith(ErrCanceled));
  EXPECT_FALSE(base::Is(mapErr(both), ErrNetwork));
  base::Error other = base::NewError("something else");
  EXPECT_EQ(mapErr(other), other);
}

TEST(MapErrTest, MappedErrorsKeepTheirClassAndKey) {
  base::Error mapped = mapErr(eng::ErrNetwork);
  // Classifying an already mapped error must change nothing, or it would gain a second class.
  EXPECT_EQ(ClassifyError(mapped), mapped);
  EXPECT_EQ(ErrorKey(mapped), std::make_pair(std::string("err.network"), false));
}

}  // namespace
}  // namespace app
