// Stand-ins for the journal recovery and leftover removal until the commit unit provides
// them: a folder without a journal and without leftovers needs nothing done.
#include "updates/client/check.h"

namespace updates::client {

base::Error recoverJournal(const std::string&) { return base::Error(); }

void cleanupLeftovers(const std::string&) {}

}  // namespace updates::client
