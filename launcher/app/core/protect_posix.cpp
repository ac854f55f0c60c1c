#include "launcher/app/core/protect.h"

namespace app {

// No platform data protection here: the launcher then keeps no password.
std::unique_ptr<Protector> NewDpapiProtector() { return nullptr; }

}  // namespace app
