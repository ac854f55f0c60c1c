// The main of every test program: GoogleMock's, with the connection guard installed first
// (see net_guard.h), so no test reaches a server it did not start.
#include <gmock/gmock.h>

#include "testing/net_guard.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing_support::InstallConnectGuard();
  return RUN_ALL_TESTS();
}
