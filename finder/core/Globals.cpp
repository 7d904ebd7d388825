// The finder's process-wide state.
#include "finder/core/Globals.h"

namespace Morvenic {

TFinderState& Finder() {
    static TFinderState state;
    return state;
}

}  // namespace Morvenic
