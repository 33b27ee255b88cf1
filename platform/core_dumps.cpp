#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

void keep_secrets_out_of_core_dumps() {
  const rlimit none{0, 0};
  static_cast<void>(::setrlimit(RLIMIT_CORE, &none));
  static_cast<void>(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
}

}  // namespace platform
